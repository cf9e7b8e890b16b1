/*
 * Lists the stored keys by name and runs commands on the selected one. The list is the page's only
 * record of the keys: a command reads the key's name back from the selected row, and the list is
 * filled anew after a command that may have changed the keys. The menu button only finds out which
 * command was chosen; RunKeyAction then carries it out, handing the dump commands to the key dump
 * functions and doing the deletion here.
 */
#include "sets/KeysPropDlg.h"

#include "engine/core/DirInfoDatabase.h"
#include "engine/keys/KeysHintDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "sets/ImportKeyDumpDlg.h"
#include "sets/KeyDump.h"
#include "sets/PrintKeyPage.h"

namespace {

constexpr int kColumnText = 920;
constexpr int kDuplicateNamesText = 2793;
// The repair wizard's key sequence.
constexpr int kKeyWizardMode = 2;
constexpr int kKeyInUseText = 3289;
constexpr int kDeleteQuestion = 3290;
constexpr int kConfirmWordPrompt = IDS_KEY_DELETE_CONFIRM;
constexpr int kNoHintText = 2223;
constexpr int kAdvice = 5016;
// Compared as it stands with what the user typed, and not taken from the language texts.
constexpr TCHAR kConfirmWord[] = _T("YES");

}  // namespace

CKeysPropDlg::CKeysPropDlg() : CBaseSettingsPage(nullptr, IDD) {}

const MessageMap* CKeysPropDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CKeysPropDlg>(CBaseSettingsPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_KEYS_NEW, &CKeysPropDlg::OnNewKey)
                                    .Control(BN_CLICKED, IDC_KEYS_ACTIONS, &CKeysPropDlg::OnKeyActions)
                                    .Control(BN_CLICKED, IDC_KEYS_HINT, &CKeysPropDlg::OnShowHint);
  return &map;
}

void CKeysPropDlg::DoDataExchange(CDataExchange* dx) {
  CBaseSettingsPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_KEYS_LIST, m_List);
}

BOOL CKeysPropDlg::OnInitDialog() {
  CBaseSettingsPage::OnInitDialog();
  const KString heading = g_pLangManager ? g_pLangManager->GetMessage(kColumnText) : KString();
  CRect client;
  m_List.GetClientRect(&client);
  // The single column takes the list's width less 24, so a client 300 wide gives 276. At 24 or
  // less the difference would be zero or negative, and 4000 is used instead.
  m_List.InsertColumn(0, CString(static_cast<const TCHAR*>(heading)), LVCFMT_LEFT, client.Width() > 24 ? client.Width() - 24 : 4000);
  m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  FillKeyList();
  return TRUE;
}

// Also called directly by OnNewKey, so both the advice and the duplicate check must bear
// repeating.
BOOL CKeysPropDlg::OnSetActive() {
  CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, FALSE);
  CheckDuplicateKeyNames();
  return CBaseSettingsPage::OnSetActive();
}

// Rebuilds the list from the stored keys, so the selection is lost and callers must read the
// selected key before calling this.
void CKeysPropDlg::FillKeyList() {
  m_List.DeleteAllItems();
  {
    // The inner block ends the wait cursor as soon as the keys are listed.
    CScopedWaitCursor wait(this);
    KStringArray names;
    CReserveCrypt::GetKeys(names);
    for (int i = 0; i < names.GetSize(); ++i) m_List.InsertItem(i, CString(static_cast<const TCHAR*>(names[i])));
  }
  // Where the OEM settings allow one key only, New is disabled as soon as a key is listed.
  // Deleting that key enables it again, because the deletion refills the list.
  const BOOL onlyOne = g_pOEMInfo && g_pOEMInfo->IS_ONLY_ONE_ENCRYPTION_KEY;
  if (CWnd* button = GetDlgItem(IDC_KEYS_NEW)) button->EnableWindow(!(onlyOne && m_List.GetItemCount() > 0));
}

void CKeysPropDlg::CheckDuplicateKeyNames() {
  KStringArray names;
  CReserveCrypt::GetKeys(names);
  // The duplicates are removed from this local array only, to count them; the stored keys stay as
  // they are.
  if (names.RemoveDuplicates(0) > 0) ShowInfoMessage(kDuplicateNamesText, 0);
}

// Column 0 must hold the bare key name, since its text is what the other methods pass on as the
// key.
KString CKeysPropDlg::GetSelectedKey() {
  const int row = m_List.GetSelItem();
  return row < 0 ? KString() : KString(m_List.GetItemText(row, 0).GetString());
}

