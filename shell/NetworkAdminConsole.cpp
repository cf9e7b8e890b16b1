/*
 * Runs the dialog from which an administrator manages a list of computers and backup templates and
 * sends commands to them. Run lets one console per user live at a time; the constructor points the
 * global CReserveState at the console's folder and the destructor puts it back. Choosing a
 * template redirects CReserveState again, so that its sets can be listed. ExecuteCommand gathers
 * what a command needs and hands it to the sending dialog. Passwords in the list are sealed by
 * CSealKey, and the passphrase methods decide whether to ask, reseal or only show a note. Edits of
 * the tree are saved through the tree control.
 */
#include "shell/NetworkAdminConsole.h"

#include <algorithm>
#include <iterator>

#include "engine/agentclient/SealKey.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLCtrl.h"
#include "gui/InputDialog.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/LogoPropertySheet.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/PageTitles.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileSystem.h"
#include "sets/BackupCalendarDlg.h"
#include "sets/KeysPropDlg.h"
#include "sets/MailSettingsPage.h"
#include "sets/OnacSSLPage.h"
#include "shell/ConnectionSettings.h"
#include "shell/NetworkAdminViewPage.h"
#include "shell/PassphraseDlg.h"
#include "storage/NetworkAdminClientPropPage.h"
#include "storage/NetworkAdminCommandProcessDlg.h"
#include "storage/SupportPageDlg.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/LockSemaphore.h"

namespace {
// Position in the command box, which OnInitDialog fills in the order of g_NetworkAdminCommands.
constexpr int kCheckLifeIndex = 6;
constexpr UINT kSupportLinkCode = 2;
constexpr int kDisksTitle = 2410, kSetsTitle = 2411, kAccessTitle = 2412, kSettingsTitle = 105, kSslTitle = 3400, kMailTitle = 2215,
              kConnectionTitle = 1450, kKeysTitle = 773;
}  // namespace

// CReserveState is shared by the whole process: until the destructor runs, configuration is read
// and written as "conf" in the console's folder. The name is simply appended, so GetFolder has to
// end with a separator.
CNetworkAdminConsole::CNetworkAdminConsole(CWnd* parent) : CDialog(IDD, parent) {
  m_pDatabase = std::make_unique<CNetworkAdminDatabase>(GetNetworkConsoleDatabasePath());
  CReserveState::SetFileNames(_T(""), m_pDatabase->GetFolder() + _T("conf"));
  CReserveState::SetNetworkAdminMode(TRUE);
}

// Undoes the constructor's changes to CReserveState. The body runs before the members are
// destroyed, so the tree lets go of the records while the database still exists.
CNetworkAdminConsole::~CNetworkAdminConsole() {
  CReserveState::SetNetworkAdminMode(FALSE);
  CReserveState::ResetFileNames();
  m_Tree.Fill(nullptr);
}

const MessageMap* CNetworkAdminConsole::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkAdminConsole>(CDialog::GetMessageMap())
                                    .Control(CBN_SELCHANGE, IDC_NAC_TEMPLATE, &CNetworkAdminConsole::OnTemplateChanged)
                                    .Control(BN_CLICKED, IDC_NAC_SEND, &CNetworkAdminConsole::OnSendCommand)
                                    .Control(CBN_SELCHANGE, IDC_NAC_COMMAND, &CNetworkAdminConsole::OnCommandChanged)
                                    .Notify(NM_RCLICK, IDC_NAC_TREE, &CNetworkAdminConsole::OnTreeRightClick)
                                    .Message(WM_OPEN_SETTINGS, &CNetworkAdminConsole::OnOpenSettings)
                                    .On(WM_DESTROY, &CNetworkAdminConsole::OnDestroy);
  return &map;
}

void CNetworkAdminConsole::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NAC_TEMPLATE, m_Templates);
  DDX_Control(dx, IDC_NAC_COMMAND, m_Commands);
  DDX_Control(dx, IDC_NAC_TREE, m_Tree);
  DDX_Control(dx, IDC_NAC_SET, m_Sets);
}

namespace {
// The controls that make room for the note, in the order of
// m_TemplatePlaces.
constexpr int kPlacedControls[] = {IDC_NAC_TREE, IDC_NAC_SEND, IDC_NAC_KEY_NOTE};
// Indexes into m_TemplatePlaces; they must keep the order of kPlacedControls, which OnInitDialog
// uses to fill that array.
enum { kTree, kSend, kNote };
constexpr int kLeastTreeHeight = 60;
}  // namespace

