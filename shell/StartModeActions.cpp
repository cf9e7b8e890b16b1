/*
 * Does the work behind the rows of the start mode table. An action reads its subject from the
 * argument that the table has put into the context, runs a window or tool, and answers with an
 * outcome. StartNetworkClient alone can answer that later rows should be tried; the other
 * start-mode actions end the dispatch even when they refuse their input. The per-set actions get a
 * set they do not own, because the table frees it once they return. The flag behind
 * IsNetworkAdminOffered is shared with the table, which asks it as a row condition, so it has to
 * be set before the tools stage is dispatched.
 */
#include "shell/StartModeActions.h"

#include <sys/stat.h>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "gui/LangManager.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/CodePage.h"
#include "resources/runs.h"
#include "runs/CopyFilesPage2.h"
#include "runs/CopyFolderDlg.h"
#include "runs/DecodeFilesWizard.h"
#include "runs/FileSplitterWizard.h"
#include "runs/RemoteStorageSyncPage.h"
#include "runs/SetRunOperations.h"
#include "sets/BackupCalendarDlg.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/CDPTrayTool.h"
#include "sets/SetOperations.h"
#include "sets/SetShortcuts.h"
#include "shell/NetworkAdminConsole.h"
#include "storage/AgentlessSettingsDlg.h"
#include "storage/TapeDeviceConsoleDlg.h"
#include "storage/NetworkClientSwitch.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"

namespace {
// A window a switch opens alone is the program's main window while it is
// open: the dialogs it opens in turn (input boxes, questions) take it as
// their owner, so that it takes no keys or clicks while they are shown.
template <class TWindow>
INT_PTR RunAsMainWindow(TWindow& window) {
  CWinApp* app = AfxGetApp();
  CWnd* previous = app ? app->m_pMainWnd : nullptr;
  // A main window that already exists keeps its place; the dialog steps in only when there is
  // none.
  if (app && !previous) app->m_pMainWnd = &window;
  const INT_PTR result = window.DoModal();
  // Put back only if the pointer is still this window, so a main window set meanwhile is kept.
  // Without this step the application would go on pointing at a dialog that its caller destroys on
  // return.
  if (app && app->m_pMainWnd == &window) app->m_pMainWnd = previous;
  return result;
}
}  // namespace

CStartModeTable::Outcome StartNetworkClient(CStartContext& context) {
  // "<port>:"; a line without the colon is not this switch.
  return HandleNetworkClientSwitch(context.strArgument) ? CStartModeTable::RUN_DONE : CStartModeTable::RUN_SKIPPED;
}

CStartModeTable::Outcome RunNetworkAdminConsole(CStartContext&) {
  CNetworkAdminConsole::Run();
  return CStartModeTable::RUN_DONE;
}

namespace {
BOOL g_bNetworkAdminOffered = TRUE;
constexpr TCHAR kPlaceholderExtension[] = _T(".bslink");
// The length of ".bslink" without the terminating null; change it together with the text, since
// IsShortcutPlaceholder cuts the end of the path by this number.
constexpr int kPlaceholderExtensionLength = 7;
}  // namespace

BOOL IsNetworkAdminOffered() { return g_bNetworkAdminOffered; }

void SetNetworkAdminOffered(BOOL offered) { g_bNetworkAdminOffered = offered; }

