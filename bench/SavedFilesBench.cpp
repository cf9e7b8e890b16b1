// The saved-files pane of a set whose catalogs hold 1,000,000 files (100
// folders of 10,000 files, in one backup): the first screen (the catalogs
// listed, the tree built, the pane painted), a folder of 10,000 entries
// opened, and the memory the pane's load takes at its peak. The engine's
// own listing and tree building are timed beside it, so the figure shows
// what the pane adds. Every file the benchmark makes is removed at its end.
//
// Run with OV_BENCH_LARGE=1 (the catalog takes a while to write).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchSupport.h"
#include "engine/BackupCatalog.h"
#include "engine/DirInfo.h"
#include "platform/ui/WinApp.h"
#include "runs/SavedFilesFrm.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 10000;
constexpr int64_t kBackupTime = 1765000000;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A size line of /proc/self/status ("VmHWM": the resident peak since the
// last reset, "VmRSS": resident now), in MiB.
double StatusMiB(const char* key) {
  double value = 0;
  const std::string format = std::string(key) + ": %lf kB";
  if (FILE* file = fopen("/proc/self/status", "r")) {
    char line[256];
    while (fgets(line, sizeof line, file))
      if (sscanf(line, format.c_str(), &value) == 1) break;
    fclose(file);
  }
  return value / 1024;
}
void ResetPeak() {
  if (FILE* file = fopen("/proc/self/clear_refs", "w")) {
    fputs("5", file);
    fclose(file);
  }
}

struct SavedFilesHost {
  ov::test::TempFolder home;
  CDirInfo set;
  std::unique_ptr<CWinApp> app;
  CWnd main;
  std::unique_ptr<CSavedFilesFrm> pane;
  bool ready = false;

  SavedFilesHost() {
    setenv("OVINDO_HOME", home.Native("home").c_str(), 1);
    set.m_strName = u"million";
    set.m_strStoragePath = home.Path("store/");
    // The catalog is written in a child, so that the records it holds do
    // not count in this process's peak.
    const std::string catalog = ov::test::ToUtf8(set.GetStorageSetFolder() + set.GetSessionFolderName(kBackupTime) +
                                                 _T("/") + set.GetCatalogFileName(set.GetBackupKey(kBackupTime)));
    const pid_t child = fork();
    if (child == 0) _exit(WriteCatalog(catalog) ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    ready = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    ui::EnsureApplication();
    app = std::make_unique<CWinApp>();
    main.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600), nullptr, 0);
    app->m_pMainWnd = &main;
    main.ShowWindow(SW_SHOW);
  }
  ~SavedFilesHost() {
    pane.reset();
    app->m_pMainWnd = nullptr;
    main.DestroyWindow();
    set.DeleteCatalogFiles();
  }

  bool WriteCatalog(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    CBackupCatalog catalog;
    catalog.m_nBackupTime = kBackupTime;
    catalog.m_nBackupType = CReserveSet::BACKUP_FULL;
    catalog.m_strArchiveName = set.GetArchiveFileName(set.GetBackupKey(kBackupTime));
    catalog.m_strSessionFolder = set.GetSessionFolderName(kBackupTime);
    const std::string root = home.Native("data");
    char name[64];
    for (int f = 0; f < kFolders; ++f)
      for (int i = 0; i < kFilesPerFolder; ++i) {
        snprintf(name, sizeof name, "/folder%03d/report-%05d.odt", f, i);
        CBackupCatalog::CRecord record;
        record.Path = root + name;
        record.Size = 1000 + i;
        record.ModificationTime = kBackupTime - i;
        record.Mode = 0100644;
        catalog.Add(std::move(record));
      }
    return catalog.Save(ov::test::FromUtf8(path)) != 0;
  }

  // A new pane loads the set as a click on its tab does; its progress
  // window runs as it does for a user, ending at its own next look at the
  // worker.
  void LoadPane() {
    pane.reset();
    pane = std::make_unique<CSavedFilesFrm>();
    pane->Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 560), &main, 1);
    pane->SetBackupSet(&set);
    ui::test::FireTimer(pane->GetSafeHwnd(), CBasePanelView::kDeferredTimer);
  }

  // The folder item `index` below the data folder.
  HTREEITEM Folder(int index) {
    CRestoreFilesTreeCtrl& tree = pane->GetTree();
    HTREEITEM item = tree.GetFilesRoot();
    // Down the single chain of folders to the data folder's children.
    while (item) {
      tree.EnsureChildren(item);
      HTREEITEM child = tree.GetChildItem(item);
      if (!child) return nullptr;
      if (tree.GetNextSiblingItem(child)) {
        for (int i = 0; child && i < index; ++i) child = tree.GetNextSiblingItem(child);
        return child;
      }
      item = child;
    }
    return nullptr;
  }
};

