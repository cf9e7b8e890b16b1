#pragma once
// Shortcuts: CreateShortcut writes a desktop entry (a ".desktop" file) that
// starts a program with its arguments. The caller describes it in a
// CShortcutInfo record whose flag word says which optional fields apply.

#include <string>

#include "platform/ui/WinUser.h"

// Which of the optional fields of CShortcutInfo apply.
constexpr DWORD SHORTCUT_DESCRIPTION = 0x01;
constexpr DWORD SHORTCUT_ARGUMENTS = 0x02;
constexpr DWORD SHORTCUT_ICON = 0x04;
constexpr DWORD SHORTCUT_WORKING_DIR = 0x08;
constexpr DWORD SHORTCUT_HOTKEY = 0x10;
constexpr DWORD SHORTCUT_SHOW_COMMAND = 0x20;

// Texts are the caller's; the function keeps nothing.
struct CShortcutInfo {
  const WCHAR* lpszTarget;       // the program the shortcut starts
  DWORD dwFlags;                 // SHORTCUT_*
  const WCHAR* lpszDescription;  // the comment shown with it
  const WCHAR* lpszArguments;    // one command line, split by the Windows rules
  const WCHAR* lpszIconPath;     // a picture file; any other file gets the program's own icon
  int nIconIndex;
  const WCHAR* lpszWorkingDir;
  int nShowCmd;  // a desktop entry has no window state to give; not written
  WORD wHotKey;  // a desktop entry has no hot key; not written
};

// Writes the entry to `linkPath`, as a whole or not at all; a ".lnk" name
// becomes ".desktop", and a name without that ending gets it. The entry's
// name is the file's name without its ending. S_OK, or the failure as an
// HRESULT; then, with an error text, a message box owned by `owner` shows it.
HRESULT CreateShortcut(const WCHAR* linkPath, const CShortcutInfo* info, HWND owner, const WCHAR* errorText);

// The program and its arguments as the Exec key of a desktop entry wants
// them: each in double quotes with the characters the quoting reserves
// escaped, percent signs doubled, and the value's own escapes applied.
std::u16string DesktopEntryExec(const std::u16string& program, const std::u16string& arguments);
// The path a shortcut is written to for the path a caller names.
std::u16string DesktopEntryPath(const std::u16string& linkPath);
