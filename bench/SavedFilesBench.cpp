// The saved-files pane of a set whose catalogs hold 1,000,000 files (100
// folders of 10,000 files) in 1,000 sessions of 1,000 files each: the first
// screen (the catalogs listed, the tree's top made, the pane painted) in a new
// process, as a user who starts the program and clicks the tab meets it, a
// folder of 10,000 entries opened, and the memory the pane's load takes at
// its peak. The catalogs are in the page cache (they were just written and
// read). The engine's own listing and tree building are timed beside it, so
// the figure shows what the pane adds. The tree makes a folder's items when
// the folder is first opened, so tree_items counts the items the first
// screen made, and the folder opened makes its 10,000. Every file the
// benchmark makes is removed at its end.
//
// Run with OV_BENCH_LARGE=1 (the catalogs take a while to write).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/core/DirInfo.h"
#include "platform/ui/Static.h"
#include "platform/ui/WinApp.h"
#include "runs/SavedFilesFrm.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 10000;
constexpr int kSessions = 1000;
constexpr int kFilesPerSession = kFolders * kFilesPerFolder / kSessions;
constexpr int64_t kBackupTime = 1765000000;
// The fresh process that measures the first screen finds the benchmark's
// home here and writes its figures to the file named after it.
constexpr const char* kChildHomeVariable = "OV_BENCH_SAVED_FILES_HOME";
constexpr const char* kChildResultVariable = "OV_BENCH_SAVED_FILES_RESULT";

int64_t SessionTime(int session) { return kBackupTime + int64_t(session) * 3600; }
int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

struct SavedFilesHost {
  // The first process owns the folder; a fresh one only borrows it.
  std::unique_ptr<ov::test::TempFolder> owned;
  std::string folder;
  CDirInfo set;
  std::unique_ptr<CWinApp> app;
  CWnd main;
  std::unique_ptr<CSavedFilesFrm> pane;
  bool ready = false;

