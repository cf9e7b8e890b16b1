/*
 * Stores rectangles as text in the registry and reads them back; the free functions do the work,
 * and the class methods pass their own key to them.
 */
#include "shell/WindowRectKey.h"

#include "util/KStringArray.h"
#include "util/RegUtil.h"

BOOL ReadWindowRect(CRegistryKey& key, const TCHAR* name, RECT& rect) {
  const KString text = key.GetStringValue(name);
  if (text.IsEmpty()) return FALSE;
  KStringArray parts;
  text.DivideOnParts(parts, ',');
  // Tested before the first assignment, so "10,20,300" leaves the caller's rectangle as it was.
  if (parts.GetSize() != 4) return FALSE;
  rect.left = ruTextToInt(parts[0]);
  rect.top = ruTextToInt(parts[1]);
  rect.right = ruTextToInt(parts[2]);
  rect.bottom = ruTextToInt(parts[3]);
  return TRUE;
}

BOOL WriteWindowRect(CRegistryKey& key, const TCHAR* name, const RECT& rect) {
  KString text;
  // The order must match the one ReadWindowRect expects.
  text.Format(_T("%d,%d,%d,%d"), rect.left, rect.top, rect.right, rect.bottom);
  return key.SetStringValue(name, text) != 0;
}

BOOL CWindowRectKey::GetRectValue(const TCHAR* name, RECT& rect) { return ReadWindowRect(*this, name, rect); }

BOOL CWindowRectKey::SetRectValue(const TCHAR* name, const RECT& rect) { return WriteWindowRect(*this, name, rect); }
