#pragma once
// CKeysHintDatabase: the password hint of each encryption key, by key name
// (compared exactly), in CBackupFileNames::GetKeyHintDB.
//
// File format, UTF-8 text, one key per line, fields as CDBParser's
// PARSE_FIELDS writes them: "key name&hint". Comment lines, damaged lines
// and fields after the second are kept and written back. The file is
// private to its owner (0600): a hint says something about a password.
#include "engine/base/StructuredDatabase.h"

class CKeysHintDatabase {
 public:
  // The user's hints.
  CKeysHintDatabase();
  explicit CKeysHintDatabase(const TCHAR* path);

  // Sets the hint of the key (in memory; Save writes it). An empty hint is
  // stored as such and reads back empty.
  void AddHint(const TCHAR* keyName, const TCHAR* hint);
  // The hint of the key, empty when it has none.
  KString GetHint(const TCHAR* keyName) const;
  void RemoveHint(const TCHAR* keyName);
  // Writes the hints; FALSE (the file as it was) on failure, and when the
  // file could not be read (so that it is not lost).
  BOOL Save();
  const KString& GetError() const { return m_Database.GetError(); }

 private:
  CStructuredDatabase m_Database;
};