void CKeysPropDlg::OnNewKey() {
  // The repair wizard's key sequence; the plain key wizard where the
  // program has not opened the road to it.
  if (const auto& road = GetWindowRoads().RunRepairWizard)
    road(kKeyWizardMode, KString(), this);
  else
    RunKeyWizard(this);
  // Runs whatever the outcome of the wizard, which isn't reported here. The page is then activated
  // again so that a new name that clashes with an old one is reported at once.
  FillKeyList();
  OnSetActive();
}

void CKeysPropDlg::OnKeyActions() {
  CMenu menu;
  if (!menu.LoadMenu(IDR_KEYS_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  if (g_pLangManager) g_pLangManager->TranslateMenu(menu.GetSafeHmenu(), _T("KeysPropMenu"), 0);
  // Without a selection the commands that need a key are grayed. Importing stays available, as it
  // takes its key from the pasted text.
  if (GetSelectedKey().IsEmpty())
    for (UINT id : {ID_KEY_PRINT_DUMP, ID_KEY_OPEN_DUMP, ID_KEY_SAVE_DUMP, ID_KEY_DELETE})
      popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
  CRect button;
  GetDlgItem(IDC_KEYS_ACTIONS)->GetWindowRect(&button);
  // TPM_RETURNCMD makes the menu return the chosen command instead of sending it as a message; 0
  // means the menu was dismissed.
  const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, button.left, button.bottom, this);
  if (command) RunKeyAction(command);
}

// Checks for a selected key again, because this method is public and can be called without the
// menu that grays the commands.
void CKeysPropDlg::RunKeyAction(UINT command) {
  const KString key = GetSelectedKey();
  switch (command) {
    case ID_KEY_PRINT_DUMP:
      if (!key.IsEmpty()) PrintKeyDump(key, this);
      break;
    case ID_KEY_OPEN_DUMP:
      if (!key.IsEmpty()) OpenKeyDump(key, this);
      break;
    case ID_KEY_SAVE_DUMP:
      if (!key.IsEmpty()) SaveKeyDump(key, this);
      break;
    case ID_KEY_IMPORT_DUMP: {
      CImportKeyDumpDlg dialog(this);
      // Only an accepted import can have added a key, so a cancelled one leaves the list and its
      // selection alone.
      if (dialog.DoModal() == IDOK) FillKeyList();
      break;
    }
    case ID_KEY_DELETE:
      if (!key.IsEmpty()) DeleteSelectedKey();
      break;
    default:
      break;
  }
}

// The checks run from the cheapest to the most deliberate: a key that a set still uses is refused
// outright, then comes a question whose default answer is No, then the confirmation word has to be
// typed. Leaving at any of these points deletes nothing.
void CKeysPropDlg::DeleteSelectedKey() {
  const KString key = GetSelectedKey();
  if (key.IsEmpty()) return;
  // The console's sets are on other computers: only here can a key in use
  // be seen.
  if (!CReserveState::IsNetworkAdminMode()) {
    KStringArray users;
    if (CDirInfoDatabase::GetSetsUsingKey(key, users) > 0) {
      ShowInfoMessage(kKeyInUseText, 0);
      return;
    }
  }
  if (AskQuestion(kDeleteQuestion, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  KString typed;
  if (ShowInputDialog(kConfirmWordPrompt, typed, nullptr, FALSE) != 1 || typed != kConfirmWord) return;
  CReserveCryptProvider provider;
  if (provider.IsAvailable() && !provider->DeleteKey(key)) {
    const KString message =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_KEY_DELETE_FAILED, static_cast<const TCHAR*>(key),
                                                    static_cast<const TCHAR*>(provider->GetLastErrorText()))
                       : KString();
    // The message names the key and gives the provider's own reason. The list is refilled after a
    // failure too, so it shows what is really stored.
    AfxMessageBox(message, MB_ICONERROR, 0);
  }
  FillKeyList();
}

void CKeysPropDlg::OnShowHint() {
  const KString key = GetSelectedKey();
  if (key.IsEmpty()) return;
  CKeysHintDatabase hints;
  const KString hint = hints.GetHint(key);
  if (hint.IsEmpty())
    ShowMessage(kNoHintText, MB_ICONINFORMATION);
  else
    AfxMessageBox(hint, MB_ICONINFORMATION, 0);
  // Gives the keyboard back to the list after either message.
  m_List.SetFocus();
}
