#include "shell/OVShellApp.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/agentclient/AgentlessFileSystem.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/base/ReserveState.h"
#include "engine/base/UpgradeStarter.h"
#include "gui/AdviseCountArray.h"
#include "gui/AdviserWnd.h"
#include "gui/GUIMessagePump.h"
#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/ImageInfo.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PagesSheet.h"
#include "gui/PageTitles.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/StartupLog.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/DatePictures.h"
#include "platform/ui/WindowExposure.h"
#include "resources/shell.h"
#include "recovery/RecoveryWindowRoads.h"
#include "runs/RunsWindowRoads.h"
#include "runs/SilentRun.h"
#include "sets/CDPTrayTool.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SchedulerCheck.h"
#include "sets/SetsWindowRoads.h"
#include "shell/AboutPage.h"
#include "shell/ApplicationLook.h"
#include "shell/ApplicationRibbonBar.h"
#include "shell/HelpPageDlg.h"
#include "shell/HtmlDialog.h"
#include "shell/LanguageChoice.h"
#include "shell/MainFrame.h"
#include "shell/QdMainDlg.h"
#include "shell/SettingById.h"
#include "shell/SetsReadAhead.h"
#include "shell/SetupSwitches.h"
#include "shell/StartModeActions.h"
#include "shell/StartModes.h"
#include "shell/StartupHousekeeping.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"
#include "util/ThreadManager.h"

namespace {

constexpr TCHAR kDefaultLanguageFile[] = _T("ENGLISH.lng");
// WM_SETICON's large icon.
constexpr WPARAM kBigIcon = 1;
// How long the start waits at most for the display to show the frame.
constexpr DWORD kFrameShownMs = 2000;

// What an engine worker thread knows of the program.
struct CEngineThreadContext {
  HWND hMainWnd = nullptr;
};

CAgentlessFileSystem& AgentlessFileSystem() {
  static CAgentlessFileSystem fileSystem;
  return fileSystem;
}

// The main frame's first paint draws each of its windows into a picture of
// the window's size (some 8 MB for a frame of 960 x 675): fresh memory,
// which the system hands out page by page as it is first written, and on
// this path the first writing cost as much as the drawing. The heap grows
// by about that much here, in the splash's time, and stays grown, so that
// the pictures are cut from memory already written.
void ReserveHeapForFirstPaint() {
  constexpr size_t kMegabyte = size_t{1} << 20;
  // The allocator takes blocks up to 32 MB from its heap at most.
  constexpr size_t kMost = 31 * kMegabyte;
  const size_t screen = static_cast<size_t>(std::max(GetSystemMetrics(SM_CXSCREEN), 0)) *
                        static_cast<size_t>(std::max(GetSystemMetrics(SM_CYSCREEN), 0)) * 4;
  const size_t bytes = std::clamp(screen * 3, 4 * kMegabyte, kMost);
  // Blocks of the pictures' size come from the heap, and what is freed
  // stays with it, up to twice that.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes + kMegabyte));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * (bytes + kMegabyte)));
  auto* block = static_cast<volatile char*>(std::malloc(bytes));
  if (!block) return;
  // Written through a volatile pointer: a block that is written and freed
  // unread is otherwise no block at all to the compiler.
  for (size_t at = 0; at < bytes; at += 4096) block[at] = 0;
  std::free(const_cast<char*>(block));
}

}  // namespace

COVShellApp::COVShellApp() : CWinApp(_T("OVShell")) {}

COVShellApp::~COVShellApp() {
  // The renderer's pictures go before the drawing layer does.
  ClearImageCache();
  m_Channel.Stop();
  if (m_Splash.GetSafeHwnd()) m_Splash.DestroyWindow();
}

const MessageMap* COVShellApp::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<COVShellApp>(CWinApp::GetMessageMap()).Command(ID_APP_ABOUT, &COVShellApp::OnAppAbout);
  return &map;
}

BOOL COVShellApp::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_QUIT) {
    DestroySplash();
    return TRUE;
  }
  return CWinApp::PreTranslateMessage(msg);
}

