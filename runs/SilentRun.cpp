#include "runs/SilentRun.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/agentclient/DesktopSecretStore.h"

namespace {

// The outcome of every run of the process folds into one value: the highest
// severity seen. Severity 0 = nothing bad.
std::atomic<int>& WorstSeverity() {
  static std::atomic<int> worst{0};
  return worst;
}

int SeverityOf(int outcome) {
  switch (outcome) {
    case SILENT_RUN_FAILED: return 3;
    case SILENT_RUN_SKIPPED: return 2;
    case SILENT_RUN_CANCELED: return 1;
    default: return 0;
  }
}

bool IsSet(const char* name) {
  const char* value = getenv(name);
  return value && *value;
}

// A runtime folder serves when it is a folder (not a link to one) of this
// user that nobody else can enter.
bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
         (st.st_mode & 077) == 0 && access(path.c_str(), W_OK | X_OK) == 0;
}

// A folder made with mkdtemp for this process alone, removed at exit.
std::string& MadeRuntimeFolder() {
  static std::string folder;
  return folder;
}

void RemoveMadeRuntimeFolder() {
  std::error_code ignored;
  if (!MadeRuntimeFolder().empty()) std::filesystem::remove_all(MadeRuntimeFolder(), ignored);
}

}  // namespace

BOOL IsUnattendedCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc && argv && argv[i]; ++i)
    // The silent runs, and the network client, which runs as a service or a
    // task at start-up and shows only an icon where there is a display.
    for (const char* name : {"/GS:", "/GSF:", "/GSI:", "/START_NETWORK_CLIENT:"})
      if (strncasecmp(argv[i], name, strlen(name)) == 0) return TRUE;
  return FALSE;
}

void PrepareUnattendedEnvironment() {
  if (!IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !IsSet("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Cron names no session bus: the keys that the desktop's secret store
  // keeps (the agentless computers' passwords) are reached through the bus
  // of the user's login session while one is open.
  if (!IsSet("DBUS_SESSION_BUS_ADDRESS")) {
    const std::string bus = CDesktopSecretStore::FindUserSessionBus();
    if (!bus.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  }
  const char* given = getenv("XDG_RUNTIME_DIR");
  if (given && *given && IsPrivateFolder(given)) return;
  // One folder per user, so that the runs of one user share it; one of
  // this process alone when that name is taken by something else.
  const std::string tmp = std::filesystem::temp_directory_path().string();
  const std::string shared = tmp + "/ovindo-runtime-" + std::to_string(getuid());
  mkdir(shared.c_str(), 0700);  // an existing one is checked below
  if (IsPrivateFolder(shared)) {
    setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
    return;
  }
  std::string pattern = tmp + "/ovindo-runtime-XXXXXX";
  if (mkdtemp(pattern.data())) {  // mode 0700
    MadeRuntimeFolder() = pattern;
    atexit(&RemoveMadeRuntimeFolder);
    setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
  }
}

BOOL IsDisplayAvailable() { return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"); }

void RecordSilentRunOutcome(int outcome) {
  const int severity = SeverityOf(outcome);
  int seen = WorstSeverity().load();
  while (severity > seen && !WorstSeverity().compare_exchange_weak(seen, severity)) {
  }
}

int GetSilentRunExitCode() {
  switch (WorstSeverity().load()) {
    case 3: return SILENT_RUN_FAILED;
    case 2: return SILENT_RUN_SKIPPED;
    case 1: return SILENT_RUN_CANCELED;
    default: return 0;
  }
}

void ResetSilentRunOutcomes() { WorstSeverity() = 0; }
