#pragma once
// COVShellApp: the application object of OVShell. InitInstance decides, in
// one fixed order, which face this start shows: a single-purpose tool or
// set-up mode from the command line, a per-set action started by a shortcut
// or the scheduler, or the main frame. Before that it installs the engine's
// hooks (settings by number, thread start and end, the language-file
// pre-step), makes the branding record and the language manager, names the
// engine's databases (creating the user's data folder and registry key on a
// first start) and runs the start-up housekeeping. ExitInstance saves and
// frees what start-up made.
#include "gui/InstanceChannel.h"
#include "gui/SplashWnd.h"
#include "platform/ui/RibbonImagesReadAhead.h"
#include "platform/ui/WinApp.h"
#include "shell/CommandLine.h"
#include "shell/SetsReadAhead.h"
#include "util/KString.h"

class CAgentlessFileSystem;
class CMainFrame;

class COVShellApp : public CWinApp {
 public:
  COVShellApp();
  ~COVShellApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  // The line InitInstance works on; without one it takes the program's
  // arguments (m_argc, m_argv).
  void SetCommandLine(const CCommandLine& line) { m_CommandLine = line, m_bCommandLineSet = TRUE; }
  const CCommandLine& GetCommandLine() const { return m_CommandLine; }
  // How long the splash stays at least on an interactive start.
  void SetSplashMinimumTime(int ms) { m_nSplashMinimumMs = ms; }
  // Whether this process serves the other processes' messages.
  void SetInstanceChannelName(const TCHAR* name) { m_strChannelName = name ? name : _T(""); }

  // The registered message "QVRX" from another process of the user: the
  // first one says so, opens the manual and ends the program.
  void OnCloseRequest();
  BOOL IsCloseRequested() const { return m_bCloseRequest; }
  void OnAppAbout();

  // The exit code of the process (a silent run that failed sets it).
  int GetExitCode() const { return m_nExitCode; }
  CMainFrame* GetMainFrame() const { return m_pFrame; }
  CSplashWnd& GetSplash() { return m_Splash; }
  CInstanceChannel& GetInstanceChannel() { return m_Channel; }
  const CSetsReadAhead& GetSetsReadAhead() const { return m_SetsReadAhead; }
  const CMFCRibbonImagesReadAhead& GetRibbonImagesReadAhead() const { return m_RibbonImagesReadAhead; }

  // The engine's thread hooks: every engine worker thread gets a context
  // naming the main window, so message boxes from workers have an owner.
  static void* OnEngineThreadStart();
  static void OnEngineThreadEnd(void* context);

  BOOL LoadLanguage();
  BOOL LoadLanguageFile(const TCHAR* fileName);
  // The loaded language's pictures of the short and the long date, for a
  // desktop whose locale names no nation (part of loading the language).
  static void UseLanguageDateForms();
  const MessageMap* GetMessageMap() const override;

  // The main window the branding chooses instead of the frame (`kind` is
  // its QD_MAIN_WINDOW): 3 the service's pages, any other above 0 the
  // simplified window (2 with the larger web panes). It runs modally as the
  // application's main window; TRUE when one was chosen, after which the
  // program ends.
  static BOOL RunBrandedMainWindow(int kind, CWinApp* app);

 private:
  BOOL InitApplicationState();
  // The start modes; TRUE when one of them ended start-up.
  BOOL RunModesBeforeFrame(BOOL* result);
  // What the main frame takes from the read-aheads that only the GUI thread
  // may make (pictures), made while the splash shows.
  void PrepareMainFrame();
  BOOL CreateMainFrame();
  // The frame's modes and the per-set switches; a silent run alone runs
  // here without a frame (m_pFrame is null then).
  BOOL RunModesWithFrame();
  void DestroySplash();

  CSplashWnd m_Splash;
  BOOL m_bCloseRequest = FALSE;
  int m_nCloseRequests = 1;
  CCommandLine m_CommandLine;
  BOOL m_bCommandLineSet = FALSE;
  int m_nSplashMinimumMs = 2000;
  KString m_strChannelName = kOVShellPipeName;
  CInstanceChannel m_Channel;
  CMainFrame* m_pFrame = nullptr;
  // The sets of an interactive start, read while the splash shows; the
  // frame's first reload takes them and keeps no pointer to this after it.
  CSetsReadAhead m_SetsReadAhead;
  CMFCRibbonImagesReadAhead m_RibbonImagesReadAhead;
  BOOL m_bAdviseCountsLoaded = FALSE;
  int m_nExitCode = 0;
};

// The agentless computers of "agentless.dat" in the user's data folder,
// each with its log file, added to `fileSystem`; the file system is
// plugged into the file layer when it then holds a computer.
void LoadAgentlessComputers(CAgentlessFileSystem& fileSystem);
// The log file of an agentless computer: "agentless.logs/<name>.txt" in
// the user's data folder, every full stop of the name an underscore.
KString GetAgentlessLogFileName(const TCHAR* computerName);
