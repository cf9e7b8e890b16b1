// The command layer of the main frame: the commands it handles and what
// each starts, the rules that enable them, the prompts and tooltips with
// their hot keys, the adviser's counting of used commands and the
// notifications of adviser links and set status pages.
#include <algorithm>

#include "engine/core/BackupSetGroupArray.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/core/DirInfo.h"
#include "gui/AdviseCountArray.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/AdviserWnd.h"
#include "gui/BasePanelView.h"
#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/InputHelpers.h"
#include "gui/InstanceChannel.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/StartupLog.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Process.h"
#include "recovery/RepairWizardSheet.h"
#include "resources/sets.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "runs/CopyFilesPage2.h"
#include "runs/CopyFolderDlg.h"
#include "runs/DecodeFilesWizard.h"
#include "runs/FileSplitterWizard.h"
#include "runs/RemoteAccessDownloadDlg.h"
#include "runs/SetRunOperations.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/CDPTrayTool.h"
#include "sets/SetOperations.h"
#include "sets/SetShortcuts.h"
#include "shell/BackupSetView.h"
#include "shell/HotKeyList.h"
#include "shell/MainFrame.h"
#include "shell/MainMenu.h"
#include "shell/SettingsPropertySheet.h"
#include "shell/SetupSwitches.h"
#include "shell/StartModes.h"
#include "storage/FTPLogonDlg.h"
#include "storage/FTPStorageInfoDlg.h"
#include "storage/RemoteStoragePairDlg.h"
#include "storage/SupportPageDlg.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

// Pairs a command with the id of its language text. An nText of 0 still counts as an entry:
// GetCommandTextId returns 0 for it and not -1, so OnCommand doesn't count the command, and
// GetMessageString doesn't look for a string resource for it.
struct CCommandText {
  UINT nCommand;
  int nText;
};

// The prompt texts of the commands, in the order they are searched.
constexpr CCommandText kCommandTexts[] = {
    {32774, 241},   {32860, 242},   {32815, 243},   {32784, 247},   {32791, 249},   {32820, 2150},
    {32787, 270},   {32838, 271},   {32836, 273},   {32808, 1953},  {32803, 1954},  {32804, 1955},
    {32805, 1956},  {32806, 1957},  {32807, 1958},  {32810, 1959},  {32801, 1961},  {32843, 2151},
    {32817, 2157},  {32821, 2158},  {32822, 2159},  {32837, 2160},  {32854, 2161},  {32861, 2186},
    {32862, 2187},  {32907, 3348},  {57664, 0},     {32781, 0},     {32799, 0},     {32800, 0},
    {32797, 0},     {32899, 0},     {57665, 0},     {32789, 0},     {59392, 0},     {59393, 0},
    {32852, 0},     {32853, 0},     {32823, 0},     {32813, 0},     {32824, 0},     {32890, 0},
    {32788, 0},     {32782, 0},     {32902, 0},     {32898, 0},     {32896, 0},     {32909, 0},
    {ID_REMOTE_STORAGE_PAIR, IDS_REMOTE_STORAGE_PAIR_PROMPT},
};

// Both ends belong to the range, so a single command is written with the same id twice.
struct CClassRange {
  UINT nFirst;
  UINT nLast;
  CMainFrame::EnableClass nClass;
};