// Shows the console and returns TRUE after it closes. If another one holds the lock, that one is
// told to come forward and FALSE is returned.
BOOL CNetworkAdminConsole::Run() {
  // The console's list has one writer: a second console of the user would
  // overwrite what the first saves.
  CLockSemaphore running(kRunningLockName, 0);
  if (!running.TryLock()) {
    CInstanceChannel::Send(kPipeName, kShowMessage);
    return FALSE;
  }
  CNetworkAdminConsole console;
  CWinApp* app = AfxGetApp();
  CWnd* previous = app ? app->m_pMainWnd : nullptr;
  // The console becomes the main window only if there is none, and the old value is put back only
  // if the console is still the one set.
  if (app && !previous) app->m_pMainWnd = &console;
  console.DoModal();
  if (app && app->m_pMainWnd == &console) app->m_pMainWnd = previous;
  running.UnLock();
  return TRUE;
}

// Called from the channel's callback. A minimized window has to be restored first, as
// SetForegroundWindow alone leaves it minimized.
void CNetworkAdminConsole::BringToFront() {
  if (!m_hWnd) return;
  if (IsIconic()) ShowWindow(SW_RESTORE);
  SetForegroundWindow();
}

// Places the controls from the bottom up for a client height of cy: the note if shown, the send
// button above it, and the tree in what remains. All positions derive from the template's places,
// not the current ones, so repeated calls do not drift. If the client began 300 high with the
// button's bottom at 290, a height of 340 puts the bottom edge at 330.
void CNetworkAdminConsole::Layout(int cy) {
  const CRect* places = m_TemplatePlaces;
  const auto place = [this](int id, int x, int y, int width, int height) {
    // Sizes are kept at 1 or more, because the tree's height is a difference that can fall to zero
    // or below in a low window.
    if (CWnd* control = GetDlgItem(id)) control->MoveWindow(x, y, std::max(width, 1), std::max(height, 1));
  };
  // The template's margin under the button and its gap above it.
  int bottom = cy - (m_InitialClient.cy - places[kSend].bottom);
  const int gap = places[kSend].top - places[kTree].bottom;
  CWnd* note = GetDlgItem(IDC_NAC_KEY_NOTE);
  // Its own flag: the window itself may not show yet.
  if (note && (note->GetStyle() & WS_VISIBLE)) {
    CString text;
    note->GetWindowText(text);
    const int width = places[kNote].Width();
    // The note is at least as high as in the template, and higher when its wrapped text needs it.
    const int height = std::max(static_cast<int>(places[kNote].Height()), GetWrappedTextHeight(note, KString(text), width));
    place(IDC_NAC_KEY_NOTE, places[kNote].left, bottom - height, width, height);
    bottom -= height + gap;
  }
  const int sendTop = bottom - places[kSend].Height();
  place(IDC_NAC_SEND, places[kSend].left, sendTop, places[kSend].Width(), places[kSend].Height());
  place(IDC_NAC_TREE, places[kTree].left, places[kTree].top, places[kTree].Width(), sendTop - gap - places[kTree].top);
}

// Shows the text, or hides the note when it is empty. The visibility has to be set before Layout,
// which reads the note's style to decide whether to leave room. The window only grows here; hiding
// the note gives the room back to the tree.
void CNetworkAdminConsole::ShowNote(const KString& text) {
  CWnd* note = GetDlgItem(IDC_NAC_KEY_NOTE);
  if (!note) return;
  note->SetWindowText(text);
  note->ShowWindow(text.IsEmpty() ? SW_HIDE : SW_SHOW);
  CRect client, window;
  GetClientRect(&client);
  GetWindowRect(&window);
  // The note takes room from the tree down to its least height; the window
  // grows by what more it needs, so that the note is read whole, never cut
  // at its end.
  const CRect& places = m_TemplatePlaces[kNote];
  const int gap = m_TemplatePlaces[kSend].top - m_TemplatePlaces[kTree].bottom;
  const int needed = text.IsEmpty() ? 0 : std::max(static_cast<int>(places.Height()), GetWrappedTextHeight(note, text, places.Width()));
  const int taken = text.IsEmpty() ? 0 : needed + gap;
  const int free = m_TemplatePlaces[kTree].Height() - kLeastTreeHeight;
  // Room the window has already gained is subtracted, so a second note does not grow it twice.
  // With a tree of 200, 140 is free; a note of 150 with a gap of 10 takes 160, so the window grows
  // by 20. Next time those 20 count as gained and the result is 0.
  const int grow = std::max(0, taken - free - (client.Height() - m_InitialClient.cy));
  if (grow > 0) {
    // The window stays one the user cannot resize, at its new size.
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() + grow, SWP_NOMOVE | SWP_NOZORDER);
    // Layout needs the height after growing, so the client area is measured again.
    GetClientRect(&client);
  }
  Layout(client.Height());
}

