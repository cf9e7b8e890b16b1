// A silent full run ("/GSF:<set>") of OVShell started as a process, as cron
// starts it (no display, no runtime folder), in a private OVINDO_HOME with
// the set saved there, against CDirInfo::RunBackup of the same set called
// in this process. Both back up the same tree to an emptied storage in
// every iteration, in turns; the difference is what the program's own
// start and end cost. The tree (1 GiB of 1 MiB text files; OV_BENCH_SILENT_MIB
// sets another size), and a tree of 1 MiB beside it, are written before
// anything is timed.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "runs/SilentRun.h"
#include "testing/TempFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kFileSize = size_t(1) << 20;

// The argument's size, or with 0 the large tree's.
int TreeMiB(const benchmark::State& state) {
  if (state.range(0) > 0) return static_cast<int>(state.range(0));
  const char* size = std::getenv("OV_BENCH_SILENT_MIB");
  const int mib = size ? std::atoi(size) : 0;
  return mib > 0 ? mib : 1024;
}

// This process's environment without a display or a runtime folder, as
// cron gives it; OVINDO_HOME is the benchmark's.
std::vector<std::string> CronEnvironment() {
  static const char* const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=", "QT_QPA_PLATFORM="};
  std::vector<std::string> kept;
  for (char** entry = environ; *entry; ++entry) {
    bool drop = false;
    for (const char* name : dropped) drop = drop || std::strncmp(*entry, name, std::strlen(name)) == 0;
    if (!drop) kept.emplace_back(*entry);
  }
  return kept;
}

// Runs OVShell with one argument to its end; its exit code, or -1.
int RunProgram(const std::string& argument) {
  std::vector<std::string> environment = CronEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = OV_BENCH_OVSHELL;
  std::string arg = argument;
  char* argv[] = {program.data(), arg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void BM_SilentRunProcessOverhead(benchmark::State& state) {
  ov::test::TempFolder folder;
  setenv("OVINDO_HOME", folder.MakeFolder("home").c_str(), 1);
  const int mib = TreeMiB(state);
  const uint64_t bytes = ovbench::WriteTextTree(folder, "tree", mib, kFileSize, kFileSize);
  CDirInfo set;
  set.m_strName = u"silent";
  set.m_strDescription = u"Silent run";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = folder.Path("store/");
  set.m_IncludeList.Add(TRUE, folder.Path("tree/"), u"", u"");
  if (set.Save() != CDirInfo::SAVE_OK) {
    state.SkipWithError("the set was not saved");
    return;
  }
  auto emptied = [&] {
    std::filesystem::remove_all(folder.Native("store"));
    return true;
  };
  auto stored = [&] {
    std::error_code error;
    return !std::filesystem::is_empty(folder.Native("store"), error) && !error;
  };
  std::vector<double> engine, program;
  bool programFirst = false;
  for (auto _ : state) {
    for (int turn = 0; turn < 2; ++turn) {
      emptied();
      const Clock::time_point start = Clock::now();
      if ((turn == 0) == programFirst) {
        const int code = RunProgram("/GSF:silent");
        program.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (code != SILENT_RUN_SUCCEEDED || !stored()) state.SkipWithError("the silent run failed");
      } else {
        const int result = set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
        engine.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (result != CBackupExecutor::RESULT_OK || !stored()) state.SkipWithError("the engine's backup failed");
      }
    }
    programFirst = !programFirst;
  }
  auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  double engineSum = 0, programSum = 0;
  for (double s : engine) engineSum += s;
  for (double s : program) programSum += s;
  const double runs = static_cast<double>(std::max<size_t>(engine.size(), 1));
  state.counters["engine_s"] = engineSum / runs;
  state.counters["process_s"] = programSum / runs;
  state.counters["added_ms"] = (programSum - engineSum) / runs * 1000;
  state.counters["added_median_ms"] = (median(program) - median(engine)) * 1000;
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(BM_SilentRunProcessOverhead)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
// A 1 MiB tree: the engine's work is small, so what the program adds stands
// out from the machine's load.
BENCHMARK(BM_SilentRunProcessOverhead)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
