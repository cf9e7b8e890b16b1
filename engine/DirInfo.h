#pragma once
// CDirInfo: one backup set: its properties (CReserveSet) with its process
// (CReserveProcess). Programs make one empty, from a field array, from the
// sets database (CDirInfoDatabase::GetNext) or from a template (Import), and
// own it.
#include "engine/ReserveProcess.h"
#include "engine/ReserveSet.h"

class CDirInfo : public CReserveSet, public CReserveProcess {
 public:
  // Results of Save.
  enum { SAVE_FAILED = 0, SAVE_OK = 1, SAVE_DESCRIPTION_USED = 2 };

  CDirInfo();
  // A set from its field array (see CReserveSet::ToFields); damaged lines
  // are kept as they stand.
  explicit CDirInfo(const KStringArray& fields);
  // A copy of the properties holds no lock: use Copy to take another set's
  // properties.
  CDirInfo(const CDirInfo&) = delete;
  CDirInfo& operator=(const CDirInfo&) = delete;
  ~CDirInfo() override;

  // Stores the set in the current sets database (CReserveState), adding it
  // or replacing its earlier record. SAVE_OK; SAVE_DESCRIPTION_USED when
  // another set has this description (ignoring case); SAVE_FAILED when the
  // description is not correct or the database cannot be read or written
  // (then it is unchanged). A new set gets its identity and, when it has
  // none, a name made from its description.
  int Save();
  // Removes the set from the current sets database. Nonzero when it is not
  // there afterwards.
  BOOL DeleteFromDiskDatabase();
  // Fills the set from a set file (a template, a one-set database written by
  // SaveToFile, or any sets database: its first set). The imported set is a
  // new one (no identity). On failure the set is left empty and 0 returned.
  BOOL Import(const TCHAR* path);

  CDirInfo* GetDirInfo() override { return this; }
  // The sets database and the set's identity.
  KString GetProcessLockName() const override;
};