// Searched from the top, and the first range that holds the id decides. A range goes by number, so
// ids between its two ends get its class even when they are not named here. A command that no
// range holds counts as ENABLE_ALWAYS.
constexpr CClassRange kEnableClasses[] = {
    {ID_NEW_GROUP, ID_NEW_GROUP, CMainFrame::ENABLE_NO_RUN},
    {ID_SETTINGS, ID_SETTINGS, CMainFrame::ENABLE_NO_RUN},
    {ID_HELP_CONTENTS, ID_HELP_CONTENTS, CMainFrame::ENABLE_NO_RUN},
    {ID_REPAIR_WIZARD, ID_REPAIR_WIZARD, CMainFrame::ENABLE_NO_RUN},
    {ID_NEW_SET, ID_NEW_SET, CMainFrame::ENABLE_NO_RUN},
    {ID_FILE_OBSOLETE2, ID_FILE_OBSOLETE2, CMainFrame::ENABLE_NO_RUN},
    {ID_DECODE_FILES, ID_DECODE_FILES, CMainFrame::ENABLE_NO_RUN},
    {ID_FILE_TYPE_LISTS, ID_FILE_TYPE_LISTS, CMainFrame::ENABLE_NO_RUN},
    {ID_APP_EXIT, ID_APP_EXIT, CMainFrame::ENABLE_NO_RUN},
    {ID_TEMPLATE_FIRST, ID_TEMPLATE_LAST, CMainFrame::ENABLE_NO_RUN},
    {ID_RELOAD_TAB, ID_RELOAD_TAB, CMainFrame::ENABLE_SET_IDLE},
    {ID_SAVED_FILES_1, ID_SAVED_FILES_1, CMainFrame::ENABLE_SET_IDLE},
    {ID_SAVED_FILES_2, ID_SAVED_FILES_2, CMainFrame::ENABLE_SET_IDLE},
    {ID_EDIT_SET, ID_DELETE_SET, CMainFrame::ENABLE_SET_IDLE},
    {ID_SET_FILE_LIST, ID_COPY_ALL_FILES, CMainFrame::ENABLE_SET_IDLE},
    {ID_RESTORE, ID_RESTORE, CMainFrame::ENABLE_SET_IDLE},
    {ID_SET_SHORTCUT, ID_SET_SHORTCUT, CMainFrame::ENABLE_SET_IDLE},
    {ID_CLONE_SET, ID_CLONE_SET, CMainFrame::ENABLE_SET_IDLE},
    {ID_SET_COMMAND_32903, ID_SET_COMMAND_32903, CMainFrame::ENABLE_SET_IDLE},
    {ID_SET_COMMAND_32905, ID_SET_COMMAND_32906, CMainFrame::ENABLE_SET_IDLE},
    {ID_SAVED_FILES_3, ID_SAVED_FILES_3, CMainFrame::ENABLE_SAVED_FILES},
    {ID_SAVED_FILES_5, ID_SAVED_FILES_6, CMainFrame::ENABLE_SAVED_FILES},
    {ID_COPY_OR_SPLIT_ARCHIVE, ID_COPY_OR_SPLIT_ARCHIVE, CMainFrame::ENABLE_LOCAL_ARCHIVE},
    {ID_SET_OBSOLETE1, ID_SET_OBSOLETE1, CMainFrame::ENABLE_LOCAL_ARCHIVE},
    {ID_SET_OBSOLETE2, ID_SET_OBSOLETE2, CMainFrame::ENABLE_LOCAL_ARCHIVE},
    // A set's backups lie in sessions below its folder on the storage, so
    // the folder is there to open whether or not one archive file is.
    {ID_OPEN_ARCHIVE_FOLDER, ID_OPEN_ARCHIVE_FOLDER, CMainFrame::ENABLE_LOCAL_SET},
    {ID_ADVISER, ID_ADVISER, CMainFrame::ENABLE_ADVISER},
    {ID_SAVED_FILES_4, ID_SAVED_FILES_4, CMainFrame::ENABLE_REMOTE_SAVED},
};

}  // namespace

// Returns -1 for a command that is not in the table, which callers must keep apart from 0, an
// entry without a text of its own.
int CMainFrame::GetCommandTextId(UINT command) {
  for (const CCommandText& entry : kCommandTexts)
    if (entry.nCommand == command) return entry.nText;
  return -1;
}

// An id unknown to the table gets ENABLE_ALWAYS, so commands that belong to other windows are not
// blocked here and can travel on through HandleCommand to the base class.
CMainFrame::EnableClass CMainFrame::GetEnableClass(UINT command) {
  for (const CClassRange& range : kEnableClasses)
    if (command >= range.nFirst && command <= range.nLast) return range.nClass;
  return ENABLE_ALWAYS;
}

