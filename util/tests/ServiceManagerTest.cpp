/*
 * Takes a real service program through its life with the service manager class: install, start,
 * query, stop and remove. The fixture first points OVINDO_HOME at a temporary folder and copies
 * the program there, and the managers are opened only after that. After a start the tests poll
 * until the service reports that it runs, because the stop that follows is meant for a running
 * service. Other tests cover a stop that takes too long, a program that does not exist and
 * managers that cannot be reached.
 */
#include "util/ServiceManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

using nettest::Text;
using nettest::Utf8;

namespace {

// The test service, copied to a folder whose name holds a blank, under a
// private OVINDO_HOME (registry and control sockets).
class ServiceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("OVINDO_HOME");
    // An unset variable and an empty one are different states to restore, so the flag is kept
    // beside the text. The text is copied because the pointer from getenv may not survive the
    // setenv below.
    hadHome = old != nullptr;
    if (old) oldHome = old;
    setenv("OVINDO_HOME", home.Native().c_str(), 1);
    // The link names the running test program; the service program is expected in the same folder.
    std::filesystem::path original = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "ov_test_service";
    ASSERT_TRUE(std::filesystem::exists(original));
    // The blank makes quoting matter: unquoted, the program's path would break apart in the
    // service's command line.
    std::filesystem::create_directory(home.Native("with blank"));
    program = home.Native("with blank/ov_test_service");
    std::filesystem::copy_file(original, program);
  }
  void TearDown() override {
    if (hadHome) {
      setenv("OVINDO_HOME", oldHome.c_str(), 1);
    } else {
      unsetenv("OVINDO_HOME");
    }
  }

  bool WaitRunning(CServiceManager& manager, const TCHAR* name) {
    // 400 rounds of 25 ms give the service about ten seconds. Each round opens a fresh handle and
    // closes it before judging the state, so no path out of the loop leaves one open.
    for (int i = 0; i < 400; ++i) {
      SC_HANDLE service = manager.OpenServiceW(name, SERVICE_QUERY_STATUS);
      SERVICE_STATUS status{};
      bool ok = service && QueryServiceStatus(service, &status);
      if (service) CloseServiceHandle(service);
      if (ok && status.dwCurrentState == SERVICE_RUNNING) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  ov::test::TempFolder home;
  std::string oldHome, program;
  bool hadHome = false;
};

TEST_F(ServiceManagerTest, InstallStartStopAndRemove) {
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  ASSERT_TRUE(manager.IsOpen());
  const TCHAR* name = _T("OvAgentTest");
  EXPECT_FALSE(manager.IsServiceInstalled(name));
  ASSERT_TRUE(manager.InstallDriver(name, Text(program), _T(""), SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS,
                                    nullptr, nullptr))
      << GetLastError();
  EXPECT_TRUE(manager.IsServiceInstalled(name));

  // Installing again succeeds and leaves the record as it was.
  ASSERT_TRUE(manager.InstallDriver(name, Text(program), _T("changed"), SERVICE_AUTO_START,
                                    SERVICE_WIN32_OWN_PROCESS, nullptr, nullptr));
  SC_HANDLE service = manager.OpenServiceW(name, SERVICE_QUERY_CONFIG);
  ASSERT_NE(service, nullptr);
  // The strings that the structure points to are stored behind it in the same buffer, so the
  // buffer must be larger than the structure and outlive its use.
  std::vector<char> buffer(8192);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed));
  // The path is stored in quotes because of its blank, followed by a separating blank even though
  // the arguments are empty. The text passed by the second install must not appear.
  EXPECT_EQ(Utf16ToUtf8(config->lpBinaryPathName), "\"" + program + "\" ");
  // The second call asked for SERVICE_AUTO_START; the first call's choice has to stand.
  EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
  CloseServiceHandle(service);

  KString file = Text(home.Native("args.txt"));
  // The array holds a pointer into file, which therefore has to stay alive and unchanged until
  // StartService returns.
  const TCHAR* arguments[] = {file};
  ASSERT_TRUE(manager.StartService(name, 1, arguments)) << GetLastError();
  ASSERT_TRUE(WaitRunning(manager, name));
  EXPECT_TRUE(manager.IsServiceRunning(name));
  EXPECT_TRUE(manager.StartService(name, 0, nullptr));  // runs already

  ASSERT_TRUE(manager.StopService(name));
  EXPECT_FALSE(manager.IsServiceRunning(name));
  ASSERT_TRUE(manager.RemoveDriver(name));
  EXPECT_FALSE(manager.IsServiceInstalled(name));
  // The record is gone by now, so a second removal has to report failure.
  EXPECT_FALSE(manager.RemoveDriver(name));
}

TEST_F(ServiceManagerTest, StopGivesUpAfterItsTimeOut) {
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  const TCHAR* name = _T("OvStubborn");
  ASSERT_TRUE(manager.InstallDriver(name, Text(program), nullptr, SERVICE_DEMAND_START, SERVICE_WIN32_OWN_PROCESS,
                                    nullptr, nullptr));
  KString file = Text(home.Native("stubborn.txt"));
  // The second argument sets this start apart from the one in the test above: the service now
  // outlasts a stop that waits 300 ms, but ends within the 20 seconds given later.
  const TCHAR* arguments[] = {file, _T("stubborn")};
  ASSERT_TRUE(manager.StartService(name, 2, arguments));
  ASSERT_TRUE(WaitRunning(manager, name));
  EXPECT_FALSE(manager.StopService(name, 300));
  // Read straight after the failed stop, before another call can change the last error.
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  // A second stop waits for the one under way; then the record goes at once.
  EXPECT_TRUE(manager.StopService(name, 20000));
  // Stopping leaves the record in place, so the service can still be opened and asked for its
  // state.
  SC_HANDLE service = manager.OpenServiceW(name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  CloseServiceHandle(service);
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
  EXPECT_TRUE(manager.RemoveDriver(name));
  EXPECT_FALSE(manager.IsServiceInstalled(name));
}

TEST_F(ServiceManagerTest, MissingProgramAndRemoteManagers) {
  CServiceManager manager(SC_MANAGER_ALL_ACCESS);
  // The program's path is checked at installation: the call fails and no record is made, rather
  // than the first start failing later.
  EXPECT_FALSE(manager.InstallDriver(_T("OvMissing"), Text(home.Native("nothing")), nullptr, SERVICE_DEMAND_START,
                                     SERVICE_WIN32_OWN_PROCESS, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(manager.IsServiceInstalled(_T("OvMissing")));

  // Starts at -1 so that the 0 expected below proves that the call wrote to it.
  int error = -1;
  EXPECT_EQ(ConnectServiceManager(_T("\\\\backup-server"), _T("admin"), _T("secret"), SC_MANAGER_CONNECT, 0, &error),
            nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  EXPECT_EQ(error, 0);
  // The cast selects the constructor that takes a handle. Around a null handle the manager reports
  // that it is not open and answers queries with false.
  CServiceManager remote(static_cast<SC_HANDLE>(nullptr));
  EXPECT_FALSE(remote.IsOpen());
  EXPECT_FALSE(remote.IsServiceInstalled(_T("OvMissing")));
}

}  // namespace