void COVShellApp::DestroySplash() {
  if (m_Splash.GetSafeHwnd()) m_Splash.DestroyWindow();
}

void* COVShellApp::OnEngineThreadStart() {
  auto* context = new CEngineThreadContext;
  if (CWnd* main = AfxGetMainWnd()) context->hMainWnd = main->GetSafeHwnd();
  return context;
}

void COVShellApp::OnEngineThreadEnd(void* context) { delete static_cast<CEngineThreadContext*>(context); }

BOOL COVShellApp::InitApplicationState() {
  SetCurrentDirectoryToProgram();
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  CReserveSettingStorage::lpGetByID = &GetSettingById;
  CThreadManager::lpCustomStartFunc = &COVShellApp::OnEngineThreadStart;
  CThreadManager::lpCustomEndFunc = &COVShellApp::OnEngineThreadEnd;
  delete g_pOEMInfo;
  g_pOEMInfo = new COEMInfo;
  delete g_pLangManager;
  g_pLangManager = new CLangManager;
  {
    // The user's program key and data folder, made on the first start.
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    GetFNFromSessionBackupHome(_T(""), 1);
  }
  CFileAPI::get_drive_list(g_DriveArray);
  // The engine works on the user's own databases unless told otherwise;
  // only the configuration needs loading.
  CReserveState::confInfo.Load(nullptr);
  return TRUE;
}

BOOL COVShellApp::LoadLanguage() {
  KString name = CReserveState::pConfDB->GetValue(CBackupSettingNames::LANGUAGE_FILE);
  if (name.IsEmpty() && g_pOEMInfo && !g_pOEMInfo->GUI_LANGUAGE.IsEmpty()) name = g_pOEMInfo->GUI_LANGUAGE + _T(".lng");
  return LoadLanguageFile(name);
}

BOOL COVShellApp::LoadLanguageFile(const TCHAR* fileName) {
  // The stored choice may be a full path, a file name or a bare name (older
  // set-up pages and branding wrote each); it names a file of the program
  // folder, whatever folder a path gives.
  KString name = MakeLanguageFileName(fileName && *fileName ? fileName : kDefaultLanguageFile);
  if (name.IsEmpty()) name = kDefaultLanguageFile;
  KString path = ResolveLanguageFile(name);
  if (path.IsEmpty()) path = GetProgramFolderFileName(name);
  if (!g_pLangManager->Load(path) &&
      !g_pLangManager->Load(GetProgramFolderFileName(kDefaultLanguageFile))) {
    KString text;
    text.Format(_T("Cannot load language files %s or %s! Cannot work!"), static_cast<const TCHAR*>(name),
                kDefaultLanguageFile);
    WriteStartupLog(text);
    MessageBoxW(nullptr, text, _T("Error"), MB_ICONHAND);
    return FALSE;
  }
  if (CLangIdentInfo* product = g_pLangManager->FindKey(_T("2071")))
    product->m_strValue = product->m_strValue + _T(" ") + g_pLangManager->GetVersionText();
  g_pOEMInfo->RebrandLanguage(g_pLangManager);
  UseLanguageDateForms();
  return TRUE;
}

void COVShellApp::UseLanguageDateForms() {
  if (!g_pLangManager) return;
  const KString shortDate = g_pLangManager->GetMessage(IDS_DATE_SHORT_PICTURE);
  const KString longDate = g_pLangManager->GetMessage(IDS_DATE_LONG_PICTURE);
  SetNeutralDatePictures(static_cast<const TCHAR*>(shortDate), static_cast<const TCHAR*>(longDate));
}

KString GetAgentlessLogFileName(const TCHAR* computerName) {
  KString name = computerName ? computerName : _T("");
  name.Replace(_T("."), _T("_"));
  name.Replace(_T("/"), _T("_"));
  KString folder = GetFNFromSessionBackupHome(_T("agentless.logs"), 1);
  return folder + name + _T(".txt");
}