// The order matters: the template's places are measured before anything moves, the configuration
// file is made before anything loads it, and a command is selected before the templates are filled
// in.
BOOL CNetworkAdminConsole::OnInitDialog() {
  CDialog::OnInitDialog();
  CRect client;
  GetClientRect(&client);
  m_InitialClient = CSize(client.Width(), client.Height());
  for (size_t i = 0; i < std::size(kPlacedControls); ++i)
    if (CWnd* control = GetDlgItem(kPlacedControls[i])) {
      // The rectangle comes in screen coordinates, while Layout works in those of the client area.
      control->GetWindowRect(&m_TemplatePlaces[i]);
      ScreenToClient(&m_TemplatePlaces[i]);
    }
  // A second start of the console brings this one to the front.
  m_Channel.Start(kPipeName, [this](const KString& message) {
    if (message == kShowMessage) BringToFront();
  });
  // The console runs alone ("/NETWORK_ADMIN"): its adviser is its own, and
  // the advice's links (the support request among them) come back here.
  delete m_pOwnAdviser;
  g_pAdviser = m_pOwnAdviser = new CAdviserWnd(this);
  CAdviserWnd::LoadAdviceFolder(g_pAdviser);
  SendMessage(WM_SETICON, 1, reinterpret_cast<LPARAM>(GetMainIcon()));
  SetWindowText(GetLangText(IDS_CAPTION));
  // Each entry of the box points at its global command record. The command's number also serves as
  // the id of its text, and ExecuteCommand switches on the same number.
  for (CNetworkAdminCommandInfo& command : g_NetworkAdminCommands) {
    const int index = m_Commands.AddString(GetLangText(command.m_nCommand));
    m_Commands.SetItemData(index, reinterpret_cast<DWORD_PTR>(&command));
  }
  if (!IsFileExist(CReserveState::GetConfigFile())) {
    CConfigurationInfo defaults;
    defaults.Save();
  }
  // RefreshTemplates ends in OnCommandChanged, which reads this selection to enable the send
  // button and the list of sets.
  m_Commands.SetCurSel(kCheckLifeIndex);
  // The records first: whether their passwords stay sealed tells what to ask.
  RefreshTemplates(nullptr);
  UnlockPasswords();
  if (m_TreeTip.Create(this, TTS_NOPREFIX)) {
    m_TreeTip.SetMaxTipWidth(400);
    m_TreeTip.Activate(TRUE);
  }
  UpdateTreeTip();
  Layout(m_InitialClient.cy);
  // Without its certificate the console can send nothing: its settings
  // open once the window shows.
  COnacSSLPage ssl;
  if (!ssl.HasCertificateFiles()) PostMessage(WM_OPEN_SETTINGS);
  return TRUE;
}

bool CNetworkAdminConsole::IsKeyInSilentStore() {
  // Sealed passwords without a key file: their key is in a secret store
  // that does not answer now.
  const KString list = m_pDatabase->GetClientListFileName();
  return !CSealKey::IsWrapped(list) && m_pDatabase->HasSealedPasswords() &&
         !IsFileExist(CSealKey::GetKeyFileName(list));
}

// Puts the passphrase into use and brings the passwords in line with it; wrapped tells whether the
// key file is already locked with a passphrase. SetPassphrase comes first because neither database
// call is handed the passphrase.
void CNetworkAdminConsole::TakePassphrase(const KString& passphrase, bool wrapped) {
  CSealKey::SetPassphrase(passphrase);
  if (wrapped) {
    m_pDatabase->OpenSealedPasswords();
  } else {
    // The key so far lay in the clear, and a copy of it (in a backup of
    // the folder, say) would open whatever it seals: the passwords are
    // sealed again under a new key, locked with the passphrase.
    m_pDatabase->SealUnderNewKey();
  }
}

