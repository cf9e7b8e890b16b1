#pragma once
// The special folders by CSIDL number, as the library's programs ask for
// them: the folder's path and its display title. (Choosing a folder in the
// folder picker belongs to the window layer.)

#include "platform/win32/KnownFolders.h"
#include "util/KString.h"

// One special folder the registry fallback knows: its CSIDL and the registry
// value under "Shell Folders" that may hold its path.
struct CCSIDLInfo {
  int m_nCSIDL;
  const WCHAR* m_pValueName;
};

// The folder's path ending in '/', or empty. The window is not used.
KString GetPathOfSpecialFolder(HWND window, int csidl);
// The folder's name as a file manager shows it, or empty.
KString GetDisplayTitleOfSpecialFolder(HWND window, int csidl);
// Stores the address of the fallback's table of 19 folders; returns 19.
unsigned GetCSIDLInfoArray(const CCSIDLInfo** table);
