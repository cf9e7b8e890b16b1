/*
 * Picks the agent's mode from the first argument and turns its result into the exit code. The
 * server object is built before the command line is read; it holds g_agentlessSettings by
 * reference, so values filled in later still reach it. Console mode parses the arguments, starts
 * the server and then blocks until the server has stopped.
 */
#include "agentless/AgentlessMain.h"

#include <clocale>
#include <cstdio>

#include "agentless/AgentlessNetworkServer.h"
#include "agentless/AgentlessSettings.h"
#include "util/CharSet.h"
#include "util/NetworkSocket.h"
#include "util/PathUtil.h"
#include "util/ServiceManager.h"
#include "util/SystemUtil.h"

namespace {

void Print(const KString& text) {
  CImmutableANSIString bytes(static_cast<const TCHAR*>(text));
  fwrite(bytes.GetData(), 1, static_cast<size_t>(bytes.GetLength()), stdout);
  // Flushed so that the text shows before RunConsole blocks in WaitForIdle, even when stdout is a
  // pipe or a file.
  fflush(stdout);
}

int Install(const TCHAR* name, const TCHAR* account, const TCHAR* password) {
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  // A service already installed under this name is removed first, so that /INSTALL can be
  // repeated.
  if (manager.IsOpen() && manager.IsServiceInstalled(name)) manager.RemoveDriver(name);
  if (manager.IsOpen() && manager.InstallDriver(name, GetCurrentModuleFileName(), _T(""), SERVICE_DEMAND_START,
                                                SERVICE_WIN32_OWN_PROCESS, account, password))
    return 0;
  // Read before the text is built, as later calls may overwrite the last error.
  DWORD error = GetLastError();
  KString text;
  text.Format(_T("Cannot install the service %s: %s (%u)\n"), name,
              static_cast<const TCHAR*>(GetSystemErrorText(error)), error);
  Print(text);
  return 1;
}

int RunConsole(CAgentlessNetworkServer& server, int argc, const TCHAR* const* argv) {
  if (!ParseAgentArguments(argc, argv, g_agentlessSettings)) {
    KString program = GetCurrentModuleFileName();
    KString text;
    text.Format(_T("Usage: %s /APP ssl_flags computer_name port idle_timeout\n"), GetShortFileName(program));
    Print(text);
    return 1;
  }
  if (!server.Start()) {
    Print(KString(_T("Cannot start network server. Check the command line\n")));
    return 1;
  }
  Print(KString(_T("Server was started. Waiting for income connections...\n")));
  server.WaitForIdle(g_agentlessSettings.nIdleTimeout);
  return 0;
}

}  // namespace

int AgentlessMain(int argc, const TCHAR* const* argv) {
  CAgentlessNetworkServer server(g_agentlessSettings);
  setlocale(LC_ALL, "");
  InitNetworkLibrary(nullptr);
  SetCurrentDirectoryToProgram();
  g_agentlessSettings.strVersion = _T("V3.00");
  g_agentlessSettings.strAccountName = GetUserNameW();

  int count = argc - 1;
  // The count must match exactly: /INSTALL or /CRYPT with another number of arguments falls
  // through to service mode.
  if (count == 4 && KString(argv[1]) == _T("/INSTALL")) return Install(argv[2], argv[3], argv[4]);
  if (count == 4 && KString(argv[1]) == _T("/CRYPT")) return EncryptFileWithKey(argv[3], argv[4], argv[2]) ? 0 : 1;
  if (count >= 1 && KString(argv[1]) == _T("/APP")) return RunConsole(server, argc, argv);
  return server.RunService() ? 0 : 1;
}
