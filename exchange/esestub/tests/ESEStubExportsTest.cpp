// esestub as a caller binds it: loaded by file name, called by export name,
// unloaded again.

#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "exchange/ESEBackupTypes.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/tests/ScriptedHost.h"
#include "platform/win32/CodePage.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace {

std::string ProgramFolder() { return Utf16ToUtf8(std::u16string_view(GetProgramFolder().operator const WCHAR*())); }

// The running esehost processes this process started.
std::vector<pid_t> HostChildren() {
  std::vector<pid_t> hosts;
  DIR* proc = opendir("/proc");
  if (!proc) return hosts;
  while (dirent* entry = readdir(proc)) {
    pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    // A process may end while it is read (other tests run beside this
    // one): its file then fails to read, and it is no host of ours.
    std::string stat;
    if (FILE* file = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r")) {
      char buffer[1024];
      const size_t got = fread(buffer, 1, sizeof buffer, file);
      stat.assign(buffer, got);
      fclose(file);
    }
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
    char state = stat[close + 2];
    pid_t parent = static_cast<pid_t>(atoi(stat.c_str() + close + 4));
    if (stat.substr(open + 1, close - open - 1) == "esehost" && parent == getpid() && state != 'Z')
      hosts.push_back(pid);
  }
  closedir(proc);
  return hosts;
}

bool BrokenPipeSignalIsDefault() {
  struct sigaction current {};
  return sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
}

class ESEStubExportsTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &savedSignal_);
  }
  void TearDown() override {
    sigaction(SIGPIPE, &savedSignal_, nullptr);
    ov::test::TestHome::TearDown();
  }
  struct sigaction savedSignal_ {};
};

// The caller's thread keeps using the library's code and objects after the
// call, as a backup program does: unloading must still close the
// connection, so that the esehost it started ends. Neither loading nor
// using the library changes how the program handles SIGPIPE.
TEST_F(ESEStubExportsTest, UnloadingTheLibraryEndsItsEsehost) {
  const std::string bin = ProgramFolder();
  SetBridgeSetting("64bitApiDll", bin + "esebcli2.so");
  const std::string path = bin + "esestub.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto nodes = reinterpret_cast<PFN_HrESEBackupRestoreGetNodes>(dlsym(library, "HrESEBackupRestoreGetNodes"));
  ASSERT_NE(nullptr, nodes);
  char16_t computer[] = u"";
  ESE_NODE* tree = nullptr;
  ESE_RESULT rc = nodes(computer, &tree);
  // The simulated server has no root here: its own error, from esehost.
  for (DWORD bridgeError : {REMOTE_STATUS_NO_SERVER_FILE, REMOTE_STATUS_NO_PIPE, REMOTE_STATUS_NOT_STARTED,
                            REMOTE_STATUS_READ_FAILED, REMOTE_STATUS_WRITE_FAILED})
    EXPECT_NE(static_cast<ESE_RESULT>(bridgeError), rc);
  EXPECT_TRUE(BrokenPipeSignalIsDefault());

  std::vector<pid_t> hosts = HostChildren();
  ASSERT_EQ(1u, hosts.size());
  int host = static_cast<int>(syscall(SYS_pidfd_open, hosts[0], 0));
  ASSERT_GE(host, 0);
  ASSERT_EQ(0, dlclose(library));
  EXPECT_EQ(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) << "unloaded";
  pollfd ended{host, POLLIN, 0};
  EXPECT_EQ(1, poll(&ended, 1, 30000)) << "esehost ended";
  close(host);
}

// The bridge and the simulated client export every function of the
// interface's one list, by the name a caller binds.
TEST_F(ESEStubExportsTest, LibrariesExportEveryFunctionOfTheInterface) {
  static const char* const kNames[] = {
#define ESE_NAME(Result, Name, Params, Args) #Name,
      ESE_FUNCTIONS(ESE_NAME)
#undef ESE_NAME
  };
  for (const char* file : {"esestub.so", "esebcli2.so"}) {
    SCOPED_TRACE(file);
    const std::string path = ProgramFolder() + file;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, library) << dlerror();
    for (const char* name : kNames) EXPECT_NE(nullptr, dlsym(library, name)) << name;
    EXPECT_EQ(0, dlclose(library));
  }
}

// The functions the bridge answers itself, without esehost, give a caller
// that binds them by name the results it relies on.
TEST_F(ESEStubExportsTest, FunctionsAnsweredLocallyGiveTheirResultsThroughTheExports) {
  const std::string path = ProgramFolder() + "esestub.so";
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto bind = [library](const char* name) { return dlsym(library, name); };
  DWORD count = 7;
  ESE_REGISTERED* registered = reinterpret_cast<ESE_REGISTERED*>(&count);
  void* environment = &count;
  const struct {
    const char* name;
    std::function<ESE_RESULT(void*)> call;
    ESE_RESULT result;
  } rows[] = {
      {"HrESEBackupGetDependencyInfo",
       [](void* f) { return reinterpret_cast<PFN_HrESEBackupGetDependencyInfo>(f)(nullptr, nullptr, nullptr, nullptr); }, 1},
      {"HrESEBackupRestoreGetRegistered",
       [&](void* f) {
         return reinterpret_cast<PFN_HrESEBackupRestoreGetRegistered>(f)(nullptr, nullptr, 0, &count, &registered);
       },
       1},
      {"HrESERestoreGetEnvironment",
       [&](void* f) { return reinterpret_cast<PFN_HrESERestoreGetEnvironment>(f)(nullptr, &environment); }, 1},
      {"HrESERestoreLoadEnvironment",
       [&](void* f) { return reinterpret_cast<PFN_HrESERestoreLoadEnvironment>(f)(nullptr, nullptr, &environment); }, 1},
      {"ESERestoreFreeEnvironment",
       [](void* f) { return reinterpret_cast<PFN_ESERestoreFreeEnvironment>(f)(nullptr); }, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    void* function = bind(row.name);
    ASSERT_NE(nullptr, function);
    EXPECT_EQ(row.result, row.call(function));
  }
  // The registered list is given as none.
  EXPECT_EQ(nullptr, registered);
  EXPECT_EQ(0, dlclose(library));
}

}  // namespace