// The single place where the rules are evaluated. OnCmdMsg greys buttons by it and HandleCommand
// refuses commands by it, so what looks disabled is also refused. Running sets and the selection
// are read anew on each call.
BOOL CMainFrame::IsCommandEnabled(UINT command) const {
  const int running = GetRunningSetCount();
  CDirInfo* set = GetSelectedSet();
  // Editing, deleting and cloning need more than an idle selection: no set at all may run. With
  // another set running and an idle one selected, ID_RESTORE stays enabled while ID_EDIT_SET is
  // refused.
  auto setIdle = [&] {
    if (!set || set->IsThisLocked()) return FALSE;
    if ((command == ID_EDIT_SET || command == ID_DELETE_SET || command == ID_CLONE_SET) && running > 0) return FALSE;
    return TRUE;
  };
  // The cast lets this const method put the question to the content window; nothing is meant to
  // change through it.
  const BOOL savedFilesActive = const_cast<CChildFrame&>(m_Content).IsSavedFilesTabActive();
  switch (GetEnableClass(command)) {
    case ENABLE_NO_RUN:
      return running == 0;
    case ENABLE_SET_IDLE:
      return setIdle();
    case ENABLE_SAVED_FILES:
      return savedFilesActive && running == 0;
    // The null test has to come first, as the set is dereferenced before setIdle makes its own
    // check.
    case ENABLE_LOCAL_ARCHIVE:
      // The set's archive file is its newest backup's archive.
      return set && !set->GetLocalArchiveFile().IsEmpty() && setIdle();
    case ENABLE_LOCAL_SET:
      return set && set->IsLocalArchive() && setIdle();
    // Needs a selected set that is not a local archive, on top of the two conditions of
    // ENABLE_SAVED_FILES.
    case ENABLE_REMOTE_SAVED:
      return set && !set->IsLocalArchive() && savedFilesActive && running == 0;
    // The adviser command is as free as any other; it has a class of its own so that OnCmdMsg can
    // tell it apart and set its check mark.
    case ENABLE_ADVISER:
    case ENABLE_ALWAYS:
      break;
  }
  return TRUE;
}

// Handles two kinds of message in opposite order: for a state update the base class is asked first
// and the rules here fill in, while for a command the frame's own handler comes first and the base
// class gets what it declines.
BOOL CMainFrame::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  if (code == CN_UPDATE_COMMAND_UI && extra) {
    // When something along the base routing has set the state itself, that state stands and the
    // rules below are not applied.
    if (CMDIFrameWndEx::OnCmdMsg(id, code, extra, handlerInfo)) return TRUE;
    auto* ui = static_cast<CCmdUI*>(extra);
    ui->Enable(IsCommandEnabled(id));
    if (GetEnableClass(id) == ENABLE_ADVISER)
      ui->SetCheck(g_pAdviser && g_pAdviser->GetSafeHwnd() && g_pAdviser->IsWindowVisible() ? 1 : 0);
    // The current skin is held as its command id, so it compares directly with the id being
    // updated and marks one look of the range.
    if (id >= ID_LOOK_FIRST && id <= ID_LOOK_LAST) ui->SetRadio(static_cast<int>(id) == m_nCurrentSkin);
    return TRUE;
  }
  // A hot key arrives as the accelerator's code 1: it runs its command as the
  // menu would.
  if (code == 1 && !extra) code = CN_COMMAND;
  // FALSE from HandleCommand means the command is not the frame's; it then goes on to the base
  // class like any other message.
  if (code == CN_COMMAND && !extra && HandleCommand(id)) return TRUE;
  return CMDIFrameWndEx::OnCmdMsg(id, code, extra, handlerInfo);
}

// Counts the use of a command before it is routed, so a command that its rule then refuses is
// counted too. Only a positive text id counts: 32774 adds to text 241, while 57664 with text 0
// adds nothing. Notification codes call HandleCommand directly and so bypass this count.
BOOL CMainFrame::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int text = GetCommandTextId(LOWORD(wParam));
  if (text > 0) g_AdviseCounts.Increment(text);
  return CMDIFrameWndEx::OnCommand(wParam, lParam);
}

// With isCommandLine FALSE the callers pass switches such as "/TAPE"; with TRUE they pass a
// complete command line that begins with a quoted program path.
void CMainFrame::StartProgramWith(const TCHAR* text, BOOL isCommandLine) { StartProgram(text, isCommandLine); }