// Asks for the passphrase when the console opens. Nothing is asked when a secret store keeps the
// key, or when that store is silent, where only a note is shown. Otherwise an existing passphrase
// is asked for if the key is wrapped, and a new one if not.
void CNetworkAdminConsole::UnlockPasswords() {
  if (CSealKey::GetKeeping() == CSealKey::Keeping::SecretStore) return;
  const KString list = m_pDatabase->GetClientListFileName();
  const bool wrapped = CSealKey::IsWrapped(list);
  if (IsKeyInSilentStore()) {
    ShowNote(GetLangText(IDS_KEY_IN_SILENT_STORE));
    return;
  }
  while (!CSealKey::HasPassphrase()) {
    CPassphraseDlg dialog(wrapped ? CPassphraseDlg::MODE_OPEN : CPassphraseDlg::MODE_NEW, this);
    // Cancelling or leaving the passphrase empty ends the asking, and the console goes on with a
    // note below.
    if (dialog.DoModal() != IDOK || dialog.GetPassphrase().IsEmpty()) break;
    const KString passphrase = dialog.GetPassphrase();
    if (!CSealKey::Opens(list, passphrase)) {
      ShowMessage(IDS_WRONG_PASSPHRASE, MB_ICONEXCLAMATION);
      // No passphrase has been set yet, so the loop's condition still holds and the dialog comes
      // up again.
      continue;
    }
    TakePassphrase(passphrase, wrapped);
  }
  // Still without a passphrase: the note tells either that the key is locked, or that it lies
  // beside the list in the folder named.
  if (CSealKey::HasPassphrase()) return;
  ShowNote(wrapped ? GetLangText(IDS_KEY_LOCKED)
                   : GetLangText(IDS_KEY_BESIDE, static_cast<const TCHAR*>(m_pDatabase->GetFolder())));
}

// Returns the reason why the passphrase cannot be changed now, or an empty string when it can. The
// menu, the tree's tip and ChangePassphrase all ask here, so that they agree.
KString CNetworkAdminConsole::WhyPassphraseStays() {
  if (CSealKey::GetKeeping() == CSealKey::Keeping::SecretStore) return GetLangText(IDS_KEY_IN_STORE);
  if (IsKeyInSilentStore()) return GetLangText(IDS_PASSPHRASE_STAYS);
  return KString();
}

