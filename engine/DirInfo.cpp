#include "engine/DirInfo.h"

#include "engine/DirInfoDatabase.h"
#include "engine/ReserveState.h"

CDirInfo::CDirInfo() : CReserveProcess(this) {}

CDirInfo::CDirInfo(const KStringArray& fields) : CReserveProcess(this) { FromFields(fields); }

CDirInfo::~CDirInfo() = default;

int CDirInfo::Save() { return CDirInfoDatabase::StoreSet(CReserveState::GetSetsFile(), *this); }

BOOL CDirInfo::DeleteFromDiskDatabase() { return CDirInfoDatabase::RemoveSet(CReserveState::GetSetsFile(), *this); }

BOOL CDirInfo::Import(const TCHAR* path) {
  std::vector<KStringArray> sets;
  const CReserveSet empty;
  if (!CDirInfoDatabase::ReadSets(path, sets, nullptr, nullptr) || sets.empty()) {
    CReserveSet::operator=(empty);
    return FALSE;
  }
  FromFields(sets.front());
  // A template makes a new set; it must not take over the identity of the
  // set it was written from.
  m_strId.Empty();
  return TRUE;
}

KString CDirInfo::GetProcessLockName() const {
  return CReserveState::GetSetsFile() + _T("\n") + (m_strId.IsEmpty() ? m_strName : m_strId);
}
