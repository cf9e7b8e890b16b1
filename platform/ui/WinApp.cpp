/*
 * Keeps the single registered application object and drives it from start to exit. Constructing a
 * CWinApp stores it in g_app, so the object must exist before AfxWinMain runs; without one
 * AfxWinMain returns 1. AfxWinMain creates the QApplication, fills in the arguments and calls
 * InitInstance, then goes on to Run, or straight to ExitInstance if InitInstance returns FALSE.
 */
#include "platform/ui/WinApp.h"

#include <QApplication>

#include "platform/ui/Core.h"
#include "platform/ui/Resources.h"

namespace {
CWinApp* g_app = nullptr;
}

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) { g_app = this; }
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
BOOL CWinApp::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWinApp::OnIdle(LONG) { return FALSE; }

int CWinApp::Run() {
  int code = 0;
  // A quit requested during InitInstance must be caught here, because QApplication::exit has no
  // effect on a loop that has not started yet.
  if (ui::detail::QuitRequested(&code)) return ExitInstance();
  QApplication::exec();
  ui::detail::QuitRequested(&code);
  int exit = ExitInstance();
  // A nonzero result from ExitInstance wins over the code given to PostQuitMessage.
  return exit ? exit : code;
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
LPCTSTR AfxGetAppName() { return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : u"Ovindo"; }

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  CWnd* main = AfxGetMainWnd();
  return MessageBoxW(main ? main->m_hWnd : nullptr, text, AfxGetAppName(), type);
}

int AfxMessageBox(UINT textId, UINT type, UINT) {
  std::u16string text;
  ui::FindResourceString(textId, &text);
  return AfxMessageBox(text.c_str(), type);
}

int AfxWinMain(int argc, char** argv) {
  // QApplication keeps a reference to the argument count, so the variable must outlive this
  // function.
  static int s_argc = argc;
  new QApplication(s_argc, argv);
  ui::EnsureApplication();
  CWinApp* app = AfxGetApp();
  if (!app) return 1;
  app->m_argc = argc;
  app->m_argv = argv;
  if (!app->InitInstance()) return app->ExitInstance();
  return app->Run();
}
