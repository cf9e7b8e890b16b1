#pragma once
// CBackupSetGroupArray: the set groups (CBackupFileNames::GetSetGroupDB), one
// record per group of 3 fields, the first the group name, the others
// reserved and empty. Sets name their group by this name (exact match).
#include "engine/base/StructuredDatabase.h"

class CBackupSetGroupArray : public CStructuredDatabase {
 public:
  enum { ITEM_WIDTH = 3 };
  // The user's group database, read at once.
  CBackupSetGroupArray();
  // Another group database file (tests, imported configurations).
  explicit CBackupSetGroupArray(const TCHAR* path);

  // Appends a group and saves; the result of the save. An empty name is
  // refused (FALSE: an empty group name means "no group"), so is one with a
  // line break or NUL (CReserveSet::IsCorrectName), and a name that
  // is already there is not added twice (TRUE without a change), so a group
  // never shows twice in the tree.
  BOOL AddGroup(const TCHAR* name);
  // Removes the group's record and saves; the result of the save.
  BOOL DeleteGroup(const TCHAR* name);
  BOOL IsGroupExist(const TCHAR* name) const { return Find(0, name) >= 0; }
};