// Sets the first passphrase if there is none, otherwise changes the current one after checking it.
// Where a reason against it exists it does nothing, since the menu item is greyed then too.
void CNetworkAdminConsole::ChangePassphrase() {
  if (!WhyPassphraseStays().IsEmpty()) return;
  const KString list = m_pDatabase->GetClientListFileName();
  // None was given when the console opened, and none locks the key yet:
  // the first is asked, as then.
  if (!CSealKey::IsWrapped(list) && !CSealKey::HasPassphrase()) {
    CPassphraseDlg dialog(CPassphraseDlg::MODE_NEW, this);
    if (dialog.DoModal() != IDOK || dialog.GetPassphrase().IsEmpty()) return;
    TakePassphrase(dialog.GetPassphrase(), false);
    ShowNote(KString());
    return;
  }
  CPassphraseDlg dialog(CPassphraseDlg::MODE_CHANGE, this);
  // A wrapped key is tested by opening it with the passphrase typed. If the key is not wrapped,
  // the passphrase is compared with the one in use, which must exist because the case without one
  // has returned above.
  dialog.SetCurrentCheck([list](const KString& passphrase) {
    return CSealKey::IsWrapped(list) ? CSealKey::Opens(list, passphrase) : CSealKey::IsPassphrase(passphrase);
  });
  if (dialog.DoModal() != IDOK) return;
  // The passphrase in use was not given when the console opened: the
  // passwords open with it first, or they could not be sealed again.
  if (!CSealKey::HasPassphrase()) {
    // The key must be wrapped here, as an unwrapped key without a passphrase was dealt with above;
    // hence true. The dialog has already checked the old passphrase.
    TakePassphrase(dialog.GetOldPassphrase(), true);
    ShowNote(KString());
  }
  if (!m_pDatabase->ChangePassphrase(dialog.GetPassphrase())) {
    ShowTextMessage(GetLangText(IDS_PASSPHRASE_NOT_CHANGED, static_cast<const TCHAR*>(m_pDatabase->GetFolder())),
                    MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ShowInfoMessage(IDS_PASSPHRASE_CHANGED, 0);
}

LRESULT CNetworkAdminConsole::OnOpenSettings(WPARAM, LPARAM) {
  EditConsoleSettings();
  return 0;
}

// Reloads the templates and fills the box and the tree from the database. The box's entries point
// into the database's templates, so after LoadTemplates pointers taken earlier must not be relied
// on; callers pass a title to select again. With a null title nothing is selected, and
// m_pCurrentTemplate becomes null.
void CNetworkAdminConsole::RefreshTemplates(const TCHAR* title) {
  m_Templates.ResetContent();
  m_pDatabase->LoadTemplates();
  for (int i = 0; i < m_pDatabase->GetTemplateCount(); ++i) {
    CBSDataBaseInfo* info = m_pDatabase->GetTemplate(i);
    const int index = m_Templates.AddString(info->GetTitle());
    m_Templates.SetItemData(index, reinterpret_cast<DWORD_PTR>(info));
  }
  m_Tree.Fill(m_pDatabase.get());
  if (title) m_Templates.SelectString(-1, title);
  m_Templates.EnableWindow(m_Templates.GetCount() > 0);
  // Selecting from code sends no CBN_SELCHANGE, so the handler is called directly to bring the
  // current template and its sets up to date.
  OnTemplateChanged();
}

void CNetworkAdminConsole::OnTemplateChanged() {
  const int selected = m_Templates.GetCurSel();
  SelectTemplate(selected < 0 ? nullptr : reinterpret_cast<CBSDataBaseInfo*>(m_Templates.GetItemData(selected)));
}

// Makes info the current template and lists its sets; null leaves the list empty. CDirInfoDatabase
// is not given a path, so CReserveState has to point at the template's file before it is created.
// The configuration file stays as it was.
void CNetworkAdminConsole::SelectTemplate(CBSDataBaseInfo* info) {
  m_pCurrentTemplate = info;
  m_Sets.ResetContent();
  if (info) {
    CReserveState::SetFileNames(info->GetPath(), CReserveState::GetConfigFile());
    CDirInfoDatabase sets(1);
    while (CDirInfo* set = sets.GetNext()) {
      m_Sets.AddString(set->GetDisplayDescription());
      // Only the description is kept in the box, so each set is released as soon as it has been
      // read.
      CDirInfoDatabase::Delete(set);
    }
  }
  OnCommandChanged();
}

// The list of sets can be used only if the command needs a set and the template has one; sending
// needs just a selected command.
void CNetworkAdminConsole::OnCommandChanged() {
  const int selected = m_Commands.GetCurSel();
  auto* command = selected < 0 ? nullptr : reinterpret_cast<CNetworkAdminCommandInfo*>(m_Commands.GetItemData(selected));
  m_Sets.EnableWindow(command && command->m_bNeedsSet && m_Sets.GetCount() > 0);
  if (CWnd* send = GetDlgItem(IDC_NAC_SEND)) send->EnableWindow(command != nullptr);
}

// A command for all computers gets the database's whole record list; the others get the computers
// checked in the tree, and ExecuteCommand rejects an empty choice where one is needed.
void CNetworkAdminConsole::OnSendCommand() {
  const int selected = m_Commands.GetCurSel();
  if (selected < 0) return;
  auto* command = reinterpret_cast<CNetworkAdminCommandInfo*>(m_Commands.GetItemData(selected));
  if (command->m_bAllComputers) {
    ExecuteCommand(command, &m_pDatabase->GetRecords());
    return;
  }
  ClassLinkList2<CNAClientInfo> targets;
  m_Tree.GetCheckedComputers(targets);
  ExecuteCommand(command, &targets);
  targets.RemoveAll(0);
}

// Completes the command from the dialog and from the user, then runs the sending dialog. Returns 0
// when something is missing or the user backs out before that, and 1 once the sending dialog has
// run, whatever its outcome.
int CNetworkAdminConsole::ExecuteCommand(CNetworkAdminCommandInfo* command, ClassLinkList2<CNAClientInfo>* targets) {
  const int set = m_Sets.GetCurSel();
  if (set >= 0) {
    CString text;
    m_Sets.GetLBText(set, text);
    command->m_strSetDescription = KString(static_cast<const TCHAR*>(text)).Left(256);
  } else {
    // The command record is global and used again, so the description of an earlier run has to be
    // cleared.
    command->m_strSetDescription.Empty();
  }
  if (command->m_bNeedsComputers && targets->GetSize() == 0) {
    ShowInfoMessage(IDS_NO_COMPUTER, 0);
    return 0;
  }
  if (command->m_bNeedsSet && set < 0) {
    ShowInfoMessage(IDS_NO_SET, 0);
    return 0;
  }
  switch (command->m_nCommand) {
    case 2372: {
      CBackupCalendarDlg calendar(this, CBackupCalendarDlg::MODE_PICK_RUN);
      if (calendar.DoModal() != IDOK) return 0;
      // The chosen time and run type travel in the command record to the sending dialog.
      command->m_nRunDate = calendar.GetSelectedTime();
      command->m_nRunType = calendar.GetRunType();
      break;
    }
    case 3384: {
      const KString name = InputText(IDS_NEW_TEMPLATE_PROMPT, _T(""), FALSE);
      if (name.IsEmpty()) return 0;
      // A template's name is a file name in the console's folder.
      if (name.Find(_T('/')) >= 0 || name == _T(".") || name == _T("..")) {
        ShowInfoMessage(IDS_TEMPLATE_NOT_CREATED, 0);
        return 0;
      }
      // The name "office" becomes the file "office.dat" in the console's folder; an existing file
      // of that name is not overwritten.
      const KString path = m_pDatabase->GetFolder() + name + _T(".dat");
      if (IsFileExist(path)) {
        ShowInfoMessage(IDS_TEMPLATE_EXISTS, 0);
        return 0;
      }
      // The new template starts as an empty file, so that the reload below can find it. The path
      // is passed to fopen in UTF-8.
      FILE* file = fopen(std::string(CImmutableANSIString(path, CP_UTF8)).c_str(), "wb");
      if (!file) {
        ShowInfoMessage(IDS_TEMPLATE_NOT_CREATED, 0);
        return 0;
      }
      fclose(file);
      // Selects the new template as the current one, which the wizard below requires.
      RefreshTemplates(name);
      targets = &m_pDatabase->GetRecords();
      // The result is not used: the template exists by now, so the command is sent even if the
      // wizard is cancelled. Command 3385, which edits an existing template, stops in that case.
      ShowTemplateWizard();
      break;
    }
    case 3385:
      if (!ShowTemplateWizard()) return 0;
      break;
    case 3386: {
      const int chosen = m_Templates.GetCurSel();
      // No is the default button, so pressing Enter at once deletes nothing.
      if (chosen < 0 || AskQuestion(IDS_DELETE_TEMPLATE, MB_YESNO | MB_DEFBUTTON2) != IDYES) return 0;
      CString title;
      m_Templates.GetLBText(chosen, title);
      // The title was copied out of the box first, because the refresh empties it.
      m_pDatabase->DeleteTemplateFiles(KString(static_cast<const TCHAR*>(title)));
      RefreshTemplates(nullptr);
      targets = &m_pDatabase->GetRecords();
      break;
    }
    case 3387:
      // Cancelled or unsaved settings end the command here, before anything is sent.
      if (!EditConsoleSettings()) return 0;
      break;
    default:
      break;
  }
  CNetworkAdminCommandProcessDlg sender(this, m_pDatabase.get(), targets, command);
  // The reply files belong to the console and outlive this dialog, which only gets a pointer to
  // them.
  sender.SetReplyFiles(&m_ReplyFiles);
  sender.DoModal();
  return 1;
}

// Edits the current template in a wizard of three pages. Returns 1 only if the user finished it,
// but the templates are reloaded in either case.
int CNetworkAdminConsole::ShowTemplateWizard() {
  if (!m_pCurrentTemplate) {
    ShowInfoMessage(IDS_NO_TEMPLATE, 0);
    return 0;
  }
  CLogoPropertySheet sheet(_T(""), this);
  sheet.ShowProgramLogo();
  sheet.SetWizardMode();
  CNetworkAdminViewPage disks(CNetworkAdminViewPage::MODE_DISKS, m_pCurrentTemplate, m_pDatabase.get(), FALSE);
  CNetworkAdminViewPage sets(CNetworkAdminViewPage::MODE_SETS, m_pCurrentTemplate, m_pDatabase.get(), FALSE);
  CNetworkAdminViewPage access(CNetworkAdminViewPage::MODE_ACCESS, m_pCurrentTemplate, m_pDatabase.get(), TRUE);
  AddPageWithTitle(m_PageTitles, &sheet, &disks, kDisksTitle);
  AddPageWithTitle(m_PageTitles, &sheet, &sets, kSetsTitle);
  AddPageWithTitle(m_PageTitles, &sheet, &access, kAccessTitle);
  const INT_PTR result = sheet.DoModal();
  // The access lists may have changed: the records learn their templates anew.
  const KString title = m_pCurrentTemplate->GetTitle();
  // The reload replaces m_pCurrentTemplate, so its title was copied beforehand and serves to
  // select it again.
  RefreshTemplates(title);
  return result == ID_WIZFINISH ? 1 : 0;
}

// Mail and connection pages edit one shared configuration object, which is written only after OK;
// on cancel its changes go with it. The certificate and key pages are not given that object.
// Returns 1 only when the configuration was saved.
int CNetworkAdminConsole::EditConsoleSettings() {
  CConfigurationInfo configuration;
  configuration.Load();
  CPropertySheet sheet(GetLangText(kSettingsTitle), this);
  COnacSSLPage ssl;
  CMailSettingsPage mail(&configuration);
  CConnectionSettings connection(&configuration);
  CKeysPropDlg keys;
  AddPageWithTitle(m_PageTitles, &sheet, &ssl, kSslTitle);
  AddPageWithTitle(m_PageTitles, &sheet, &mail, kMailTitle);
  AddPageWithTitle(m_PageTitles, &sheet, &connection, kConnectionTitle);
  AddPageWithTitle(m_PageTitles, &sheet, &keys, kKeysTitle);
  if (sheet.DoModal() != IDOK) return 0;
  if (!configuration.Save()) {
    ShowInfoMessage(IDS_SETTINGS_NOT_SAVED, 0);
    return 0;
  }
  return 1;
}

// Lets the user edit a group's name or a computer's properties, for new and existing records
// alike. The record changes only when the edit is confirmed and 1 is returned, so after 0 the
// caller can leave it or delete it.
int CNetworkAdminConsole::EditObject(CNAClientInfo* record) {
  if (record->m_nIsGroup) {
    const KString name = InputText(IDS_GROUP_PROMPT, record->m_strName, FALSE);
    if (name.IsEmpty()) return 0;
    // The name is tried on a scratch record, so a name that cannot be stored never reaches the
    // real one.
    CNAClientInfo check;
    check.m_strName = name;
    if (!CheckStorableFields(check)) return 0;
    record->m_strName = name;
    return 1;
  }
  CNAClientInfo copy = *record;
  CLogoPropertySheet sheet(_T(""), this);
  sheet.ShowProgramLogo();
  sheet.SetWizardMode();
  CNetworkAdminClientPropPage client(&copy);
  KStringArray known;
  // Collects the computers' names without repeats, ignoring case: "PC1" and "pc1" in two groups
  // give one entry. The list itself keeps the position between GetFirst and GetNext, so nothing in
  // this loop may walk it too.
  for (CNAClientInfo* other = m_pDatabase->GetRecords().GetFirst(); other; other = m_pDatabase->GetRecords().GetNext())
    if (!other->m_nIsGroup && known.FindNoCase(other->m_strName) < 0) known.Add(other->m_strName);
  client.SetKnownComputers(known);
  CNetworkAdminUserAuthPage account(&copy);
  const BOOL canKeep = m_pDatabase->CanKeepNewPasswords();
  client.SetCanKeepPasswords(canKeep);
  account.SetCanKeepPasswords(canKeep);
  AddPageWithTitle(m_PageTitles, &sheet, &client, IDS_COMPUTER_TITLE);
  AddPageWithTitle(m_PageTitles, &sheet, &account, IDS_COMPUTER_TITLE);
  // In wizard mode the sheet ends with ID_WIZFINISH rather than IDOK.
  if (sheet.DoModal() != ID_WIZFINISH) return 0;
  *record = copy;
  return 1;
}

void CNetworkAdminConsole::OnTreeRightClick(NMHDR*, LRESULT* result) {
  if (result) *result = 0;
  POINT cursor{};
  ::GetCursorPos(&cursor);
  // Both forms of the position are needed: the hit test takes the tree's client coordinates, the
  // popup menu screen coordinates.
  POINT local = cursor;
  ::ScreenToClient(m_Tree.m_hWnd, &local);
  HTREEITEM item = m_Tree.HitTest(CPoint(local.x, local.y));
  if (!item) return;
  ShowTreeMenu(item, cursor);
}

void CNetworkAdminConsole::ShowTreeMenu(HTREEITEM item, POINT screen) {
  // A right click alone does not select the item, so it is selected here to show what the menu
  // applies to.
  m_Tree.SelectItem(item);
  CMenu menu;
  if (!menu.LoadMenu(IDR_NETWORK_ADMIN_MENU)) return;
  if (g_pLangManager) g_pLangManager->TranslateMenu(menu.GetSafeHmenu(), _T("NetworkAdminMenu"), 0);
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  // An item without a record is the root. It can only take a new group; groups take groups and
  // computers, and a computer takes nothing below it.
  CNAClientInfo* record = m_Tree.GetObject(item);
  auto grey = [popup](UINT id) { popup->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED); };
  if (!record) {
    for (UINT id : {ID_NA_ADD_COMPUTER, ID_NA_DELETE, ID_NA_PROPERTIES, ID_NA_DISABLED}) grey(id);
  } else if (record->m_nIsGroup) {
    for (UINT id : {ID_NA_DISABLED, ID_NA_PROPERTIES}) grey(id);
  } else {
    for (UINT id : {ID_NA_ADD_GROUP, ID_NA_ADD_COMPUTER}) grey(id);
    if (record->m_nDisabled) popup->CheckMenuItem(ID_NA_DISABLED, MF_BYCOMMAND | MF_CHECKED);
  }
  // The passphrase is the console's, whatever was clicked.
  if (!WhyPassphraseStays().IsEmpty()) grey(ID_NA_CHANGE_PASSPHRASE);
  // With TPM_RETURNCMD the chosen id is returned instead of being sent as WM_COMMAND; 0 means the
  // menu was dismissed.
  const UINT command = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, this);
  if (command) RunTreeCommand(command, item);
  // The command may have changed whether the passphrase can be changed, which the tip explains.
  UpdateTreeTip();
}

