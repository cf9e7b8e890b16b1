// The set tree reloading 1,000 sets in 20 groups (as after a run), and the
// status page of a set whose log holds 10,000 sessions: parsed from the
// log's end (a local storage) and from the cache beside the log (a remote
// one), under 50 ms a refresh. Offscreen, in a private OVINDO_HOME.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ProcessLogger.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "shell/BackupSetStatusPage.h"
#include "shell/FoldersView.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"

namespace {

// A private home with the shipped English texts, for one benchmark.
class ShellHome {
 public:
  ShellHome() {
    const char* old = std::getenv("OVINDO_HOME");
    if (old) m_old = old;
    setenv("OVINDO_HOME", m_folder.Native().c_str(), 1);
    ui::EnsureApplication();
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    m_lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
    g_pfnLangFilePreprocess = nullptr;
    g_pLangManager = &m_lang;
  }
  ~ShellHome() {
    g_pLangManager = nullptr;
    if (m_old.empty()) unsetenv("OVINDO_HOME");
    else setenv("OVINDO_HOME", m_old.c_str(), 1);
  }
  ShellHome(const ShellHome&) = delete;
  ShellHome& operator=(const ShellHome&) = delete;

 private:
  ov::test::TempFolder m_folder;
  std::string m_old;
  CLangManager m_lang;
};

KString Numbered(const TCHAR* format, int n) {
  KString text;
  text.Format(format, n);
  return text;
}

constexpr int kGroups = 20;

// The sets database and group database of `sets` sets in kGroups groups.
void WriteSetsInGroups(int sets) {
  {
    CBackupSetGroupArray groups;
    for (int g = 0; g < kGroups; ++g) groups.AddGroup(Numbered(u"Group %d", g));
    std::vector<KStringArray> records;
    for (int i = 0; i < sets; ++i) {
      CDirInfo set;
      set.m_strName = Numbered(u"set%d", i);
      set.m_strDescription = Numbered(u"Backup set %d", i);
      // Sets name their groups in another case than the database does.
      set.m_strGroupName = i % 4 == 0 ? KString() : Numbered(u"group %d", i % kGroups);
      set.m_nLastBackupTime = 1700000000 + i;
      KStringArray fields;
      set.ToFields(fields);
      records.push_back(fields);
    }
    CDirInfoDatabase::WriteSets(CBackupFileNames::GetSetDB(), records, nullptr);
  }
}

// What of the reload is the engine's: reading the sets into set objects.
void BM_SetsDatabaseRead(benchmark::State& state) {
  ShellHome home;
  WriteSetsInGroups(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDirInfoDatabase database(0);
    int count = 0;
    while (CDirInfo* set = database.GetNext()) {
      ++count;
      CDirInfoDatabase::Delete(set);
    }
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SetsDatabaseRead)->Arg(1000)->Unit(benchmark::kMillisecond);

// Reading the records only, without making set objects of them.
void BM_SetsDatabaseRecords(benchmark::State& state) {
  ShellHome home;
  WriteSetsInGroups(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    CDirInfoDatabase database(0);
    KStringArray fields;
    int count = 0;
    while (database.GetNext(fields)) ++count;
    benchmark::DoNotOptimize(count);
  }
}
BENCHMARK(BM_SetsDatabaseRecords)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SetTreeReload(benchmark::State& state) {
  ShellHome home;
  const int sets = static_cast<int>(state.range(0));
  WriteSetsInGroups(sets);
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 600), nullptr, 0);
  CFoldersView view;
  view.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 280, 580), &owner, 2);
  owner.ShowWindow(SW_SHOW);
  for (auto _ : state) {
    view.Reload();
    benchmark::DoNotOptimize(view.GetSetCount());
  }
  if (view.GetSetCount() != sets) state.SkipWithError("the tree does not show every set");
  view.DestroyWindow();
  owner.DestroyWindow();
}
BENCHMARK(BM_SetTreeReload)->Arg(1000)->Unit(benchmark::kMillisecond);

// The status page of a set whose log holds `sessions` backup sessions, each
// written as a backup writes it (its summary framed by the logger, a list
// of stored files), with an archive test and a restore after every tenth
// and after the last one, so that the page passes over sections that are no
// backup. The goal: a refresh stays under 50 ms; "max_ms" reports the
// slowest one.
void BM_StatusPageLongLog(benchmark::State& state) {
  ShellHome home;
  const bool remote = state.range(1) != 0;
  CDirInfo set;
  set.m_strName = u"Docs";
  set.m_strDescription = u"Documents";
  set.m_strKeyName = u"office key";
  set.m_nStorageType = remote ? CBackupStorageInfo::STORAGE_FTP : CBackupStorageInfo::STORAGE_FOLDER;
  set.m_FTPLogon.m_strServer = u"backup.example.org";
  set.m_Trigger.m_bOn = TRUE;
  set.m_Trigger.m_nHour = 21;
  MakeFileFolder(set.GetLogFileName());
  CDirInfoScheduleManagerAPI(GetProgramName(), nullptr).CreateNewTask(&set, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr);
  CProcessLogger log;
  log.SetProcessLogFileName(set.GetLogFileName());
  const int sessions = static_cast<int>(state.range(0));
  for (int i = 0; i < sessions; ++i) {
    log.SetNextSessionSummary({{CLogSessionInformation::KEY, u"office key"}}, [&] {
      log.LogSessionValue(CLogSessionInformation::SENT_FILES, u"1");
      log.LogSessionValue(CLogSessionInformation::SENT_BYTES, u"2097152");
    });
    log.OpenLog(u"Backup: Documents");
    log.LogSessionValue(CLogSessionInformation::FILES, Numbered(u"%d", 20));
    log.LogSessionValue(CLogSessionInformation::BYTES, u"2048000");
    log.LogInfo(u"Files backed up:");
    for (int f = 0; f < 20; ++f) log.LogInfo(Numbered(u"/home/user/Documents/report %d.odt", f));
    log.CloseLog();
    if (i % 10 == 9 || i == sessions - 1) {
      log.OpenLog(u"Archive test: Documents");
      log.CloseLog();
      log.OpenLog(u"Restore: Documents");
      log.WriteToLog(u"RESTORED FILE", u"/home/user/Documents/report 1.odt");
      log.CloseLog();
    }
  }
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600), nullptr, 0);
  CBackupSetStatusPage page;
  page.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 760, 540), &owner, 0);
  // The first load parses and, for a remote storage, writes the cache.
  page.SetBackupSet(&set);
  double slowest = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(page.Refresh(TRUE));
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
  }
  state.counters["max_ms"] = slowest;
  if (page.GetPageText().Find(u"ended well") < 0 || page.GetPageText().Find(u"office key") < 0)
    state.SkipWithError("the page shows no good last session");
  page.DestroyWindow();
  owner.DestroyWindow();
}
BENCHMARK(BM_StatusPageLongLog)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
