#pragma once
// Shortcuts that start this program on one backup set: the wizard that asks
// for the set, the place and the run kind, and the writing of the desktop
// entry. The entry's argument is the run kind's switch joined to the set's
// identity, which the program's per-set switches look the set up by.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CDirInfo;

// The run kinds a shortcut may start, in the order the wizard offers them.
enum : int {
  SHORTCUT_FILE_LIST = 0,
  SHORTCUT_RUN = 1,
  SHORTCUT_FULL_RUN = 2,
  SHORTCUT_SILENT_RUN = 3,
  SHORTCUT_COPY = 4,
  SHORTCUT_RUN_KINDS = 5
};
// The switch ("/G:" ...) and the language text of a run kind (the start of
// the shortcut's name); null and 0 for an unknown kind.
const TCHAR* GetShortcutSwitch(int runKind);
int GetShortcutTextNumber(int runKind);

// The text a per-set switch finds the set by: the archive path of a set kept
// on a local archive, else the set's name (a remote set has no path).
KString GetSetShortcutIdentity(CDirInfo* set);
// "<folder><text> <description>.lnk": `folder` ends with a separator; a
// separator inside the description is replaced, so the link stays in the
// folder.
KString GetSetShortcutPath(const TCHAR* folder, CDirInfo* set, int textNumber);
// Writes the shortcut of the set into `folder`; a failure is shown (text
// 2006). The result of CreateShortcut, E_INVALIDARG for a bad run kind.
HRESULT CreateSetShortcut(CDirInfo* set, const TCHAR* folder, int runKind);
// The wizard on its own copy of `set` (null: the user chooses the set). The
// shortcut goes into `folder` when one is given, else where the user says.
void RunShortcutWizard(CDirInfo* set, const TCHAR* folder);
