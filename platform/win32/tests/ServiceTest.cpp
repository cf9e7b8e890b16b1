/*
 * Runs the Win32 service calls against real processes on Linux. The ServiceTest fixture points
 * OVINDO_HOME at a temporary folder and opens a manager there, which keeps a test's records apart
 * from the machine's own. Tests wrap the helper program ov_test_service in a service, start it,
 * watch its state and stop it, and read GetLastError directly after a call that must fail. A state
 * change may take a while, so WaitForState has to confirm it before the next step relies on it.
 * Two plain tests at the end cover a remote manager and a dispatcher called outside a service.
 */
#include "platform/win32/Service.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace {

// Follows the link to the running test binary, so the helper programs beside it are found whatever
// the working directory is.
std::string ProgramFolder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

// A file that is missing gives an empty string, so a comparison with the expected text fails
// instead of ending the test program.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Services and their control sockets under a private OVINDO_HOME.
class ServiceTest : public ::testing::Test {
 protected:
  // OVINDO_HOME must be set before the manager is opened. If one of the assertions here fails,
  // gtest skips the test body but still runs TearDown, which therefore checks `manager` for null.
  void SetUp() override {
    folder = temp.Native();
    const char* old = getenv("OVINDO_HOME");
    // Kept apart from the value, because a variable that was unset has to be unset again and not
    // become an empty one.
    hadHome = old != nullptr;
    if (old) oldHome = old;
    setenv("OVINDO_HOME", folder.c_str(), 1);
    program = ProgramFolder() + "/ov_test_service";
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    if (manager) CloseServiceHandle(manager);
    if (hadHome) {
      setenv("OVINDO_HOME", oldHome.c_str(), 1);
    } else {
      unsetenv("OVINDO_HOME");
    }
  }

  // Records a service with manual start. The caller owns the handle and closes it; on failure the
  // result is null and GetLastError still holds the reason, as several tests check.
  SC_HANDLE Create(const char16_t* name, const std::string& imagePath) {
    std::u16string path = Utf8ToUtf16(imagePath);
    return CreateServiceW(manager, name, nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path.c_str(), nullptr, nullptr, nullptr, nullptr,
                          nullptr);
  }

