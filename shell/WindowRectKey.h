#pragma once
// CWindowRectKey: the program key of the current user, where the main frame
// keeps its window and bar rectangles as strings "left,top,right,bottom".
#include "gui/ProgramRegistryKey.h"
#include "platform/ui/Rect.h"

class CWindowRectKey : public CProgramRegistryKey {
 public:
  CWindowRectKey() : CProgramRegistryKey(HKEY_CURRENT_USER) {}
  // FALSE, and the rectangle unchanged, unless the value splits at commas
  // into exactly four numbers.
  BOOL GetRectValue(const TCHAR* name, RECT& rect);
  BOOL SetRectValue(const TCHAR* name, const RECT& rect);
};

// The same on a key the caller holds open.
BOOL ReadWindowRect(CRegistryKey& key, const TCHAR* name, RECT& rect);
BOOL WriteWindowRect(CRegistryKey& key, const TCHAR* name, const RECT& rect);
