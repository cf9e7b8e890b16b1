/*
 * Orders listing entries by the first differing code unit of their names; with equal names the
 * smaller size comes first.
 */
#include "engine/base/DiskFileInfo.h"

int CDiskFileInfo::Compare(const CDiskFileInfo& other) const {
  const KString& a = m_strName;
  const KString& b = other.m_strName;
  for (int i = 0;; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) break;
  }
  if (m_stat.st_size != other.m_stat.st_size) return m_stat.st_size < other.m_stat.st_size ? -1 : 1;
  return 0;
}