  // Looks at the state until it is `wanted`, at most ten seconds.
  DWORD WaitForState(SC_HANDLE service, DWORD wanted) {
    SERVICE_STATUS status{};
    // 400 looks with 25 ms between them make the ten seconds. When they run out, the last state
    // seen is returned, so the failed check prints it. 0 stands for a failed query, since no Win32
    // service state has that value.
    for (int i = 0; i < 400; ++i) {
      if (!QueryServiceStatus(service, &status)) return 0;
      if (status.dwCurrentState == wanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return status.dwCurrentState;
  }

  ov::test::TempFolder temp;
  std::string folder, oldHome, program;
  bool hadHome = false;
  SC_HANDLE manager = nullptr;
};

TEST_F(ServiceTest, LifeCycleOfARealServiceProcess) {
  // The quotes keep the program's path in one piece if its folder contains blanks.
  SC_HANDLE service = Create(u"OvLife", "\"" + program + "\"");
  ASSERT_NE(service, nullptr) << GetLastError();
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);

  std::u16string file = Utf8ToUtf16(folder + "/args.txt");
  // The first argument tells the helper which file to write, the second merely has to arrive. The
  // expected file holds the service name as argument zero, then these two, one to a line.
  LPCWSTR arguments[] = {file.c_str(), u"second"};
  ASSERT_TRUE(StartServiceW(service, 2, arguments)) << GetLastError();
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING), SERVICE_RUNNING);
  // Reading without a further wait relies on the helper having written the file before it reports
  // that it runs.
  EXPECT_EQ(ReadFile(folder + "/args.txt"), "OvLife\n" + folder + "/args.txt\nsecond\n");
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  // Deleting a running service marks it; it goes once it has stopped.
  ASSERT_TRUE(DeleteService(service));
  // While the marked service still runs, its name stays taken and cannot be given to a new record.
  EXPECT_EQ(Create(u"OvLife", program), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  // Both answers are right: the process may still be ending, or may have ended before the status
  // was filled in.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING || status.dwCurrentState == SERVICE_STOPPED);
  // The second stop below must meet a stopped service; sent earlier, it could fail with another
  // error or even succeed.
  EXPECT_EQ(WaitForState(service, SERVICE_STOPPED), SERVICE_STOPPED);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
  // Under the Win32 rules a deleted service lasts until its last handle is closed, so the handle
  // goes before the name is looked up.
  CloseServiceHandle(service);
  EXPECT_EQ(OpenServiceW(manager, u"OvLife", SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

TEST_F(ServiceTest, RecordsAreKeptAndListed) {
  SC_HANDLE service = Create(u"OvRecord", program + " fixed");
  ASSERT_NE(service, nullptr);
  // Service names are compared without regard to case, so this one collides with OvRecord.
  EXPECT_EQ(Create(u"ovrecord", program), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_EXISTS);

  DWORD needed = 0;
  // Asking with no buffer fails but stores the size in bytes, which the second call then gets as
  // its buffer.
  EXPECT_FALSE(QueryServiceConfigW(service, nullptr, 0, &needed));
  std::vector<char> buffer(needed);
  // The strings of the record lie in the same buffer behind the structure, so `buffer` must
  // outlive the use of `config`.
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  ASSERT_TRUE(QueryServiceConfigW(service, config, needed, &needed));
  EXPECT_EQ(Utf16ToUtf8(config->lpBinaryPathName), program + " fixed");
  EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
  EXPECT_EQ(Utf16ToUtf8(config->lpServiceStartName), "LocalSystem");

  // SERVICE_NO_CHANGE and the null pointers leave their fields as recorded; just the start type
  // and the display name change.
  ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, u"Shown name"));
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);

  std::vector<char> list(4096);
  auto* records = reinterpret_cast<ENUM_SERVICE_STATUSW*>(list.data());
  DWORD returned = 0, resume = 0;
  ASSERT_TRUE(EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, records,
                                  static_cast<DWORD>(list.size()), &needed, &returned, &resume));
  // One record and no more, because the private OVINDO_HOME holds no services but this test's.
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(Utf16ToUtf8(records[0].lpServiceName), "OvRecord");
  EXPECT_EQ(Utf16ToUtf8(records[0].lpDisplayName), "Shown name");
  EXPECT_EQ(records[0].ServiceStatus.dwCurrentState, SERVICE_STOPPED);
  // Eight bytes cannot hold even one record, so the call fails and reports in `needed` how many
  // bytes are wanted.
  EXPECT_FALSE(EnumServicesStatusW(manager, SERVICE_WIN32, SERVICE_STATE_ALL, records, 8, &needed, &returned, &resume));
  EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
  EXPECT_GT(needed, 8u);

  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  EXPECT_EQ(OpenServiceW(manager, u"OvRecord", SERVICE_QUERY_STATUS), nullptr);
}

TEST_F(ServiceTest, ProgramsThatAreNoServicesFailToStart) {
  struct Row {
    const char* name;
    std::string imagePath;
    DWORD error;
  } rows[] = {
      {"ends at once", "/bin/true", ERROR_SERVICE_REQUEST_TIMEOUT},
      {"missing program", folder + "/missing", ERROR_FILE_NOT_FOUND},
      {"relative path", "ov_test_service", ERROR_FILE_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one name, so creating the next service also shows that the previous one was
    // really deleted.
    SC_HANDLE service = Create(u"OvBroken", row.imagePath);
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), row.error);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // A failed start must leave the record stopped and not stuck in a pending state, or it could
    // not be started again.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    ASSERT_TRUE(DeleteService(service));
    CloseServiceHandle(service);
  }
}

