/*
 * Tests a file type's title, using a trimmed copy for the blank and '*' checks but the full text
 * for forbidden characters.
 */
#include "engine/core/FileTypeInfo.h"

BOOL CFileTypeInfo::IsGoodTitle(const TCHAR* title) {
  if (!title) return FALSE;
  KString trimmed(title);
  trimmed.TrimLeft();
  trimmed.TrimRight();
  if (trimmed.IsEmpty() || trimmed[0] == '*') return FALSE;
  for (const TCHAR* p = title; *p; ++p)
    if (*p < 0x20 || *p == 0x7F || *p == ';') return FALSE;
  return TRUE;
}
