// The log tree on a log of 200 MB: the first load of the whole log, and the
// load of a section a run appended afterwards.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/core/ReserveSet.h"
#include "util/FileAPI.h"
#include "runs/LogViewTreeCtrl.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// This is 209,715,200 bytes. The size is tested before a section is added, so the finished log
// runs past it by less than one section.
constexpr int64_t kLogBytes = 200LL << 20;

// A private home with one set whose log holds sections of 20,000 files each,
// with a few errors and notes, up to kLogBytes.
struct LogHost {
  // Members are destroyed in reverse order, so the folder goes last, after the windows and the set
  // that work with files in it.
  ov::test::TempFolder home;
  CReserveSet set;
  CWnd parent;
  CLogViewTreeCtrl tree;
  int64_t length = 0;

  LogHost() {
    // Set before the set is asked for its log file name, so that a name built from the data home
    // leads into the temporary folder.
    setenv("OVINDO_HOME", home.Native().c_str(), 1);
    ui::EnsureApplication();
    set.m_strName = u"docs";
    const std::filesystem::path path = ov::test::ToUtf8(set.GetLogFileName());
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    std::string section;
    int number = 0;
    // A section is about 1.27 MB, which makes some 166 of them.
    while (length < kLogBytes) {
      section = "BEGIN\tBackup of Documents, run " + std::to_string(number++) + "\nINFO\tBackup started\n";
      for (int i = 0; i < 20000; ++i) {
        section += "BACKUP FILE\t/home/anna/Documents/projects/2026/report-" + std::to_string(i) + ".odt\n";
        // This adds four warnings to each section, at i = 0, 5000, 10000 and 15000.
        if (i % 5000 == 0) section += "WARNING\t/home/anna/locked-" + std::to_string(i) + ".db is in use\n";
      }
      section += "RESULT\tend 2907\n";
      out << section;
      length += static_cast<int64_t>(section.size());
    }
    out.close();
    // The source is shared by the whole class, not held by this tree. This one reports nothing,
    // and the destructor sets it back to null.
    CLogViewTreeCtrl::SetSchedulerErrorsSource([](CReserveSet*, CLogErrors&, int&) { return FALSE; });
    parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 600, 600), nullptr, 0);
    tree.CreateAndLoad(&parent, 100, nullptr, 0, FALSE);
  }
  // The tree is a child of the parent window, so it is destroyed first.
  ~LogHost() {
    tree.DestroyWindow();
    parent.DestroyWindow();
    CLogViewTreeCtrl::SetSchedulerErrorsSource(nullptr);
  }
  // Opening with app puts the new section exactly at the old end of the file, so the size taken
  // before the call is the offset where the section begins.
  void Append() {
    std::ofstream out(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary | std::ios::app);
    std::string section = "BEGIN\tBackup of Documents, appended\n";
    for (int i = 0; i < 2000; ++i) section += "BACKUP FILE\t/home/anna/new-" + std::to_string(i) + ".odt\n";
    section += "RESULT\tend 2906\n";
    out << section;
  }
};

void BM_LogViewLoad200MB(benchmark::State& state) {
  LogHost host;
  // Both iterations load into the same tree, so the second starts with whatever the first left in
  // it.
  for (auto _ : state) host.tree.LoadLog(&host.set, 0, FALSE);
  state.counters["bytes"] = static_cast<double>(host.length);
  state.counters["items"] = host.tree.GetCount();
}
BENCHMARK(BM_LogViewLoad200MB)->Unit(benchmark::kMillisecond)->Iterations(2);

// The engine's line reader alone on the same log, for comparison.
void BM_LogLinesRead200MB(benchmark::State& state) {
  LogHost host;
  for (auto _ : state) {
    CAutoCloseFileHandle file = CFileAPI::open_rb(host.set.GetLogFileName());
    int64_t lines = 0;
    // The callback returns true for every line, since the count is at least 1 after the increment.
    CReserveLogFileParser::ReadLines(file, [&](int64_t, const KString&, const KString&) { return ++lines > 0; });
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_LogLinesRead200MB)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LogViewAppendedSection(benchmark::State& state) {
  LogHost host;
  // The whole log is loaded once outside the timing, so the loop measures just the added part.
  host.tree.LoadLog(&host.set, 0, FALSE);
  for (auto _ : state) {
    state.PauseTiming();
    // The size has to be read before Append, as it becomes the start offset for LoadLog. Each
    // iteration appends another 2,000 files, so the offset moves on every time.
    const int64_t before = static_cast<int64_t>(std::filesystem::file_size(ov::test::ToUtf8(host.set.GetLogFileName())));
    host.Append();
    state.ResumeTiming();
    host.tree.LoadLog(&host.set, before, FALSE);
  }
}
BENCHMARK(BM_LogViewAppendedSection)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