  // `existing`: the folder of a host made by the benchmark's first process
  // (a fresh process measuring the first screen); its catalogs are there.
  explicit SavedFilesHost(const char* existing = nullptr) {
    if (!existing) owned = std::make_unique<ov::test::TempFolder>();
    folder = existing ? std::string(existing) : owned->Native();
    setenv("OVINDO_HOME", Native("home").c_str(), 1);
    set.m_strName = u"million";
    set.m_strStoragePath = ov::test::FromUtf8(Native("store/"));
    if (existing) {
      ready = true;
    } else {
      // The catalogs are written in a child, so that the records they hold
      // do not count in this process's peak.
      const pid_t child = fork();
      if (child == 0) _exit(WriteCatalogs() ? 0 : 1);
      int status = 0;
      waitpid(child, &status, 0);
      ready = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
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
  }

  std::string Native(const std::string& name) const { return folder + "/" + name; }

  // Session s backed up 1,000 files of folder s % 100, so every folder
  // gathers its 10,000 files from ten sessions.
  bool WriteCatalogs() {
    const std::string root = Native("data");
    char name[64];
    for (int s = 0; s < kSessions; ++s) {
      const int64_t time = SessionTime(s);
      const std::string path = ov::test::ToUtf8(set.GetStorageSetFolder() + set.GetSessionFolderName(time) + _T("/") +
                                                set.GetCatalogFileName(set.GetBackupKey(time)));
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      CBackupCatalog catalog;
      catalog.m_nBackupTime = time;
      catalog.m_nBackupType = s == 0 ? CReserveSet::BACKUP_FULL : CReserveSet::BACKUP_REGULAR;
      catalog.m_strArchiveName = set.GetArchiveFileName(set.GetBackupKey(time));
      catalog.m_strSessionFolder = set.GetSessionFolderName(time);
      const int folder = s % kFolders;
      const int first = (s / kFolders) * kFilesPerSession;
      for (int i = first; i < first + kFilesPerSession; ++i) {
        snprintf(name, sizeof name, "/folder%03d/report-%05d.odt", folder, i);
        CBackupCatalog::CRecord record;
        record.Path = root + name;
        record.Size = 1000 + i;
        record.ModificationTime = time - i;
        record.Mode = 0100644;
        catalog.Add(std::move(record));
      }
      if (!catalog.Save(ov::test::FromUtf8(path))) return false;
    }
    return true;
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
    static std::string folder = HostPointer()->folder;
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

// Runs this program again with only SavedFilesInFreshProcess and hands it
// the host's folder; its figures come back in a file beside the catalogs:
// the click-to-screen seconds, the exec-to-screen seconds, the peak resident
// MiB, the tree's item count and the CPU seconds of the load (all threads).
// False when it failed.
bool RunFreshProcess(SavedFilesHost& host, double figures[5]) {
  const std::string result = host.Native("fresh-result.txt");
  std::filesystem::remove(result);
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable)
    if (strncmp(*variable, "OV_BENCH_SAVED_FILES_", 21) != 0) environment.emplace_back(*variable);
  environment.push_back(std::string(kChildHomeVariable) + "=" + host.folder);
  environment.push_back(std::string(kChildResultVariable) + "=" + result);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe", filter = "--benchmark_filter=^SavedFilesInFreshProcess/";
  char* argv[] = {program.data(), filter.data(), nullptr};
  const int64_t started = MonotonicNanoseconds();
  pid_t child = 0;
  // Its own benchmark table would land in the middle of this one's.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(result);
  int64_t shownAt = 0;
  double clickToScreen = 0, peak = 0, items = 0, cpu = 0;
  if (!(in >> clickToScreen >> shownAt >> peak >> items >> cpu)) return false;
  figures[4] = cpu;
  figures[0] = clickToScreen;
  figures[1] = static_cast<double>(shownAt - started) / 1e9;
  figures[2] = peak;
  figures[3] = items;
  return true;
}

void SavedFilesFirstScreen(benchmark::State& state) {
  if (!Enabled(state)) return;
  SavedFilesHost& host = *Host();
  if (!host.ready) {
    state.SkipWithError("the catalogs could not be written");
    return;
  }
  // Untimed once, so that the catalogs are copied to the set's local
  // folder (as a program that ran before has them) and in the page cache.
  {
    CBackedFilesList list;
    host.set.CreateListOfBackedUpFiles(list, 0);
  }
  double engine = 0, screen = 0, fromExec = 0, peak = 0, items = 0, cpu = 0;
  std::vector<double> screens;
  for (auto _ : state) {
    double figures[5] = {};
    if (!RunFreshProcess(host, figures)) {
      state.SkipWithError("the fresh process failed");
      break;
    }
    state.SetIterationTime(figures[0]);
    screen += figures[0];
    fromExec += figures[1];
    peak = std::max(peak, figures[2]);
    items = figures[3];
    cpu += figures[4];
    screens.push_back(figures[0]);
    // The engine alone, in this process: the listing and its tree.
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
  std::sort(screens.begin(), screens.end());
  state.counters["engine_s"] = engine / n;
  state.counters["pane_s"] = screen / n;
  const size_t count = screens.size();
  state.counters["pane_median_s"] =
      count == 0 ? 0 : count % 2 ? screens[count / 2] : (screens[count / 2 - 1] + screens[count / 2]) / 2;
  state.counters["pane_min_s"] = screens.empty() ? 0 : screens.front();
  state.counters["pane_max_s"] = screens.empty() ? 0 : screens.back();
  state.counters["pane_cpu_s"] = cpu / n;
  state.counters["exec_to_screen_s"] = fromExec / n;
  state.counters["pane_added_s"] = (screen - engine) / n;
  state.counters["process_peak_MiB"] = peak;
  state.counters["tree_items"] = items;
  state.counters["load"] = ovbench::LoadAverage();
}

// The measuring half of SavedFilesFirstScreen, in the process it starts:
// skipped unless that process named the host's folder.
void SavedFilesInFreshProcess(benchmark::State& state) {
  const char* folder = getenv(kChildHomeVariable);
  const char* result = getenv(kChildResultVariable);
  if (!folder || !result) {
    state.SkipWithError("run by SavedFilesFirstScreen only");
    for (auto _ : state) {
    }
    return;
  }
  SavedFilesHost host(folder);
  // A user clicks the tab in a program whose main window is on the screen
  // with its text: the process's first drawing of text (the font database
  // read from the disk, seconds on a cold machine) came with that window,
  // not with the click. The same here, before the click is timed.
  CStatic text;
  text.Create(u"Static", u"Backup sets", WS_CHILD | WS_VISIBLE, CRect(10, 10, 300, 40), &host.main, 2);
  ui::test::Render(host.main.GetSafeHwnd());
  text.DestroyWindow();
  double seconds = 0, cpu = 0;
  int64_t shownAt = 0;
  for (auto _ : state) {
    const double cpuBefore = ProcessCpuSeconds();
    seconds = Seconds([&] {
      host.LoadPane();
      ui::test::Render(host.main.GetSafeHwnd());
    });
    shownAt = MonotonicNanoseconds();
    cpu = ProcessCpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
  }
  CBackedFilesTree* tree = host.pane->GetTree().GetTree();
  std::ofstream out(result);
  out << seconds << ' ' << shownAt << ' ' << StatusMiB("VmHWM") << ' ' << (tree ? tree->GetItemCount() : 0) << ' '
      << cpu << '\n';
}

void SavedFilesExpandFolder(benchmark::State& state) {
  if (!Enabled(state)) return;
  SavedFilesHost& host = *Host();
  if (!host.ready) {
    state.SkipWithError("the catalogs could not be written");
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

BENCHMARK(SavedFilesFirstScreen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(SavedFilesInFreshProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(SavedFilesExpandFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(SavedFilesCleanUp)->Iterations(1);