void LoadAgentlessComputers(CAgentlessFileSystem& fileSystem) {
  const KString path = GetFNFromSessionBackupHome(_T("agentless.dat"), 0);
  if (!IsFileExist(path)) return;
  CAgentlessDatabase database;
  if (database.Read(path, _T(""))) {
    for (CAgentlessFileSystem::CComputerData* computer = database.GetFirst(); computer;
         computer = database.GetNext()) {
      computer->m_strLogFile = GetAgentlessLogFileName(computer->m_strComputerName);
      fileSystem.AddComputer(*computer);
    }
    if (fileSystem.GetComputerCount() > 0) CFileAPI::add_file_system(&fileSystem);
  }
  CFileAPI::get_drive_list(g_DriveArray);
}

BOOL COVShellApp::InitInstance() {
  if (!m_bCommandLineSet) m_CommandLine = CCommandLine::FromArguments(m_argc > 0 ? m_argc - 1 : 0, m_argv ? m_argv + 1 : nullptr);
  const BOOL emptyLine = m_CommandLine.IsEmpty();
  CProgramRegistryKey programKey(HKEY_CURRENT_USER);
  if (!InitApplicationState()) return FALSE;
  // The user's look colours every window from the first, not only those
  // opened after the main frame: the set-up, the tools and the simplified
  // main window run without it.
  SetApplicationLook(GetStoredApplicationLook());
  // The lower window folders reach the windows of the higher ones through
  // these roads.
  RegisterRunsWindowRoads();
  RegisterSetsWindowRoads();
  RegisterRecoveryWindowRoads();
  // Pages of ours that no program of the desktop opens show in the
  // program's own view.
  SetLocalPageViewer(&CHelpPageDlg::ShowLocalPage);

  // The splash's waits keep the windows alive through this pump.
  InstallGUIMessagePump();
  if (emptyLine && m_nSplashMinimumMs > 0) m_Splash.Create(nullptr, m_nSplashMinimumMs);
  // An interactive start may show the main frame: its ribbon's pictures are
  // decoded meanwhile, for the ribbon to cut when it is made.
  if (emptyLine) {
    CApplicationRibbonBar::ReadImagesAhead(m_RibbonImagesReadAhead);
    CMFCRibbonImagesReadAhead::Install(&m_RibbonImagesReadAhead);
  }
  if (!LoadLanguage()) return FALSE;

  KString version = g_pLangManager->GetVersionText();
  SetInstallPageAddresses(*g_pOEMInfo, version);
  if (CUpgradeStarter::Start(m_CommandLine.GetLine())) return FALSE;

  RemoveShellNamespaceEntry();
  RunStartupHousekeeping(g_pOEMInfo->SUPPORT, g_pOEMInfo->COMPANY);
  // Read afresh: the array appends what it reads, so a second start in one
  // process would save every record twice, and each start after that twice
  // as many again.
  g_AdviseCounts.RemoveAll(TRUE);
  g_AdviseCounts.Load(GetAdviseCountFileName());
  m_bAdviseCountsLoaded = TRUE;

  // Other processes of the user reach this one (the first OVShell of the
  // user serves the channel; later ones do not).
  if (!m_strChannelName.IsEmpty())
    m_Channel.Start(m_strChannelName, [this](const KString& message) {
      if (message == _T("QVRX")) OnCloseRequest();
    });

  // An interactive start shows the main frame with its set tree after the
  // splash's time: the tree's sets are read meanwhile, past the
  // housekeeping, the last step before the frame that may change files.
  if (emptyLine) m_SetsReadAhead.Start(CReserveState::GetSetsFile());

  BOOL result = FALSE;
  if (RunModesBeforeFrame(&result)) return result;
  if (m_bCloseRequest) return FALSE;
  if (!CreateMainFrame()) return FALSE;
  if (RunModesWithFrame()) return FALSE;
  if (!m_bCloseRequest) {
    m_pFrame->ShowWindow(SW_SHOW);
    // The frame is painted before the checks run, whose questions come
    // over it: an update paints only once the display server has said that
    // it shows the window (the toolkit paints it then). A frame shown as an
    // icon is never shown that way.
    const HWND frame = m_pFrame->GetSafeHwnd();
    ui::PumpMessagesUntil(
        [frame] { return !::IsWindow(frame) || ::IsIconic(frame) || ui::IsWindowExposed(frame); }, kFrameShownMs);
    if (!m_pFrame->GetSafeHwnd()) return FALSE;
    m_pFrame->UpdateWindow();
    CheckSchedulerState();
    RestoreMissingSchedules();
    CheckAspiLayer();
  }
  return !m_bCloseRequest;
}

