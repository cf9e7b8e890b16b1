// A restore of 1,000 files (48 MB) from one backup: called directly, and
// through the restore wizard and the run window, as a user starts it. And
// the wizard's own cost side by side: a restore of 20,000 small files
// called directly and through the wizard in turns in every iteration, so
// the machine's load falls on both alike.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "bench/RatioSpread.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "runs/BackupLogErrorsDlg.h"
#include "runs/DownloadWizardPage3.h"
#include "runs/IntBackupDlg.h"
#include "runs/RestoreWizard.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kFiles = 1000;
constexpr size_t kFileSize = 48 * 1024;
constexpr int kSmallFiles = 20000;

struct RestoreHost {
  ov::test::TempFolder home;
  CDirInfo set;
  CBackedFilesList list;
  std::unique_ptr<CBackedFilesTree> engineTree;
  CWnd parent;
  CRestoreFilesTreeCtrl tree;

  // smallFiles: 20,000 text files of 1 to 4 KiB, as the run window's
  // benchmark backs up, in place of the 1,000 larger ones.
  explicit RestoreHost(bool smallFiles = false) {
    setenv("OVINDO_HOME", home.Native("home").c_str(), 1);
    ui::EnsureApplication();
    if (smallFiles) {
      ovbench::WriteTextTree(home, "src", kSmallFiles, 1024, 4096);
    } else {
      std::string bytes(kFileSize, 'x');
      for (int i = 0; i < kFiles; ++i) {
        // Different contents, so compression does not make the work vanish.
        for (size_t k = 0; k < bytes.size(); k += 61) bytes[k] = static_cast<char>('a' + (i + k) % 26);
        home.Write("src/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".dat", bytes);
      }
    }
    set.m_strName = u"bench";
    set.m_strStoragePath = home.Path("store/");
    set.m_IncludeList.Add(TRUE, home.Path("src/"), u"", u"");
    set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
    set.CreateListOfBackedUpFiles(list, 0);
    engineTree = std::make_unique<CBackedFilesTree>(list, nullptr);
    parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 400, 400), nullptr, 0);
    tree.Create(WS_VISIBLE, CRect(0, 0, 400, 400), &parent, 1);
    tree.SetTree(engineTree.get());
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
  }
  ~RestoreHost() {
    ui::SetMessageBoxHook(nullptr);
    tree.SetTree(nullptr);
    tree.DestroyWindow();
    parent.DestroyWindow();
  }
  std::string Target() {
    std::filesystem::remove_all(home.Native("restored"));
    std::filesystem::create_directories(home.Native("restored"));
    return home.Native("restored/");
  }
};

void BM_RestoreDirect(benchmark::State& state) {
  RestoreHost host;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = host.Target();
    CRestoreInfo info;
    info.SetCommonInternalVariables(&host.set);
    host.tree.AddAllFilesToRestoreInfo(info);
    info.Target = ov::test::FromUtf8(target);
    state.ResumeTiming();
    host.set.LockProcess(nullptr);
    host.set.RunRestore(info, nullptr);
    host.set.UnLockProcess();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_RestoreDirect)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs the wizard on the host's tree as a user does (next, the target
// folder, finish), the run window to its end and its report closed. The run
// window runs in its own modal loop, as in the program, and closes itself
// once its worker has ended: a loop of the benchmark's own that looked at
// the worker after every message would cost the window's thread time the
// program never spends.
void RestoreThroughWizard(CDirInfo& set, CRestoreFilesTreeCtrl& tree, const std::string& target) {
    CRestoreFromOnlineInfo request(&set);
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (dynamic_cast<CIntBackupDlg*>(window)) return;
      // The run's report at its end: read and closed, as a user does.
      if (dynamic_cast<CBackupLogErrorsDlg*>(window)) {
        ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      auto* sheet = dynamic_cast<CPropertySheet*>(window);
      if (!sheet) return;
      ui::test::Click(hwnd, ID_WIZNEXT);
      if (auto* page = dynamic_cast<CDownloadWizardPage3*>(sheet->GetActivePage()))
        page->GetFolderTree().SelectPath(ov::test::FromUtf8(target));
      ui::test::Click(hwnd, ID_WIZFINISH);
    };
    ui::SetModalHook(hook);
    RunRestoreWizard(request, tree);
    ui::SetModalHook(nullptr);
}

void BM_RestoreThroughWizard(benchmark::State& state) {
  RestoreHost host;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = host.Target();
    state.ResumeTiming();
    RestoreThroughWizard(host.set, host.tree, target);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_RestoreThroughWizard)->Unit(benchmark::kMillisecond)->Iterations(5);

// The request is filled inside the timing, as the wizard fills it from the
// same tree inside its own.
double RestoreDirect(RestoreHost& host, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  CRestoreInfo info;
  info.SetCommonInternalVariables(&host.set);
  host.tree.AddAllFilesToRestoreInfo(info);
  info.Target = ov::test::FromUtf8(target);
  host.set.LockProcess(nullptr);
  host.set.RunRestore(info, nullptr);
  host.set.UnLockProcess();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// From the wizard's start to its end, the run window and its report
// closed: what the wizard and the run window add to the engine's restore.
double RestoreWizard(RestoreHost& host, const std::string& target) {
  const auto start = std::chrono::steady_clock::now();
  RestoreThroughWizard(host.set, host.tree, target);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t CountFiles(const std::string& folder) {
  size_t files = 0;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file()) ++files;
  return files;
}

void BM_RestoreWizardOverhead(benchmark::State& state) {
  RestoreHost host(true);
  double direct = 0, wizard = 0, directMin = 1e9, wizardMin = 1e9, directCpu = 0, wizardCpu = 0;
  ovbench::CRatioSpread ratio("ratio"), cpuRatio("cpu_ratio");
  bool wizardFirst = false;
  for (auto _ : state) {
    double directRun = 0, wizardRun = 0, directRunCpu = 0, wizardRunCpu = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool wizardTurn = (turn == 0) == wizardFirst;
      const std::string target = host.Target();
      // CPU seconds of the whole process beside the wall time: what the
      // wizard adds, whatever the machine's load does to wall time.
      const double cpuBefore = ProcessCpuSeconds();
      if (wizardTurn) wizardRun = RestoreWizard(host, target);
      else directRun = RestoreDirect(host, target);
      (wizardTurn ? wizardRunCpu : directRunCpu) = ProcessCpuSeconds() - cpuBefore;
      // Both restore every file, or the figures compare nothing.
      if (CountFiles(target) != static_cast<size_t>(kSmallFiles)) state.SkipWithError("a restore left files out");
    }
    if (directRun > 0) ratio.Add(wizardRun / directRun);
    if (directRunCpu > 0) cpuRatio.Add(wizardRunCpu / directRunCpu);
    direct += directRun;
    wizard += wizardRun;
    directCpu += directRunCpu;
    wizardCpu += wizardRunCpu;
    directMin = std::min(directMin, directRun);
    wizardMin = std::min(wizardMin, wizardRun);
    wizardFirst = !wizardFirst;
    state.SetIterationTime(wizardRun);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["direct_s"] = direct / runs;
  state.counters["wizard_s"] = wizard / runs;
  state.counters["ratio_of_means"] = direct > 0 ? wizard / direct : 0;
  // Under a shared machine's load the fastest run of each side is the
  // steadiest figure.
  state.counters["ratio_fastest"] = directMin > 0 ? wizardMin / directMin : 0;
  ratio.Report(state);
  cpuRatio.Report(state);
  state.counters["files"] = kSmallFiles;
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(BM_RestoreWizardOverhead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace
