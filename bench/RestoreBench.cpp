// A restore of 1,000 files (48 MB) from one backup: called directly, and
// through the restore wizard and the run window, as a user starts it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/BackedFilesList.h"
#include "engine/BackupExecutor.h"
#include "engine/DirInfo.h"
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

struct RestoreHost {
  ov::test::TempFolder home;
  CDirInfo set;
  CBackedFilesList list;
  std::unique_ptr<CBackedFilesTree> engineTree;
  CWnd parent;
  CRestoreFilesTreeCtrl tree;

  RestoreHost() {
    setenv("OVINDO_HOME", home.Native("home").c_str(), 1);
    ui::EnsureApplication();
    std::string bytes(kFileSize, 'x');
    for (int i = 0; i < kFiles; ++i) {
      // Different contents, so compression does not make the work vanish.
      for (size_t k = 0; k < bytes.size(); k += 61) bytes[k] = static_cast<char>('a' + (i + k) % 26);
      home.Write("src/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".dat", bytes);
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

void BM_RestoreThroughWizard(benchmark::State& state) {
  RestoreHost host;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string target = host.Target();
    state.ResumeTiming();
    CRestoreFromOnlineInfo request(&host.set);
    std::function<void(HWND)> hook;
    hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) {
        ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 600000);
        ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
        return;
      }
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
    RunRestoreWizard(request, host.tree);
    ui::SetModalHook(nullptr);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}
BENCHMARK(BM_RestoreThroughWizard)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
