/*
 * Holds the settings hook and reads counts through it; zero is a valid count and does not give the
 * fallback.
 */
#include "engine/base/ReserveSettingStorage.h"

#include "util/RegUtil.h"

CReserveSettingStorage::GetByIdFunc CReserveSettingStorage::lpGetByID = nullptr;

int CReserveSettingStorage::GetCount(int id, int fallback) {
  const KString value = Get(id);
  if (value.IsEmpty()) return fallback;
  const int number = ruTextToInt(value);
  return number < 0 ? fallback : number;
}