SavedFilesHost*& HostPointer() {
  static SavedFilesHost* host = nullptr;
  return host;
}
// Made once for both benchmarks; SavedFilesCleanUp removes it, and what it
// wrote goes at the exit also when only one of them ran.
SavedFilesHost* Host() {
  if (!HostPointer()) {
    HostPointer() = new SavedFilesHost;
    static std::string folder = HostPointer()->home.Native("");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }
  return HostPointer();
}

bool Enabled(benchmark::State& state) {
  const char* large = getenv("OV_BENCH_LARGE");
  if (large && std::string(large) == "1") return true;
  state.SkipWithError("set OV_BENCH_LARGE=1 to run (writes a catalog of 1,000,000 files)");
  for (auto _ : state) {
  }
  return false;
}

void SavedFilesFirstScreen(benchmark::State& state) {
  if (!Enabled(state)) return;
  SavedFilesHost& host = *Host();
  if (!host.ready) {
    state.SkipWithError("the catalog could not be written");
    return;
  }
  // The pane first, so that the first iteration's peak is the load's own;
  // later ones are not measured (the allocator keeps what the engine's
  // run below freed, in another thread's arena).
  const double start = StatusMiB("VmRSS");
  double engine = 0, screen = 0, peak = 0, held = 0;
  for (auto _ : state) {
    host.pane.reset();
    const size_t heapBefore = mallinfo2().uordblks;
    ResetPeak();
    const double seconds = Seconds([&] {
      host.LoadPane();
      ui::test::Render(host.main.GetSafeHwnd());
    });
    state.SetIterationTime(seconds);
    screen += seconds;
    if (peak == 0) peak = StatusMiB("VmHWM") - start;
    held = static_cast<double>(mallinfo2().uordblks - heapBefore) / (1 << 20);
    CBackedFilesTree* tree = host.pane->GetTree().GetTree();
    state.counters["tree_items"] = tree ? tree->GetItemCount() : 0;
    // The engine alone: the listing and its tree (freed untimed, as the
    // pane's are).
    host.pane.reset();
    auto list = std::make_unique<CBackedFilesList>();
    std::unique_ptr<CBackedFilesTree> files;
    engine += Seconds([&] {
      host.set.CreateListOfBackedUpFiles(*list, 0);
      files = std::make_unique<CBackedFilesTree>(*list, nullptr);
    });
    benchmark::DoNotOptimize(files->GetItemCount());
    files.reset();
    list.reset();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["engine_s"] = engine / n;
  state.counters["pane_s"] = screen / n;
  state.counters["pane_added_s"] = (screen - engine) / n;
  state.counters["peak_MiB"] = peak;
  state.counters["held_MiB"] = held;
  state.counters["load"] = ovbench::LoadAverage();
}

void SavedFilesExpandFolder(benchmark::State& state) {
  if (!Enabled(state)) return;
  SavedFilesHost& host = *Host();
  if (!host.ready) {
    state.SkipWithError("the catalog could not be written");
    return;
  }
  if (!host.pane || !host.pane->GetTree().GetTree()) host.LoadPane();
  int next = 0;
  for (auto _ : state) {
    HTREEITEM folder = host.Folder(next++ % kFolders);
    const double seconds = Seconds([&] {
      host.pane->GetTree().Expand(folder, TVE_EXPAND);
      host.pane->GetTree().EnsureVisible(folder);
      ui::test::Render(host.main.GetSafeHwnd());
    });
    state.SetIterationTime(seconds);
    int children = 0;
    for (HTREEITEM c = host.pane->GetTree().GetChildItem(folder); c; c = host.pane->GetTree().GetNextSiblingItem(c))
      ++children;
    state.counters["entries"] = children;
    host.pane->GetTree().Expand(folder, TVE_COLLAPSE);
  }
  state.counters["load"] = ovbench::LoadAverage();
}

// Last, so that the files go once both have run.
void SavedFilesCleanUp(benchmark::State& state) {
  for (auto _ : state) {
  }
  delete HostPointer();
  HostPointer() = nullptr;
}

}  // namespace

BENCHMARK(SavedFilesFirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(SavedFilesExpandFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(SavedFilesCleanUp)->Iterations(1);
