/*
 * Keeps the list of set groups in a structured database file: both constructors open it with the
 * same layout, and each change is written out at once by Save.
 */
#include "engine/core/BackupSetGroupArray.h"

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"
#include "engine/core/ReserveSet.h"

CBackupSetGroupArray::CBackupSetGroupArray()
    : CStructuredDatabase(CBackupFileNames::GetSetGroupDB(), CDBParser::PARSE_FIELDS, ITEM_WIDTH, LOAD_ON_OPEN,
                          CHARSET_UTF8) {}

CBackupSetGroupArray::CBackupSetGroupArray(const TCHAR* path)
    : CStructuredDatabase(path, CDBParser::PARSE_FIELDS, ITEM_WIDTH, LOAD_ON_OPEN, CHARSET_UTF8) {}

BOOL CBackupSetGroupArray::AddGroup(const TCHAR* name) {
  if (!name || !*name || !CReserveSet::IsCorrectName(name)) return FALSE;
  if (IsGroupExist(name)) return TRUE;
  KStringArray record;
  record.SetSize(GetItemWidth());
  record[0] = name;
  Add(record);
  return Save();
}

BOOL CBackupSetGroupArray::DeleteGroup(const TCHAR* name) {
  // What DeleteByColumn did is not looked at, so the result tells only whether the save worked.
  DeleteByColumn(0, name);
  return Save();
}