void CNetworkAdminConsole::UpdateTreeTip() {
  if (!m_TreeTip.GetSafeHwnd()) return;
  // Computers hang only under groups, so the root's Add computer is greyed;
  // and why Change the passphrase is, where it is.
  KString tip = GetLangText(IDS_ADD_GROUP_FIRST);
  const KString why = WhyPassphraseStays();
  if (!why.IsEmpty()) tip += _T("\n\n") + why;
  m_TreeTip.AddTool(&m_Tree, tip);
}

// Carries out a command of the tree's menu. A case that changed a record leaves by break and
// reaches SaveDatabase at the end; cancelled, refused or unknown commands return without saving.
void CNetworkAdminConsole::RunTreeCommand(UINT command, HTREEITEM item) {
  CNAClientInfo* record = m_Tree.GetObject(item);
  switch (command) {
    case ID_NA_ADD_GROUP:
    case ID_NA_ADD_COMPUTER: {
      auto* added = new CNAClientInfo;
      added->m_nIsGroup = command == ID_NA_ADD_GROUP ? 1 : 0;
      // The tree takes the record on success (the database owns it then).
      if (!EditObject(added) || !m_Tree.AddObject(added, item)) {
        delete added;
        return;
      }
      m_Tree.Expand(item, TVE_EXPAND);
      break;
    }
    case ID_NA_DISABLED:
      if (!record || record->m_nIsGroup) return;
      record->m_nDisabled = !record->m_nDisabled;
      m_Tree.RefreshObjectIcon(item);
      break;
    case ID_NA_PROPERTIES:
      if (!record || !EditObject(record)) return;
      // The name may have changed, so the item's label is built again from the record.
      m_Tree.SetItemText(item, CNetworkAdminClientsTreeCtrl::GetLabel(*record));
      break;
    case ID_NA_DELETE:
      if (!record || AskQuestion(IDS_DELETE_ITEM, MB_YESNO) != IDYES) return;
      m_Tree.DeleteObject(item);
      break;
    case ID_NA_CHANGE_PASSPHRASE:
      // The list is written again as the passwords are sealed anew.
      ChangePassphrase();
      return;
    default:
      return;
  }
  m_Tree.SaveDatabase();
}

