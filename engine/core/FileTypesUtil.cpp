/*
 * Turns the text of an extension list into masks and back, and compares two lists as sets. Parsing
 * drops repeats, and the comparison relies on that.
 */
#include "engine/core/FileTypesUtil.h"

// The terminating zero counts as a separator, so the last mask needs no ';' after it. ".doc;
// *.DOC,*.txt" gives "*.doc" and "*.txt".
BOOL CFileTypesUtil::GetExtsList(KStringArray& masks, const TCHAR* text) {
  masks.RemoveAll();
  if (!text) return FALSE;
  KString mask;
  for (const TCHAR* p = text;; ++p) {
    if (*p == ';' || *p == ',' || *p == 0) {
      mask.TrimLeft();
      mask.TrimRight();
      if (!mask.IsEmpty()) {
        if (mask[0] == '.') mask = KString(_T("*")) + mask;
        if (masks.FindNoCase(mask) < 0) masks.Add(mask);
      }
      mask.Empty();
      if (*p == 0) break;
      continue;
    }
    if (*p == '/' || *p < 0x20 || *p == 0x7F) return FALSE;
    mask += *p;
  }
  return masks.GetSize() > 0;
}

KString CFileTypesUtil::MakeExtsList(const KStringArray& masks) {
  KString text;
  for (int i = 0; i < masks.GetSize(); ++i) {
    text += masks[i];
    text += _T(";");
  }
  return text;
}

BOOL CFileTypesUtil::IsSameExtsList(const TCHAR* a, const TCHAR* b) {
  KStringArray first, second;
  const BOOL goodFirst = GetExtsList(first, a);
  const BOOL goodSecond = GetExtsList(second, b);
  if (!goodFirst || !goodSecond) return goodFirst == goodSecond && KString(a) == KString(b);
  // Neither array holds duplicates, so equal counts and a one-way search prove the sets equal.
  if (first.GetSize() != second.GetSize()) return FALSE;
  for (int i = 0; i < first.GetSize(); ++i)
    if (second.FindNoCase(first[i]) < 0) return FALSE;
  return TRUE;
}
