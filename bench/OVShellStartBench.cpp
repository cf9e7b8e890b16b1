// OVShell's start to its main frame shown (offscreen, no splash time), with
// 200 sets in 20 groups, and the main frame reloading its set tree with the
// views' bookkeeping. In a private OVINDO_HOME.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/BackupFileNames.h"
#include "engine/BackupSetGroupArray.h"
#include "engine/DirInfo.h"
#include "engine/DirInfoDatabase.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "shell/MainFrame.h"
#include "shell/OVShellApp.h"
#include "testing/TempFolder.h"

namespace {

class StartHome {
 public:
  explicit StartHome(int sets) {
    const char* old = std::getenv("OVINDO_HOME");
    if (old) m_old = old;
    setenv("OVINDO_HOME", m_folder.Native().c_str(), 1);
    ui::EnsureApplication();
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
    constexpr int kGroups = 20;
    CBackupSetGroupArray groups;
    KString text;
    for (int g = 0; g < kGroups; ++g) {
      text.Format(u"Group %d", g);
      groups.AddGroup(text);
    }
    std::vector<KStringArray> records;
    for (int i = 0; i < sets; ++i) {
      CDirInfo set;
      set.m_strName.Format(u"set%d", i);
      set.m_strDescription.Format(u"Backup set %d", i);
      set.m_strGroupName.Format(u"Group %d", i % kGroups);
      set.m_nLastBackupTime = 1700000000 + i;
      KStringArray fields;
      set.ToFields(fields);
      records.push_back(fields);
    }
    CDirInfoDatabase::WriteSets(CBackupFileNames::GetSetDB(), records, nullptr);
  }
  ~StartHome() {
    ui::SetMessageBoxHook(nullptr);
    if (m_old.empty()) unsetenv("OVINDO_HOME");
    else setenv("OVINDO_HOME", m_old.c_str(), 1);
  }
  StartHome(const StartHome&) = delete;
  StartHome& operator=(const StartHome&) = delete;

 private:
  ov::test::TempFolder m_folder;
  std::string m_old;
};

void BM_StartToMainFrameShown(benchmark::State& state) {
  StartHome home(static_cast<int>(state.range(0)));
  int sets = 0;
  for (auto _ : state) {
    COVShellApp app;
    app.SetCommandLine(CCommandLine(u""));
    app.SetSplashMinimumTime(0);
    app.SetInstanceChannelName(nullptr);
    if (!app.InitInstance() || !app.GetMainFrame() || !app.GetMainFrame()->IsWindowVisible()) {
      state.SkipWithError("the main frame was not shown");
      break;
    }
    sets = app.GetMainFrame()->GetFoldersView()->GetSetCount();
    state.PauseTiming();
    app.ExitInstance();
    state.ResumeTiming();
  }
  state.counters["sets"] = sets;
}
BENCHMARK(BM_StartToMainFrameShown)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MainFrameSetTreeReload(benchmark::State& state) {
  StartHome home(static_cast<int>(state.range(0)));
  COVShellApp app;
  app.SetCommandLine(CCommandLine(u""));
  app.SetSplashMinimumTime(0);
  app.SetInstanceChannelName(nullptr);
  if (!app.InitInstance()) {
    state.SkipWithError("no main frame");
    app.ExitInstance();
    return;
  }
  CMainFrame* frame = app.GetMainFrame();
  for (auto _ : state) {
    frame->ReloadSetTree();
    benchmark::DoNotOptimize(frame->GetFoldersView()->GetSetCount());
  }
  app.ExitInstance();
}
BENCHMARK(BM_MainFrameSetTreeReload)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
