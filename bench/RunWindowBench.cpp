// The run window's own cost: a full backup of 20,000 small files run
// through CIntBackupDlg (modal, offscreen), timed from its start to its
// close, against CDirInfo::RunBackup called directly for a set of
// its own over an identical tree. Both run in every iteration, in turns,
// so the machine's load falls on both alike; the counters give the mean
// seconds of each, their ratio and the load average.
//
// The direct call runs on a thread started for it, as the window runs the
// engine on a worker of its own. On the benchmark's main thread it would
// reuse a heap that the setup and the earlier runs left warm, while a new
// thread's heap is handed back to the system between runs and faulted in
// again (some 7,000 page faults a run): a difference of the allocator, not
// of the window. The page faults of each side are counters of their own, so
// that such a difference shows.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "bench/RatioSpread.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "runs/IntBackupDlg.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFiles = 20000;

struct RunWindowHost {
  ov::test::TempFolder folder;
  CDirInfo direct;
  CDirInfo windowed;

  RunWindowHost() {
    setenv("OVINDO_HOME", folder.MakeFolder("home").c_str(), 1);
    ui::EnsureApplication();
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
    ovbench::WriteTextTree(folder, "direct", kFiles, 1024, 4096);
    ovbench::WriteTextTree(folder, "windowed", kFiles, 1024, 4096);
    saved = Define(direct, "direct") && Define(windowed, "windowed");
  }
  ~RunWindowHost() { ui::SetMessageBoxHook(nullptr); }

  bool saved = false;

  bool Define(CDirInfo& set, const std::string& name) {
    set.m_strName = ov::test::FromUtf8(name);
    set.m_strDescription = ov::test::FromUtf8(name + " run");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = folder.Path("store-" + name + "/");
    set.m_IncludeList.Add(TRUE, folder.Path(name + "/"), u"", u"");
    return set.Save() == CDirInfo::SAVE_OK;
  }
  // The storage folder emptied and left in place: a missing one would be a
  // question to the user in the window (whether to make it), and none to
  // the engine called directly.
  void EmptyStorage(const std::string& name) {
    std::filesystem::remove_all(folder.Native("store-" + name));
    std::filesystem::create_directories(folder.Native("store-" + name));
  }
  bool Stored(const std::string& name) {
    std::error_code error;
    return !std::filesystem::is_empty(folder.Native("store-" + name), error) && !error;
  }
};

double RunDirect(RunWindowHost& host, benchmark::State& state) {
  const Clock::time_point start = Clock::now();
  int result = CBackupExecutor::RESULT_FAILED;
  std::thread engine([&] { result = host.direct.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1); });
  engine.join();
  const Clock::time_point end = Clock::now();
  if (result != CBackupExecutor::RESULT_OK) state.SkipWithError("the direct backup failed");
  return std::chrono::duration<double>(end - start).count();
}

// Minor page faults of the whole process so far.
double PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// The window runs in its own modal loop, as in the program, and closes
// itself once its worker has ended; the time runs to that close. A loop of
// the benchmark's own that looked at the worker after every message would
// cost the window's thread time the program never spends.
double RunThroughWindow(RunWindowHost& host, benchmark::State& state) {
  CIntBackupDlg window(&host.windowed, CIntBackupDlg::PROCESS_FULL, 1);
  std::function<void(HWND)> hook;
  hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (hwnd != window.GetSafeHwnd()) {
      ui::test::Click(hwnd, IDCANCEL);  // nothing else may open during the run
      state.SkipWithError("the run opened another window");
    }
  };
  ui::SetModalHook(hook);
  const Clock::time_point start = Clock::now();
  window.DoModal();
  const Clock::time_point end = Clock::now();
  ui::SetModalHook(nullptr);
  if (!host.Stored("windowed") || host.windowed.IsProcessHasErrors()) state.SkipWithError("the backup in the window failed");
  return std::chrono::duration<double>(end - start).count();
}

void BM_RunWindowOverhead(benchmark::State& state) {
  RunWindowHost host;
  if (!host.saved) {
    state.SkipWithError("the sets were not saved");
    return;
  }
  double direct = 0, windowed = 0, directMin = 1e9, windowMin = 1e9, directCpu = 0, windowCpu = 0;
  double directFaults = 0, windowFaults = 0;
  ovbench::CRatioSpread ratio("ratio"), cpuRatio("cpu_ratio");
  bool windowFirst = false;
  // CPU seconds of the whole process (engine, window and their threads):
  // what the window adds, whatever the machine's load does to wall time.
  auto timed = [](double& cpu, double& faults, auto run) {
    const double before = ProcessCpuSeconds(), faultsBefore = PageFaults();
    const double wall = run();
    cpu += ProcessCpuSeconds() - before;
    faults += PageFaults() - faultsBefore;
    return wall;
  };
  for (auto _ : state) {
    host.EmptyStorage("direct");
    host.EmptyStorage("windowed");
    double directRun, windowRun;
    const double directCpuBefore = directCpu, windowCpuBefore = windowCpu;
    auto windowSide = [&] { return RunThroughWindow(host, state); };
    auto directSide = [&] { return RunDirect(host, state); };
    if (windowFirst) {
      windowRun = timed(windowCpu, windowFaults, windowSide);
      directRun = timed(directCpu, directFaults, directSide);
    } else {
      directRun = timed(directCpu, directFaults, directSide);
      windowRun = timed(windowCpu, windowFaults, windowSide);
    }
    if (directRun > 0) ratio.Add(windowRun / directRun);
    if (directCpu > directCpuBefore) cpuRatio.Add((windowCpu - windowCpuBefore) / (directCpu - directCpuBefore));
    direct += directRun;
    windowed += windowRun;
    directMin = std::min(directMin, directRun);
    windowMin = std::min(windowMin, windowRun);
    windowFirst = !windowFirst;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["direct_s"] = direct / runs;
  state.counters["window_s"] = windowed / runs;
  state.counters["ratio_of_means"] = direct > 0 ? windowed / direct : 0;
  // Under a shared machine's load the fastest run of each side is the
  // steadiest figure.
  state.counters["ratio_fastest"] = directMin > 0 ? windowMin / directMin : 0;
  ratio.Report(state);
  cpuRatio.Report(state);
  state.counters["direct_faults"] = directFaults / runs;
  state.counters["window_faults"] = windowFaults / runs;
  state.counters["files"] = kFiles;
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(BM_RunWindowOverhead)->Unit(benchmark::kSecond)->Iterations(6)->UseRealTime();

}  // namespace