// Returns TRUE when the command is dealt with, which includes being refused by its rule, and FALSE
// when it should travel on. Reached from OnCmdMsg for menus, buttons and hot keys, and from
// OnNotifyCode for links.
BOOL CMainFrame::HandleCommand(UINT command) {
  // Looks are switched ahead of the enable check, so neither a run nor the selection can hold them
  // back.
  if (command >= ID_LOOK_FIRST && command <= ID_LOOK_LAST) {
    OnSkin(command);
    return TRUE;
  }
  // A command that arrives while its rule disables it (a hot key, another
  // window) does nothing, as its greyed button would.
  if (!IsCommandEnabled(command)) return GetEnableClass(command) != ENABLE_ALWAYS;
  if (command >= ID_TEMPLATE_FIRST && command <= ID_TEMPLATE_LAST) {
    OnTemplate(command);
    return TRUE;
  }
  // May be null. Commands whose class demands a set have been refused above when none is selected,
  // so a case that relies on the set depends on its entry in kEnableClasses.
  CDirInfo* set = GetSelectedSet();
  switch (command) {
    case ID_NEW_GROUP: OnNewGroup(); return TRUE;
    case ID_SETTINGS: ShowSettings(0); return TRUE;
    case ID_RELOAD_TAB: OnReloadTab(); return TRUE;
    case ID_NEW_SET: OnNewSet(); return TRUE;
    case ID_REPAIR_WIZARD:
      // A restore may have brought other sets back.
      RunRepairWizard(CRepairWizardSheet::MODE_REPAIR);
      RefreshSets();
      return TRUE;
    case ID_EDIT_SET: OnEditSet(); return TRUE;
    case ID_CLONE_SET: OnCloneSet(); return TRUE;
    case ID_RESTORE: OnRestore(); return TRUE;
    case ID_HELP_CONTENTS: OpenHelpPage(m_hWnd, _T("")); return TRUE;
    case ID_FILE_SPLITTER:
      RunFileSplitter(nullptr);
      CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
      return TRUE;
    case ID_DELETE_SET: OnDeleteSet(); return TRUE;
    case ID_COPY_FOLDER: {
      CCopyFolderDlg dialog(this);
      dialog.DoModal();
      return TRUE;
    }
    case ID_DECODE_FILES: {
      CDecodeFilesWizard wizard(KStringArray(), nullptr);
      wizard.DoModal();
      return TRUE;
    }
    case ID_COPY_OR_SPLIT_ARCHIVE: CopyOrSplitArchive(set); return TRUE;
    case ID_SET_FILE_LIST: ShowBackupSetFileList(set); return TRUE;
    case ID_SET_SHORTCUT: RunShortcutWizard(set, nullptr); return TRUE;
    // The first argument selects the kind of backup: 1 for the regular one and 0 for the full one,
    // the same values that notification code 21 passes for its two answers.
    case ID_RUN_REGULAR: RunBackup(1, set, FALSE); return TRUE;
    case ID_RUN_FULL: RunBackup(0, set, FALSE); return TRUE;
    case ID_COPY_CHANGED_FILES: CopyBackupSetFiles(set, FALSE, 0); return TRUE;
    case ID_COPY_ALL_FILES: CopyBackupSetFiles(set, TRUE, 0); return TRUE;
    case ID_OPEN_ARCHIVE_FOLDER: OnOpenArchiveFolder(); return TRUE;
    case ID_LOCAL_MANUAL: OpenHelpPage(m_hWnd, _T("index.htm")); return TRUE;
    // Without OEM information an empty address is passed on, which keeps the null pointer from
    // being read.
    case ID_ONLINE_MANUAL: OpenUrl(m_hWnd, g_pOEMInfo ? g_pOEMInfo->MANUAL : KString()); return TRUE;
    case ID_HOME_PAGE: OpenUrl(m_hWnd, g_pOEMInfo ? g_pOEMInfo->HOME : KString()); return TRUE;
    case ID_TAPE_CONSOLE: StartProgramWith(_T("/TAPE"), FALSE); return TRUE;
    case ID_FTP_STORAGE: StartProgramWith(_T("/FTP:"), FALSE); return TRUE;
    case ID_TIP_OF_THE_DAY: CAdviserWnd::ShowAdviceWithNext(g_pAdviser, 5107); return TRUE;
    case ID_ADVISER: OnToggleAdviser(); return TRUE;
    case ID_QUICK_START: OpenHelpPage(m_hWnd, _T("stdwin/quickstart.htm")); return TRUE;
    case ID_FAQ: OpenHelpPage(m_hWnd, _T("stdwin/faq.htm")); return TRUE;
    case ID_FILE_TYPE_LISTS: EditFileTypeLists(); return TRUE;
    case ID_DATABASE_EDITION:
      // The path is quoted because it may contain spaces and would otherwise break into several
      // arguments. The temporary string lives until the whole call has returned, so its c_str
      // stays valid meanwhile.
      StartProgramWith(KString(QuoteCommandLineArg(std::u16string_view(GetHalvexProgramPath()), true).c_str()), TRUE);
      return TRUE;
    case ID_NETWORK_ADMIN: StartProgramWith(_T("/NETWORK_ADMIN"), FALSE); return TRUE;
    case ID_SUPPORT_REQUEST: {
      CSupportPageDlg support;
      support.OnSupportRequest();
      return TRUE;
    }
    case ID_SUGGESTION: {
      CSupportPageDlg support;
      support.OnSendSuggestion();
      return TRUE;
    }
    case ID_REMOTE_SUPPORT: {
      CRemoteAccessDownloadDlg download;
      download.Run();
      return TRUE;
    }
    case ID_BACKUP_CALENDAR:
      if (CFoldersView* tree = GetFoldersView()) tree->ShowCalendar();
      return TRUE;
    case ID_CDP_TOOL:
      // A running tool is brought to the front (hidden in the notification
      // area or minimised, it would be hard to find); only one that cannot
      // be reached is merely named.
      if (CCDPToolAPI::IsRunning()) {
        if (!CInstanceChannel::Send(kCDPToolPipeName, kCDPToolShowMessage)) ShowMessage(IDS_CDP_RUNS_ALREADY, MB_ICONINFORMATION);
      } else if (!CCDPToolAPI::Run(0, _T("/N")))
        ShowInfoMessage(IDS_PROGRAM_NOT_STARTED, 0);
      return TRUE;
    case ID_AGENTLESS_COMPUTERS: StartProgramWith(_T("/AL"), FALSE); return TRUE;
    // Calls the function of a start mode inside this process, with a default context in place of
    // one made from a command line.
    case ID_FORGET_SCHEDULER_PASSWORD: {
      CStartContext context;
      ForgetSchedulerPasswordMode(context);
      return TRUE;
    }
    case ID_REMOTE_STORAGE_PAIR: RunRemoteStoragePairDialog(this); return TRUE;
    case ID_STORAGE_INFORMATION: {
      // The report of any FTP or online storage: its logon is asked for
      // first, with a text that says what it is for.
      CBackupStorageInfo storage;
      // The logon dialog fills the storage object that the report then reads; if it is not
      // confirmed, no report opens.
      if (AskFTPLogon(&storage, IDS_STORAGE_INFO_LOGON_HINT)) {
        CFTPStorageInfoDlg report(&storage, IDD_FTP_STORAGE_INFO, 3344);
        report.DoModal();
      }
      return TRUE;
    }
    case ID_SETTINGS_EDITOR:
    case ID_SETTINGS_EDITOR_DATABASE: {
      // Both editor commands share this case; index 1 picks the database one and 0 the other.
      const KString editor = GetSettingsEditorFileName(command == ID_SETTINGS_EDITOR_DATABASE ? 1 : 0);
      StartProgramWith(KString(QuoteCommandLineArg(std::u16string_view(editor), true).c_str()), TRUE);
      return TRUE;
    }
    case ID_APP_EXIT: OnExit(); return TRUE;
    // An enabled command without a case here is reported as not handled, so the base class still
    // gets its chance.
    default: return FALSE;
  }
}

