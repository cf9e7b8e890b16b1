// The tree of backup sources with the file list beside it, on a folder of
// 100,000 files: selecting the folder (reading it and showing the first
// slice of rows) and the whole listing until the last slice is shown. The
// counter longest_step_ms is the longest time the GUI thread spent in one
// step (the selection, or one timer slice): the window answers in between;
// read_ms is the time until the first rows show (the folder read and
// sorted on the worker).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/BackupFileTreeCtrl.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kFiles = 100000;

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_SourceTreeListLargeFolder(benchmark::State& state) {
  ov::test::TempFolder home;
  setenv("OVINDO_HOME", home.Native().c_str(), 1);
  ov::test::TempFolder files;
  const std::string big = files.MakeFolder("big");
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = big + "/file-" + std::to_string(i) + ".txt";
    const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  ui::EnsureApplication();
  RefreshDriveList();
  CDirInfo set;
  set.m_IncludeList.Add(TRUE, files.Path("big") + _T("/"), CFileTypesDatabase::AllFilesType, _T(""));
  CWnd parent;
  parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 640, 480), nullptr, 0);
  CBackupFileTreeCtrl tree;
  tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | WS_VISIBLE, CRect(0, 0, 320, 480), &parent, 1730);
  CBackupFileListCtrl list(&set);
  list.Create(LVS_REPORT | WS_VISIBLE, CRect(320, 0, 640, 480), &parent, 1731);
  parent.ShowWindow(SW_SHOW);
  tree.Fill(&set, &list);
  CBackupFileListItemInfo* folder =
      tree.GetRecord(tree.FindPathItem(files.Path("big") + _T("/"), CBackupFileTreeCtrl::KIND_FOLDER));
  double longest = 0, first = 0, read = 0;
  for (auto _ : state) {
    list.Clear();
    ui::test::Flush();
    const auto start = std::chrono::steady_clock::now();
    list.ShowFolderFiles(folder);
    first = Ms(std::chrono::steady_clock::now() - start);
    longest = first;
    read = 0;
    // The list's timer ticks every millisecond, as the window's would.
    while (list.IsFilling()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto step = std::chrono::steady_clock::now();
      ui::test::FireTimer(list.m_hWnd, CBackupFileListCtrl::kFillTimer);
      longest = std::max(longest, Ms(std::chrono::steady_clock::now() - step));
      if (read == 0 && list.GetItemCount() > 0) read = Ms(step - start);
    }
  }
  state.counters["rows"] = list.GetItemCount();
  state.counters["first_show_ms"] = first;
  state.counters["longest_step_ms"] = longest;
  state.counters["read_ms"] = read;
  parent.DestroyWindow();
  unsetenv("OVINDO_HOME");
}
BENCHMARK(BM_SourceTreeListLargeFolder)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