BOOL COVShellApp::RunModesBeforeFrame(BOOL* result) {
  *result = FALSE;
  const CStartModeTable& table = CStartModeTable::GetDefault();
  CStartContext context;
  context.pLine = &m_CommandLine;
  // A mode that ran ends the program with the exit code it gave.
  auto ran = [&](CStartModeTable::Stage stage) {
    if (table.Run(stage, context) == CStartModeTable::NOT_FOUND) return false;
    m_nExitCode = context.nExitCode;
    return true;
  };
  if (ran(CStartModeTable::STAGE_AGENTLESS)) return TRUE;
  LoadAgentlessComputers(AgentlessFileSystem());
  if (ran(CStartModeTable::STAGE_SETUP)) return TRUE;
  SetNetworkAdminOffered(g_pOEMInfo->HIDE_NETWORK_ADMIN == 0);
  if (ran(CStartModeTable::STAGE_TOOLS)) return TRUE;
  if (!m_CommandLine.IsEmpty()) {
    g_bInteractiveStart = FALSE;
    return FALSE;
  }
  g_bInteractiveStart = TRUE;
  if (IsContinuousProtectionMode(m_CommandLine, GetProgramFolderFileName(_T("cdpmode.dat")))) {
    // The tool protects the set as it changes; scheduled runs give way to it.
    CScheduleManagerAPI scheduler;
    scheduler.Stop();
    if (m_Splash.GetSafeHwnd()) m_Splash.WaitMinimumTime();
    DestroySplash();
    RunCDPTrayTool(1, nullptr);
    return TRUE;
  }
  // The main frame follows the splash: what it shows that needs no window
  // is made in the splash's time.
  if (g_pOEMInfo->QD_MAIN_WINDOW <= 0) PrepareMainFrame();
  if (m_Splash.GetSafeHwnd()) m_Splash.WaitMinimumTime();
  DestroySplash();
  if (RunBrandedMainWindow(g_pOEMInfo->QD_MAIN_WINDOW, this)) return TRUE;
  // Messages queued during start-up are delivered before the frame exists.
  {
    KStringArray noFields;
    CDirInfo warmUp(noFields);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return FALSE;
}

BOOL COVShellApp::RunBrandedMainWindow(int kind, CWinApp* app) {
  if (kind <= 0) return FALSE;
  if (kind == 3) {
    RunHtmlMainWindow();
    return TRUE;
  }
  CQdMainDlg dialog(kind == 2 ? CQdMainDlg::IDD_LARGE : CQdMainDlg::IDD);
  if (app) app->m_pMainWnd = &dialog;
  dialog.DoModal();
  if (app && app->m_pMainWnd == &dialog) app->m_pMainWnd = nullptr;
  return TRUE;
}

void COVShellApp::PrepareMainFrame() {
  ReserveHeapForFirstPaint();
  m_SetsReadAhead.MakeImages();
  if (m_RibbonImagesReadAhead.IsStarted()) CApplicationRibbonBar::CutImagesAhead(m_RibbonImagesReadAhead);
}

BOOL COVShellApp::CreateMainFrame() {
  m_pFrame = new CMainFrame;
  m_pFrame->SetSetsReadAhead(&m_SetsReadAhead);
  const KString title = g_pLangManager->GetMessage(1);
  if (!m_pFrame->Create(nullptr, title, WS_OVERLAPPEDWINDOW, CFrameWnd::rectDefault, nullptr, nullptr)) {
    delete m_pFrame;
    m_pFrame = nullptr;
    AfxMessageBox(_T("Can't create main window !!!"));
    return FALSE;
  }
  m_pFrame->SendMessage(WM_SETICON, kBigIcon, reinterpret_cast<LPARAM>(GetMainIcon()));
  m_pMainWnd = m_pFrame;
  return TRUE;
}

BOOL COVShellApp::RunModesWithFrame() {
  if (m_CommandLine.IsEmpty()) return FALSE;
  const CStartModeTable& table = CStartModeTable::GetDefault();
  CStartContext context;
  context.pLine = &m_CommandLine;
  context.pFrame = m_pFrame;
  CStartModeTable::Result result = table.Run(CStartModeTable::STAGE_FRAME, context);
  if (result == CStartModeTable::NOT_FOUND) {
    result = table.RunSetSwitch(context);
    if (result == CStartModeTable::NO_SET) {
      // Nobody watches a silent run: its outcome and the log say it all.
      if (IsSilentSetSwitch(m_CommandLine))
        RecordSilentRunOutcome(SILENT_RUN_SKIPPED);
      else
        ShowNotUnderstood(m_CommandLine, nullptr);
      result = CStartModeTable::DONE;
    }
  }
  if (result == CStartModeTable::NOT_FOUND) {
    // Nothing understood the line.
    WriteStartupLog(KString(_T("The command line is not understood: ")) + m_CommandLine.GetLine());
    ShowNotUnderstood(m_CommandLine, nullptr);
  }
  m_nExitCode = context.nExitCode ? context.nExitCode : GetSilentRunExitCode();
  return TRUE;
}

void COVShellApp::OnCloseRequest() {
  if (m_nCloseRequests-- != 1) return;
  DestroySplash();
  ShowMessage(IDS_ASKED_TO_CLOSE, MB_ICONINFORMATION);
  OpenHelpPage(nullptr, _T(""));
  m_bCloseRequest = TRUE;
  PostQuitMessage(0);
}

void COVShellApp::OnAppAbout() {
  const KString caption = g_pLangManager->GetMessage(IDS_ABOUT_TITLE);
  CPagesSheet sheet(caption);
  CAboutPage about;
  AddPageWithTitle(g_PageTitles, &sheet, &about, 2170);
  sheet.DoModal();
}

int COVShellApp::ExitInstance() {
  m_Channel.Stop();
  // What the start installed for the process goes with the program: a later
  // start in the same process (the tests start several) installs its own.
  g_pfnLangFilePreprocess = nullptr;
  CReserveSettingStorage::lpGetByID = nullptr;
  CThreadManager::lpCustomStartFunc = nullptr;
  CThreadManager::lpCustomEndFunc = nullptr;
  SetLocalPageViewer(nullptr);
  if (CMFCRibbonImagesReadAhead::Installed() == &m_RibbonImagesReadAhead) CMFCRibbonImagesReadAhead::Install(nullptr);
  if (m_pFrame) {
    // The frame's own close refuses while a set runs; at the end of the
    // program nothing runs any more.
    if (m_pFrame->GetSafeHwnd()) m_pFrame->CMDIFrameWndEx::DestroyWindow();
    if (m_pMainWnd == m_pFrame) m_pMainWnd = nullptr;
    delete m_pFrame;
    m_pFrame = nullptr;
  }
  if (g_pOEMInfo && g_pLangManager) {
    // Counts that were never read are not written: a start that ended
    // before reading them would empty the file.
    if (m_bAdviseCountsLoaded) g_AdviseCounts.Save(GetAdviseCountFileName());
    m_bAdviseCountsLoaded = FALSE;
    g_AdviseCounts.RemoveAll(TRUE);
    RemoveFile(GetSessionBackupLogFileName());
    FreeTapeUnitList();
    if (g_pAdviser) {
      delete g_pAdviser;
      g_pAdviser = nullptr;
    }
    delete g_pOEMInfo;
    g_pOEMInfo = nullptr;
    delete g_pLangManager;
    g_pLangManager = nullptr;
  }
  CReserveSettingStorage::lpGetByID = nullptr;
  CThreadManager::lpCustomStartFunc = nullptr;
  CThreadManager::lpCustomEndFunc = nullptr;
  // The temporary files that earlier starts could not delete go now (asking
  // for a temporary name did this, and left a new empty file each time).
  CProcessStarter::DeletePendingTempFiles();
  return m_nExitCode;
}