// An empty name, whether from a cancelled prompt or an empty entry, adds no group. The refresh
// comes after AddGroup so that the set tree is rebuilt with the new group in it.
void CMainFrame::OnNewGroup() {
  CollapseFoldersPane();
  const KString name = InputText(IDS_NEW_GROUP_NAME_PROMPT, _T(""), FALSE);
  if (name.IsEmpty()) return;
  CBackupSetGroupArray groups;
  groups.AddGroup(name);
  RefreshSets();
}

void CMainFrame::OnDeleteSet() {
  CDirInfo* set = GetSelectedSet();
  if (!set) return;
  // The sets are reloaded only if the deletion went through, and the set pointer is not used after
  // that.
  if (DeleteBackupSet(set)) RefreshSets();
}

void CMainFrame::OnOpenArchiveFolder() {
  CDirInfo* set = GetSelectedSet();
  if (!set) return;
  // The set's own folder on the storage holds its sessions and archives.
  const KString folder = set->GetStorageSetFolder();
  // On failure the value is INVALID_FILE_ATTRIBUTES, which has every bit set. Without the explicit
  // comparison below, the directory bit would appear to be present and a missing folder would pass
  // as an existing one.
  const DWORD attributes = GetFileAttributesW(folder);
  if (!set->IsLocalArchive() || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // The message names both the folder and the set; without a language manager the bare folder
    // path is shown.
    const KString text =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_ARCHIVE_FOLDER_MISSING, static_cast<const TCHAR*>(folder),
                                                    static_cast<const TCHAR*>(set->GetDisplayDescription()))
                       : folder;
    ShowTextMessage(text, MB_ICONINFORMATION);
    return;
  }
  OpenUrl(m_hWnd, folder);
}

namespace {
// After the settings were saved the user's keys may be new.
void RebuildMainFrameAccelerators() {
  // A plain function, because the settings dialog takes a callback pointer. The main window can be
  // null or of another class; the cast then gives null and nothing is rebuilt.
  if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) frame->BuildAccelerators();
}
}  // namespace

