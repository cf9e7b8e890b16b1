/*
 * Builds the program's main menu from the resource. LoadMainMenu takes the popup handles while the
 * resource order still holds, translates the bar, then removes and inserts items, and last puts
 * the Tools popup in place of two removed ones. The steps cannot be reordered freely: several
 * deletions go by position and count on the items already gone or added.
 */
#include "shell/MainMenu.h"

#include "gui/LangManager.h"
#include "platform/ui/FrameWnd.h"
#include "resources/shell.h"
#include "shell/HotKeyList.h"
#include "shell/ToolsBuilder.h"
#include "util/PathUtil.h"

namespace {

// Positions on the bar as loaded from the resource; they stop matching once LoadMainMenu deletes
// popups.
enum { POPUP_FILE = 0, POPUP_SET = 1, POPUP_SAVED_FILES = 2, POPUP_VIEW = 3, POPUP_HELP = 4 };

void RemoveCommands(HMENU popup, std::initializer_list<UINT> commands) {
  for (UINT command : commands) ::DeleteMenu(popup, command, MF_BYCOMMAND);
}

}  // namespace

KString GetMainMenuText(const TCHAR* key) {
  if (!g_pLangManager) return _T("???");
  CLangIdentInfo* record = g_pLangManager->FindKeyInNamedBlock(_T("MainMenu"), key);
  return record ? record->m_strValue : KString(_T("???"));
}

// Only the low byte decides: 1 gives "optionsedit_halvex", while 256 (0x100) still gives
// "optionsedit".
KString GetSettingsEditorFileName(int databaseEdition) {
  return GetProgramFolderFileName((databaseEdition & 0xFF) ? _T("optionsedit_halvex") : _T("optionsedit"));
}

int LoadMainMenu(CMainMenu& menu) {
  CToolsMenuBuilder tools;
  ClassLinkList2<CLangManager::CKeyInfo> keys(1);
  LoadHotKeyList(keys);

  // Dropping the menu held so far lets the same CMainMenu be loaded again.
  menu.m_Menu.DestroyMenu();
  if (!menu.m_Menu.LoadMenu(IDR_MAINFRAME)) return 0;
  HMENU bar = menu.m_Menu.m_hMenu;
  HMENU file = ::GetSubMenu(bar, POPUP_FILE);
  HMENU set = ::GetSubMenu(bar, POPUP_SET);
  HMENU help = ::GetSubMenu(bar, POPUP_HELP);

  if (g_pLangManager) {
    // FindKey takes no block name, so the block is selected first; the text is replaced before the
    // translation below reads it.
    g_pLangManager->SelectBlock(_T("MainMenu"));
    // The tape console's text serves the tool list and this item alike.
    if (CLangIdentInfo* record = g_pLangManager->FindKey(_T("0_4")))
      record->m_strValue = g_pLangManager->GetMessage(IDS_TAPE_DEVICES) + _T("...");
    if (menu.m_pAccelerators)
      g_pLangManager->TranslateMenuWithAccelerators(bar, _T("MainMenu"), 0, &keys, menu.m_pAccelerators);
    else
      g_pLangManager->TranslateMenu(bar, _T("MainMenu"), 0);
  }

  RemoveCommands(file, {ID_FTP_STORAGE, ID_TAPE_CONSOLE, ID_FILE_OBSOLETE1, ID_FILE_OBSOLETE2, ID_FILE_SPLITTER,
                        ID_COPY_FOLDER, ID_DECODE_FILES});
  if (menu.m_bOnlineManualOnly) {
    RemoveCommands(help, {ID_LOCAL_MANUAL});
    // Position 1 three times: each deletion moves the rest up, so the items that stood at 1, 2 and
    // 3 go.
    for (int i = 0; i < 3; ++i) ::DeleteMenu(help, 1, MF_BYPOSITION);
  }
  RemoveCommands(help, {ID_HELP_OBSOLETE, ID_TIP_OF_THE_DAY, ID_ADVISER, ID_HOME_PAGE});

  RemoveCommands(set, {ID_SET_OBSOLETE2});
  ::InsertMenuW(set, ID_DELETE_SET, MF_BYCOMMAND | MF_STRING, ID_CLONE_SET,
                g_pLangManager ? static_cast<const TCHAR*>(g_pLangManager->GetMessage(IDS_CLONE_SET)) : _T(""));

  ::DeleteMenu(bar, POPUP_VIEW, MF_BYPOSITION);
  ::DeleteMenu(bar, POPUP_SAVED_FILES, MF_BYPOSITION);

  // With both popups gone, Help has moved from 4 to 2; inserting at 2 puts Tools just before it.
  BuildToolsList(tools, menu.m_bNetworkAdmin);
  ::InsertMenuW(bar, POPUP_SAVED_FILES, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(tools.GetMenu()),
                g_pLangManager ? static_cast<const TCHAR*>(g_pLangManager->GetMessage(IDS_TOOLS_MENU)) : _T(""));
  // The bar now holds the popup and destroys it with itself, so the builder must give up the
  // handle.
  tools.Detach();

  RemoveCommands(set, {ID_SET_OBSOLETE1});
  // Highest first, so that a deletion does not shift the positions still to come. They count the
  // clone item inserted and the obsolete ones removed above.
  for (int position : {11, 10, 9}) ::DeleteMenu(set, static_cast<UINT>(position), MF_BYPOSITION);
  ::DeleteMenu(file, 8, MF_BYPOSITION);
  return 1;
}
