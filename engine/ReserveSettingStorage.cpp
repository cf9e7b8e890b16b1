/*
 * Gives the class's static function pointer its storage, null at first.
 */
#include "engine/ReserveSettingStorage.h"

CReserveSettingStorage::GetByIdFunc CReserveSettingStorage::lpGetByID = nullptr;