// Start page 0 serves the settings command and page 1 serves notification code 8.
void CMainFrame::ShowSettings(int startPage) { ShowProgramSettings(startPage, &RebuildMainFrameAccelerators); }

// Shows a property sheet with just the adviser's page. Sheet and page live on the stack, which
// works because DoModal returns only once the sheet is closed.
void CMainFrame::ShowAdviserSettings() {
  const KString caption = g_pLangManager ? g_pLangManager->GetMessage(IDS_SETTINGS_TITLE) : KString();
  CPropertySheet sheet(caption, this);
  CAdviserSettigsPage page;
  AddPageWithTitle(g_PageTitles, &sheet, &page, 2165);
  // Has to precede DoModal, which blocks until the user closes the sheet.
  CAdviserWnd::ShowAdvice(g_pAdviser, 0, FALSE);
  sheet.DoModal();
}

// Follows the current view's mode to its tab and that tab's pane. A missing view, a missing tab or
// a pane that is no CBasePanelView ends the chain with null, and nothing is reloaded.
void CMainFrame::OnReloadTab() {
  CBackupSetView* view = m_Content.GetCurrentView();
  CBackupSetView::CTabInfo* tab = view ? view->FindTabInfo(view->GetViewMode()) : nullptr;
  if (auto* panel = tab ? dynamic_cast<CBasePanelView*>(tab->m_pPane) : nullptr) panel->Refresh(FALSE);
}

// Restores what is selected in the content view, not simply the set chosen in the tree, so it
// needs a view that shows a set.
void CMainFrame::OnRestore() {
  if (m_Content.GetCurrentView() && m_Content.GetCurrentView()->GetSet()) m_Content.RestoreSavedFilesSelection();
}

// The common path of new, edited, cloned and template sets. With asNew 1 the set is null or only
// supplies starting values; with 0 the wizard works on the given set. Returns -1 both when
// cancelled and when a run is in progress.
int CMainFrame::RunSetWizard(CDirInfo* set, int asNew, const TCHAR* group) {
  if (GetRunningSetCount() > 0) return -1;
  CBSRegularWizardFactory factory(set, asNew, group);
  const int result = factory.Run(1, 1);
  if (result == -1) return -1;
  // The refresh precedes the question about running, so the new set is already loaded when
  // AskRunNewSet gets its name. That name comes from the factory, since the caller's set may be
  // null.
  RefreshSets();
  if (asNew) AskRunNewSet(factory.GetSetName());
  return result;
}

void CMainFrame::OnNewSet() {
  CollapseFoldersPane();
  CFoldersView* tree = GetFoldersView();
  // Without a tree the group name is empty. The local string must outlive the wizard, which
  // receives only a pointer to its characters.
  const CString group = tree ? tree->GetSelectedGroupName() : CString();
  RunSetWizard(nullptr, 1, group);
}

void CMainFrame::OnEditSet() {
  if (CDirInfo* set = GetSelectedSet()) RunSetWizard(set, 0, nullptr);
}

// Works on a local copy, so cancelling the wizard leaves the selected set as it was. The copy
// stays alive for the whole of RunSetWizard.
void CMainFrame::OnCloneSet() {
  CDirInfo* selected = GetSelectedSet();
  if (!selected) return;
  CDirInfo copy;
  copy.Copy(selected);
  // The copy is a set of its own: its name, identity and archive are made anew.
  copy.m_strDescription.Empty();
  copy.m_strName.Empty();
  copy.m_strId.Empty();
  copy.m_strArchiveFile.Empty();
  // Only the containing folder is kept, so the clone does not start out in the original set's own
  // storage folder.
  copy.m_strStoragePath = GetFileFolder(copy.m_strStoragePath);
  RunSetWizard(&copy, 1, selected->m_strGroupName);
}

void CMainFrame::OnTemplate(UINT command) {
  CFoldersView* tree = GetFoldersView();
  // The command's offset is the template's index: ID_TEMPLATE_FIRST + 2 gives 2 and needs at least
  // three templates. HandleCommand passes only ids from the range, so the index is not negative,
  // but the range may be longer than the list.
  const int index = static_cast<int>(command - ID_TEMPLATE_FIRST);
  if (!tree || index >= tree->GetTemplates().GetSize()) return;
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  CDirInfo set;
  // A template that cannot be imported ends the command here, before any wizard opens.
  if (!tree->ImportTemplate(command, set)) return;
  RunSetWizard(&set, 1, nullptr);
}

