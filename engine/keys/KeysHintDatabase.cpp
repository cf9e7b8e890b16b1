/*
 * Keeps password hints as two-column records in a CStructuredDatabase, with the key name in column
 * 0 and the hint in column 1. Changes stay in memory until Save is called, so a caller must finish
 * AddHint or RemoveHint with it.
 */
#include "engine/keys/KeysHintDatabase.h"

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"

CKeysHintDatabase::CKeysHintDatabase() : CKeysHintDatabase(CBackupFileNames::GetKeyHintDB()) {}

CKeysHintDatabase::CKeysHintDatabase(const TCHAR* path)
    : m_Database(path, CDBParser::PARSE_FIELDS, 2, CStructuredDatabase::LOAD_ON_OPEN, CHARSET_UTF8) {
  m_Database.SetPrivate(TRUE);
}

void CKeysHintDatabase::AddHint(const TCHAR* keyName, const TCHAR* hint) {
  if (!keyName) return;
  const int index = m_Database.Find(0, keyName);
  if (index >= 0) {
    (*m_Database.GetAt(index))[1] = hint ? hint : _T("");
    return;
  }
  KStringArray record;
  record.Add(keyName);
  record.Add(hint ? hint : _T(""));
  m_Database.Add(record);
}

KString CKeysHintDatabase::GetHint(const TCHAR* keyName) const {
  // A failed Find passes its negative index on to GetAt, whose null then yields the empty hint.
  const KStringArray* record = keyName ? m_Database.GetAt(m_Database.Find(0, keyName)) : nullptr;
  return record ? (*record)[1] : KString();
}

void CKeysHintDatabase::RemoveHint(const TCHAR* keyName) {
  if (keyName) m_Database.DeleteByColumn(0, keyName);
}

BOOL CKeysHintDatabase::Save() { return m_Database.Save(); }