CStartModeTable::Outcome RunDecodeFilesTool(CStartContext&) {
  CDecodeFilesWizard wizard(KStringArray(), nullptr);
  RunAsMainWindow(wizard);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome ShowBackupCalendar(CStartContext&) {
  CBackupCalendarDlg calendar(nullptr, CBackupCalendarDlg::MODE_CALENDAR);
  RunAsMainWindow(calendar);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunRemoteStorageSyncMode(CStartContext& context) {
  // The result of the synchronisation becomes the exit code of the process unchanged.
  context.nExitCode = RunRemoteStorageSync();
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome ShowAgentlessComputers(CStartContext&) {
  CAgentlessSettingsDlg dialog(GetFNFromSessionBackupHome(_T("agentless.dat"), 0), nullptr);
  RunAsMainWindow(dialog);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome ShowTapeDeviceConsole(CStartContext&) {
  CTapeDeviceConsoleDlg console(nullptr);
  RunAsMainWindow(console);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunCDPToolShown(CStartContext&) {
  RunCDPTrayTool(0, nullptr);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunCDPToolHidden(CStartContext&) {
  RunCDPTrayTool(1, nullptr);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome SplitFileFromCommandLine(CStartContext& context) {
  RunFileSplitter(context.strArgument);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome CopyFileFromCommandLine(CStartContext& context) {
  CFileSearcher::CFileInfo info;
  // A path that cannot be read and a folder are refused alike: the user sees the reason below the
  // command line, and the outcome is still RUN_DONE so that no later row tries the same line.
  if (!info.Init(context.strArgument) || (info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    const KString reason = g_pLangManager ? g_pLangManager->GetMessage(IDS_COPY_FILE_MISSING,
                                                                       static_cast<const TCHAR*>(context.strArgument))
                                          : KString();
    ShowNotUnderstood(*context.pLine, reason);
    return CStartModeTable::RUN_DONE;
  }
  CFilesToBackupArray files;
  files.Add(info, 0);
  // A zero result from the wizard turns into exit code 1; otherwise the exit code stays as it was.
  if (!RunCopyFilesWizard(&files, 1, nullptr, 1)) context.nExitCode = 1;
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome CopyFolderFromCommandLine(CStartContext& context) {
  // Unlike the tools above, this dialog has the main frame as its parent, which is why its row
  // belongs to the frame stage.
  CCopyFolderDlg dialog(context.pFrame);
  dialog.m_strSource = context.strArgument;
  dialog.m_strSource.CheckCorrectPath();
  dialog.DoModal();
  return CStartModeTable::RUN_DONE;
}

// Decides whether MakeShortcutFromPlaceholder may delete the file, so every doubt has to end in
// FALSE. A path of seven characters or fewer fails at once, as nothing would stand before the
// extension; "a.BSLINK" has eight, its last seven match without regard to case, and the file
// itself is then looked at.
BOOL IsShortcutPlaceholder(const TCHAR* path) {
  const KString name = path ? path : _T("");
  const int length = name.GetLength();
  if (length <= kPlaceholderExtensionLength ||
      CompareStringsNoCase(name.Mid(length - kPlaceholderExtensionLength), kPlaceholderExtension) != 0)
    return FALSE;
  struct stat info;
  const std::string bytes = Utf16ToUtf8(static_cast<const TCHAR*>(name));
  // lstat looks at a link itself and not at its target, so a link to an empty file is not a
  // regular file here and is left alone.
  return lstat(bytes.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0;
}

BOOL IsContinuousProtectionMode(const CCommandLine& line, const TCHAR* markerPath) {
  return line.IsEmpty() && markerPath && IsFileExist(markerPath);
}

CStartModeTable::Outcome MakeShortcutFromPlaceholder(CStartContext& context) {
  // The check has to come right before the removal: the argument can name any file, and one with
  // content must survive.
  if (IsShortcutPlaceholder(context.strArgument)) RemoveFile(context.strArgument);
  // The new shortcut goes where the placeholder was made.
  const KString path = context.strArgument;
  // The cut keeps the slash: "/home/a/New.bslink" gives the folder "/home/a/". A path without a
  // slash names no folder, so no wizard opens, yet the switch counts as done.
  const int separator = path.ReverseFind(_T('/'));
  if (separator >= 0) RunShortcutWizard(nullptr, path.Left(separator + 1));
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome AddPathAsNewSet(CStartContext& context) {
  KString path = context.strArgument;
  path.CheckCorrectPath();
  // The set lives on the stack and the factory gets its address, so it has to be declared before
  // the factory and outlive the run.
  CDirInfo set;
  set.m_IncludeList.Add(path, 1);
  CBSRegularWizardFactory factory(&set, 1, nullptr);
  factory.Run(1, 1);
  return CStartModeTable::RUN_DONE;
}

void EditSetFromCommandLine(CDirInfo* set, CStartContext&) {
  // The second argument is 0 for a set that exists already, where AddPathAsNewSet passes 1 for its
  // new one.
  CBSRegularWizardFactory factory(set, 0, nullptr);
  factory.Run(1, 1);
}

void DeleteSetFromCommandLine(CDirInfo* set, CStartContext&) { DeleteBackupSet(set); }
void ListSetFilesFromCommandLine(CDirInfo* set, CStartContext&) { ShowBackupSetFileList(set); }
// The first argument selects the kind of run: 1 here for a regular one, 0 in
// RunFullFromCommandLine for a full one.
void RunRegularFromCommandLine(CDirInfo* set, CStartContext&) { RunBackup(1, set, TRUE); }
void RunFullFromCommandLine(CDirInfo* set, CStartContext&) { RunBackup(0, set, TRUE); }
void CopyArchiveFromCommandLine(CDirInfo* set, CStartContext&) { CopyOrSplitArchive(set); }
void TestArchiveFromCommandLine(CDirInfo* set, CStartContext&) { TestSetArchive(set, TRUE); }
void RunSilentAutomatic(CDirInfo* set, CStartContext&) { RunScheduledBackup(set, SCHEDULED_AUTOMATIC); }
void RunSilentFull(CDirInfo* set, CStartContext&) { RunScheduledBackup(set, SCHEDULED_FULL); }
void RunSilentRegular(CDirInfo* set, CStartContext&) { RunScheduledBackup(set, SCHEDULED_REGULAR); }

BOOL IsSilentSetSwitch(const CCommandLine& line) {
  // The row is recognised by its action and not by its switch text, so a further silent action has
  // to be added to this comparison too. As the table's order decides, a line that holds both "/G:"
  // and "/GS:" yields the "/G:" row and is not silent.
  const CStartModeTable::SetRow* row = CStartModeTable::GetDefault().ChooseSetSwitch(line, nullptr);
  return row && (row->pfnRun == &RunSilentAutomatic || row->pfnRun == &RunSilentFull ||
                 row->pfnRun == &RunSilentRegular);
}
