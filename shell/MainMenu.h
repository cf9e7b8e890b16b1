#pragma once
// The main menu: menu resource 128, translated from the language block
// "MainMenu" with the user's command keys, without the commands this version
// does not offer, and with the Tools popup built by BuildToolsList. The main
// frame loads it for its accelerator table, the set tree for its context
// menus.
#include "platform/ui/Menu.h"
#include "platform/ui/WinUser.h"
#include "util/KString.h"

class CMainMenu {
 public:
  CMainMenu() = default;
  // With an accelerator target, LoadMainMenu also builds the accelerator
  // table of the user's keys there (the caller owns it).
  explicit CMainMenu(HACCEL* accelerators) : m_pAccelerators(accelerators) {}
  CMenu m_Menu;
  HACCEL* m_pAccelerators = nullptr;
  // What the branding offers: the manual only online (the local manual's
  // items go), and the network administration console among the tools.
  BOOL m_bOnlineManualOnly = TRUE;
  BOOL m_bNetworkAdmin = TRUE;
};

// Loads and prepares the menu; nonzero when the menu resource was there.
int LoadMainMenu(CMainMenu& menu);
// The text of a key of block "MainMenu" (leaving that block current), "???"
// when the key is missing.
KString GetMainMenuText(const TCHAR* key);
// The settings editor of the program folder: "optionsedit", or with the
// low byte of the flag set the database edition's "optionsedit_halvex".
KString GetSettingsEditorFileName(int databaseEdition);