void CMainFrame::OnToggleAdviser() {
  if (!g_pAdviser) return;
  // Visible turns to off; hidden or not yet created turns to on. The condition is the one OnCmdMsg
  // uses for the check mark, so the mark and the toggle agree.
  CAdviserWnd::Enable(g_pAdviser, !(g_pAdviser->GetSafeHwnd() && g_pAdviser->IsWindowVisible()));
}

void CMainFrame::OnExit() {
  // Asked before the window is destroyed, because afterwards the answer could differ. The message
  // loop is ended only if this was the main window and DestroyWindow succeeded; a refused close
  // leaves the program running.
  const BOOL main = AfxGetMainWnd() == this;
  if (DestroyWindow() && main) PostQuitMessage(0);
}

// The text id is returned even when the text is empty, so callers must test for -1 to learn that
// the command has no entry.
int CMainFrame::GetCommandPrompt(UINT command, KString& text) {
  const int id = GetCommandTextId(command);
  text.Empty();
  if (id < 0 || !g_pLangManager) return id;
  text = g_pLangManager->GetMessage(id);
  if (text.IsEmpty()) return id;
  // The bracketed part of the language text is dropped even if no key is assigned, and the key in
  // force is appended instead. "Back up (F5)" is cut to "Back up ", and with F7 assigned " ( F7 )
  // " follows.
  const int bracket = text.Find(_T('('));
  if (bracket >= 0) text = text.Left(bracket);
  ClassLinkList2<CLangManager::CKeyInfo> keys(1);
  // The list is loaded for each prompt, so changed hot keys show up without any cache to renew.
  LoadHotKeyList(keys);
  for (CLangManager::CKeyInfo* key = keys.GetFirst(); key; key = keys.GetNext()) {
    // A key value of 0 means that the command has no key, so the entry is passed over and a later
    // one may still match.
    if (key->m_nCommand != static_cast<int>(command) || key->m_nKey == 0) continue;
    text += _T(" ( ");
    // The low byte and the byte above it are passed separately: 0x0274 gives 0x74 and 0x02.
    text += g_pLangManager->GetKeyName(key->m_nKey & 0xFF, (key->m_nKey >> 8) & 0xFF);
    text += _T(" ) ");
    // Only the first assigned key is shown, even if the command has several.
    break;
  }
  return id;
}

void CMainFrame::GetMessageString(UINT command, KString& text) {
  const int id = GetCommandPrompt(command, text);
  if (id == -1) {
    // The adviser keeps its current advice only when both hold: the command id is 0xE000 or higher
    // and the advice id is 5000 or higher. In all other cases it switches to its thinking state.
    if (command < 0xE000 || CAdviserWnd::GetCurrentAdviceId(g_pAdviser) < 5000) CAdviserWnd::ShowThinking(g_pAdviser);
    CString prompt;
    prompt.LoadString(command);
    // A resource prompt is "status text\ntip": the status bar shows the first.
    const int tip = prompt.Find(u'\n');
    text = KString(tip >= 0 ? prompt.Left(tip) : prompt);
    // With no resource string either, the frame's own status text is used, so the pane does not go
    // blank.
    if (text.IsEmpty()) text = KString(GetStatusText());
    return;
  }
  // Advice is looked up under the text id first and, if there is none, under that id plus 1000000:
  // text 241 is followed by 1000241.
  if (!CAdviserWnd::ShowAdvice(g_pAdviser, id, FALSE)) CAdviserWnd::ShowAdvice(g_pAdviser, id + 1000000, FALSE);
}

