/*
 * Chains a file's versions from an inline first node to heap nodes, and answers lookups by walking
 * that chain from the oldest.
 */
#include "engine/catalog/BackedUpFileInfo.h"

#include "util/NativeText.h"

KString CBackedUpFileInfo::GetFileName() const { return FromNativeText(GetNativeName()); }

CBackedFileVersionInfo& CBackedUpFileInfo::AddVersion() {
  if (!m_bHasFirst) {
    m_bHasFirst = true;
    return m_First;
  }
  CBackedFileVersionInfo* last = GetLastVersionInfo();
  last->m_pNext = std::make_unique<CBackedFileVersionInfo>();
  m_pLast = last->m_pNext.get();
  return *m_pLast;
}

// The walk stops at the first later backup, so it relies on oldest-first order. With backups at
// 10, 20 (deleted) and 30, time 25 stops at 20 and gives null, not version 10.
const CBackedFileVersionInfo* CBackedUpFileInfo::GetVersionAt(int64_t pointInTime) const {
  const CBackedFileVersionInfo* found = nullptr;
  for (const CBackedFileVersionInfo* version = &m_First; version; version = version->GetNext()) {
    if (pointInTime > 0 && version->m_nBackupTime > pointInTime) break;
    found = version;
  }
  return found && !found->m_bDeleted ? found : nullptr;
}

int CBackedUpFileInfo::GetVersionCount() const {
  int count = 0;
  for (const CBackedFileVersionInfo* version = &m_First; version; version = version->GetNext())
    if (!version->m_bDeleted) ++count;
  return count;
}
