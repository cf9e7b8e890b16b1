#pragma once
// Help pages of the manual and web addresses, opened with the desktop's
// default program through the checked opener (one argument, never a shell
// command).

#include <functional>

#include "platform/ui/String.h"
#include "platform/ui/WinUser.h"
#include "util/KString.h"

// Opens a page of the manual (a name relative to it, '\' or '/' between
// folder and file; empty: the start page), with "?language=" and the
// language's name in lower case unless the language is English.
void OpenHelpPage(HWND owner, const TCHAR* page);
// Opens a web, mail or file address; a name beginning with '.' is a file of
// the program folder, any other name without a scheme gets "file://". The
// anchor of an address is kept. An address that cannot be opened is shown
// in a message box that says why: the file is not there, it is a program,
// or no program opens it; a local file that no program opens is shown by
// the program's own viewer, when one is set, instead.
void OpenUrl(HWND owner, const TCHAR* address);
// Makes the "#MANUAL_" links of every HTML text open help pages, and points
// the adviser at the advice pages of the manual.
void InstallHelpHandlers();
// The folder of the advice pages: the local manual, or the program folder
// while the manual is online.
KString GetAdviceFolder();
// Copies the manual that ships beside the program ("resources/manual") to
// the common data folder, where help pages are opened from; files already
// there and not older are kept. FALSE when a file could not be copied.
BOOL InstallManual();

// What hands an address to the desktop; FALSE when it was refused or could
// not be started. The default is the link control's checked opener; tests
// put a recorder in its place (null restores the default).
using UrlOpener = std::function<BOOL(const CString& address)>;
void SetUrlOpener(UrlOpener opener);

// Shows a local file ("file://" address, perhaps with a query or an
// anchor) in a window of the program's own; FALSE when it could not. The
// application sets it at start (the help tab's view for pages, a text
// window for other files); null: no such viewer.
using LocalPageViewer = std::function<BOOL(HWND owner, const CString& address)>;
void SetLocalPageViewer(LocalPageViewer viewer);
