// The roads by which the storage windows below this folder reach its
// windows: a download and a deletion of a storage's files run in the run
// window, and a storage's contents open in the set viewer.
#include "runs/RunsWindowRoads.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/core/BackupExecutor.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/WindowRoads.h"
#include "runs/ShowViewObjectDlg.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "util/FileSearcher.h"

namespace {

class RunsWindowRoadsTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    RegisterRunsWindowRoads();
    ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
    ASSERT_EQ(1u, Archives().size());
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    runtest::CRunWindowTest::TearDown();
  }
  // The set's archive as the storage tree hands it over: its path below
  // the storage.
  void AddArchive(CFilesToBackupArray& files) {
    const std::filesystem::path archive(Archives()[0]);
    CFileSearcher::CFileInfo file;
    file.m_strName = ov::test::FromUtf8(std::filesystem::relative(archive, scratch.Native("store")).string());
    file.m_nAttributes = 0;
    files.Add(file, 0);
  }
  // Runs the road with the run window driven to its end.
  int RunRoad(int type, CRestoreInfo& request, CFilesToBackupArray& files) {
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      auto* window = dynamic_cast<CIntBackupDlg*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !window->IsWorkerRunning(); }, 120000));
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    };
    ui::SetModalHook(hook);
    const int result = GetWindowRoads().RunSetWindow(&set, type, &request, &files);
    ui::SetModalHook(nullptr);
    return result;
  }
};

TEST_F(RunsWindowRoadsTest, StorageFilesAreDownloadedAndDeletedInTheRunWindow) {
  const std::string archive = Archives()[0];
  const std::string name = std::filesystem::path(archive).filename().string();
  CRestoreInfo request;
  request.TargetFolder = scratch.Path("down/");
  std::filesystem::create_directories(scratch.Native("down"));
  CFilesToBackupArray files;
  AddArchive(files);
  RunRoad(CRunProcessTypes::PROCESS_DOWNLOAD_FROM_STORAGE, request, files);
  EXPECT_EQ(scratch.Read("down/" + name), scratch.Read(std::filesystem::relative(archive, scratch.Native("")).string()));

  CRestoreInfo none;
  CFilesToBackupArray deleted;
  AddArchive(deleted);
  RunRoad(CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE, none, deleted);
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(RunsWindowRoadsTest, AStoragesContentsOpenInTheSetViewer) {
  int mode = 0;
  KString shown;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    auto* viewer = dynamic_cast<CShowViewObjectDlg*>(CWnd::FromHandlePermanent(hwnd));
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !viewer->IsFilling(); }, 60000));
    mode = viewer->GetMode();
    shown = viewer->GetSet()->m_strStoragePath;
    ui::test::PressKey(hwnd, VK_ESCAPE);
  });
  GetWindowRoads().ShowStorageContents(&set);
  EXPECT_EQ(mode, CShowViewObjectDlg::MODE_STORAGE);
  EXPECT_EQ(shown, scratch.Path("store/"));
}

}  // namespace
