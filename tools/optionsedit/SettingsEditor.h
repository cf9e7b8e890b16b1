#pragma once
// The advanced settings editor: one dialog that edits settings the engine
// and OVShell read from the current user's registry. An empty field or a
// cleared box removes its value, so that readers fall back to their
// defaults. Two builds edit two products' keys.

#include "platform/ui/WinUser.h"
#include "platform/win32/Registry.h"

class CToolTipCtrl;
class CWnd;

// What one build edits.
struct CSettingsEdition {
  const TCHAR* m_pTitle;        // the window's title
  const TCHAR* m_pProgramWord;  // the product's key below the maker's
};

// optionsedit: OVShell's settings.
inline constexpr CSettingsEdition kOVShellEdition = {_T("Configure advanced settings V7.00U "), _T("OVShell")};
// optionsedit_halvex: the database edition's settings.
inline constexpr CSettingsEdition kHalvexEdition = {_T("Configure advanced settings V7.00U  (database)"),
                                                    _T("Halvex")};

// The maker's key below HKEY_CURRENT_USER, and a product's key below it.
constexpr const TCHAR* kMakerKey = _T("SOFTWARE\\Vorlish");

// Runs the editor's dialog to its end; 0.
int RunSettingsEditor(const CSettingsEdition& edition);

// Opens (making it when missing) the key below HKEY_CURRENT_USER. On failure
// says so in a box titled "Error" and gives FALSE.
BOOL OpenSettingsKey(const TCHAR* path, HKEY* key);

// Fills the dialog's fields from the two keys / writes them back. Nothing
// is written, and FALSE given after the user was told why, while a folder
// for the program's local files is one another account can reach.
void LoadSettings(HWND dialog, HKEY makerKey, HKEY productKey);
BOOL SaveSettings(HWND dialog, HKEY makerKey, HKEY productKey);

// Gives each field of the dialog a tip that says what leaving it empty
// means, and each box named after a Windows thing one that says what it
// does here (made on the first call).
void AddSettingTips(CWnd* dialog, CToolTipCtrl& tip);

// Lets the user pick a folder for the field `controlId`.
void BrowseForFolderField(HWND dialog, UINT controlId);