// A notification with the support link's code from the HTML control opens the support request; the
// base class still gets every notification afterwards.
BOOL CNetworkAdminConsole::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && static_cast<int>(static_cast<INT_PTR>(header->idFrom)) == CHTMLCtrl::kNotifyId &&
      header->code == kSupportLinkCode) {
    CSupportPageDlg support;
    support.OnSupportRequest();
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// The channel's callback holds a pointer to this dialog, so the channel is stopped before anything
// else is taken down.
void CNetworkAdminConsole::OnDestroy() {
  m_Channel.Stop();
  // The adviser is a window of this dialog and goes with it.
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) g_pAdviser = nullptr;
  // The global pointer was cleared just before, and only if it still named this adviser, so that
  // nobody finds a deleted window through it.
  delete m_pOwnAdviser;
  m_pOwnAdviser = nullptr;
  Default();
}

// Closing needs a yes; on any other answer the console stays open with nothing saved or changed.
void CNetworkAdminConsole::OnCancel() {
  if (AskQuestion(IDS_CLOSE, MB_YESNO) != IDYES) return;
  CloseConsole();
}

// Closes without asking. The tree writes the database, so it must save before it is emptied, and
// the base class's OnCancel is called directly because this class's own would ask the question.
void CNetworkAdminConsole::CloseConsole() {
  m_Tree.SaveDatabase();
  m_Tree.Fill(nullptr);
  CDialog::OnCancel();
}