// What the system's start runs (ovservices, as the systemd unit does):
// the services recorded as automatic start, the others stay as they are,
// and one that cannot start is named and makes the exit code say so.
TEST_F(ServiceTest, ServicesRecordedAsAutomaticStartWithTheSystem) {
  const struct {
    const char16_t* Name;
    std::string ImagePath;
    DWORD StartType;
    DWORD State;  // after the start
  } rows[] = {
      {u"OvAuto", "\"" + program + "\"", SERVICE_AUTO_START, SERVICE_RUNNING},
      {u"OvByHand", "\"" + program + "\"", SERVICE_DEMAND_START, SERVICE_STOPPED},
      {u"OvOff", "\"" + program + "\"", SERVICE_DISABLED, SERVICE_STOPPED},
      {u"OvAutoGone", folder + "/missing", SERVICE_AUTO_START, SERVICE_STOPPED},
  };
  std::vector<SC_HANDLE> services;
  for (const auto& row : rows) {
    services.push_back(Create(row.Name, row.ImagePath));
    ASSERT_NE(services.back(), nullptr) << GetLastError();
    // Create records manual start for all rows, so the row's own start type is written afterwards.
    ASSERT_TRUE(ChangeServiceConfigW(services.back(), SERVICE_NO_CHANGE, row.StartType, SERVICE_NO_CHANGE, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  }
  const std::string output = folder + "/started.txt";
  // The command goes through the shell, hence the single quotes. 2>&1 stands after the redirection
  // so that error messages land in the same file.
  const std::string command = "'" + ProgramFolder() + "/ovservices' --start-automatic > '" + output + "' 2>&1";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // The second start finds the automatic one running, which is no failure.
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // OvAutoGone cannot start in either run, so the exit code is 1 both times, although OvAuto
    // runs.
    EXPECT_EQ(WEXITSTATUS(status), 1) << ReadFile(output);
    const std::string said = ReadFile(output);
    EXPECT_NE(said.find("OvAuto: runs\n"), std::string::npos) << said;
    EXPECT_NE(said.find("OvAutoGone: not started: "), std::string::npos) << said;
    EXPECT_EQ(said.find("OvByHand"), std::string::npos) << said;
    EXPECT_EQ(said.find("OvOff"), std::string::npos) << said;
    // `services` was filled in the order of `rows`, so one index serves both.
    for (size_t i = 0; i < services.size(); ++i) {
      SCOPED_TRACE(Utf16ToUtf8(rows[i].Name));
      EXPECT_EQ(WaitForState(services[i], rows[i].State), rows[i].State);
    }
  }
  SERVICE_STATUS status{};
  // OvAuto is the one row with a process running. It is stopped first, since deleting it while it
  // runs would just mark it and leave the process behind.
  ASSERT_TRUE(ControlService(services[0], SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(WaitForState(services[0], SERVICE_STOPPED), SERVICE_STOPPED);
  for (SC_HANDLE service : services) {
    DeleteService(service);
    CloseServiceHandle(service);
  }
}

// A name whose control socket would not fit a socket's address (a long
// name, blanks, a long home) is served all the same.
TEST_F(ServiceTest, ALongNameWithBlanksIsServedToo) {
  // 53 characters and 60 more make 113, already beyond the 108 bytes a Unix socket address has for
  // its path on Linux, before any folder is put in front.
  const std::u16string name = u"Ovindo network client of a computer with a long name " + std::u16string(60, u'x');
  SC_HANDLE service = Create(name.c_str(), "\"" + program + "\"");
  ASSERT_NE(service, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  EXPECT_EQ(WaitForState(service, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS status{};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(WaitForState(service, SERVICE_STOPPED), SERVICE_STOPPED);
  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
}

TEST(ServiceManagerRemote, OtherComputersCannotBeReached) {
  EXPECT_EQ(OpenSCManagerW(u"\\\\far-away-host", nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), RPC_S_SERVER_UNAVAILABLE);
  // A single dot names this computer, so the call must be treated as local and not as an attempt
  // to reach another host.
  SC_HANDLE local = OpenSCManagerW(u".", nullptr, SC_MANAGER_CONNECT);
  EXPECT_NE(local, nullptr);
  CloseServiceHandle(local);
}

TEST(ServiceDispatcherOutsideAService, FailsAtOnce) {
  static char16_t name[] = u"x";
  // The entry with two null pointers ends the table; the dispatcher finds the length of the table
  // by it.
  const SERVICE_TABLE_ENTRYW table[] = {{name, [](DWORD, LPWSTR*) {}}, {nullptr, nullptr}};
  // The test program was not started by the service manager, so there is nothing to connect to,
  // and the call must return instead of waiting.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  EXPECT_EQ(RegisterServiceCtrlHandlerW(u"x", [](DWORD) {}), nullptr);
}

}  // namespace