LRESULT CMainFrame::OnSetMessageString(WPARAM command, LPARAM) {
  // The prompt is shown over the frame's own status text, which comes back
  // when the mouse leaves the commands.
  KString text;
  if (command == AFX_IDS_IDLEMESSAGE)
    text = KString(GetStatusText());
  else
    GetMessageString(static_cast<UINT>(command), text);
  if (m_StatusBar.GetSafeHwnd()) {
    // Written straight to the pane and not through SetStatusText, so the frame's stored text
    // survives for the idle message to bring back.
    m_StatusBar.SetElementText(ID_STATUS_PANE, text);
    m_StatusBar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  return 0;
}

// Answers with the same prompt as the status bar, hot key included, but without touching the
// adviser.
BOOL CMainFrame::OnToolTipText(NMTTDISPINFOW* info) {
  KString text;
  if (!info || GetCommandPrompt(static_cast<UINT>(info->hdr.idFrom), text) == -1) return FALSE;
  // szText holds 80 characters, so at most 79 are copied and the last place is left for the
  // terminator. A prompt of 100 characters ends with its terminator at index 79.
  const int length = std::min(text.GetLength(), 79);
  std::copy(static_cast<const TCHAR*>(text), static_cast<const TCHAR*>(text) + length, info->szText);
  info->szText[length] = 0;
  // Points into the caller's structure, because the local string is gone once this method returns.
  info->lpszText = info->szText;
  info->hinst = nullptr;
  return TRUE;
}

BOOL CMainFrame::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && header->code == TTN_NEEDTEXTW && header->hwndFrom == m_Ribbon.GetRibbonBar().GetSafeHwnd()) {
    const BOOL answered = OnToolTipText(reinterpret_cast<NMTTDISPINFOW*>(header));
    // The outcome goes into result, while the method itself returns TRUE in both cases: the
    // ribbon's question has been dealt with and must not be routed further.
    if (result) *result = answered;
    return TRUE;
  }
  // idFrom is pointer-sized and unsigned. Narrowing it to int makes the comparison with -241 work
  // whether the sender's value was widened with its sign or with zeros.
  if (!header || static_cast<int>(header->idFrom) != kNotifyFromId)
    return CMDIFrameWndEx::OnNotify(wParam, lParam, result);
  // A status page puts the tab kind right after the header.
  const int extra = *reinterpret_cast<const int*>(header + 1);
  OnNotifyCode(static_cast<int>(header->code), extra);
  if (result) *result = TRUE;
  return TRUE;
}

void CMainFrame::OnNotifyCode(int code, int extra) {
  // The unsigned cast rejects negative codes as well: -1 becomes 4294967295. Code 5000 is the
  // highest that passes and is used below.
  if (static_cast<unsigned>(code) > 5000u) return;
  switch (code) {
    case 1: ShowAdviserSettings(); break;
    case 2: HandleCommand(ID_SUPPORT_REQUEST); break;
    // Going through HandleCommand applies the enable rule, so a link to the set wizard does
    // nothing while a set runs.
    case 3: HandleCommand(ID_NEW_SET); break;
    case 4: HandleCommand(ID_REPAIR_WIZARD); break;
    case 5: m_Content.ShowBackupSet(GetSelectedSet(), GetContentRect(), extra); break;
    // Passing a null set takes the content window away from the selected set's pages.
    case 7: m_Content.ShowBackupSet(nullptr, GetContentRect(), 0); break;
    case 8: ShowSettings(1); break;
    case 10: HandleCommand(ID_SETTINGS); break;
    case 12: HandleCommand(ID_FILE_TYPE_LISTS); break;
    case 13: HandleCommand(ID_DATABASE_EDITION); break;
    case 14: HandleCommand(ID_FTP_STORAGE); break;
    case 15: HandleCommand(ID_TAPE_CONSOLE); break;
    case 16: OpenUrl(m_hWnd, g_pOEMInfo ? g_pOEMInfo->PURCHASE : KString()); break;
    case 17:
    case 18:
    case 19:
      if (CFoldersView* tree = GetFoldersView(); tree && tree->GetCurrentItem()) {
        static const UINT kGroupCommands[] = {ID_RUN_REGULAR, ID_RUN_FULL, ID_GROUP_SCHEDULE};
        // The three codes must stay consecutive and in the order of the array: code 18 gives index
        // 1, which is ID_RUN_FULL.
        tree->DoGroupCommand(tree->GetCurrentItem(), kGroupCommands[code - 17]);
      }
      break;
    case 20: HandleCommand(ID_CDP_TOOL); break;
    case 21: {
      CDirInfo* set = GetSelectedSet();
      // Yes backs up the changed files and No backs up all; Cancel matches neither test and starts
      // nothing.
      const int answer = AskQuestion(IDS_BACK_UP_CHANGED_OR_ALL, MB_YESNOCANCEL);
      if (answer == IDYES) RunBackup(1, set, FALSE);
      if (answer == IDNO) RunBackup(0, set, FALSE);
      break;
    }
    case 22: HandleCommand(ID_RESTORE); break;
    case 5000: {
      // Read once before the adviser moves on, so the advice shown and the number stored agree:
      // from 5107 both become 5108.
      const int current = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
      CAdviserWnd::ShowAdviceWithNext(g_pAdviser, current + 1);
      CProgramRegistryKey key(HKEY_CURRENT_USER);
      key.SetIntValue(_T("LastActionAdviseID"), static_cast<DWORD>(current + 1));
      break;
    }
    default: break;
  }
}
