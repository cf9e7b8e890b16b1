#pragma once
// The folder picker as our settings pages and consoles call it.

#include "platform/ui/WinUser.h"
#include "util/KString.h"

// The folder the user chose, ending with the path separator; empty when the
// picker was cancelled or the choice is no folder of the file system.
KString BrowseForDirectory(HWND owner, const TCHAR* title, UINT flags);

// BrowseForDirectory with the usual flags; a chosen folder also becomes the
// text of control `controlId` of `dialog`, unless the id is 0xFFFFFFFF.
KString InvokeSelectDirectoryDlg(HWND dialog, const TCHAR* title, UINT controlId);
