// The windows that reach other computers, servers and stores: the
// computers backed up without an agent of their own, the backup disk
// synchronised with the office's bucket, the remote support program on its
// way, the catalogs fetched from a set's storage, the continuous protection
// of the documents, saved settings offered back by a restore, and the
// settings editor.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/cdp/CDP.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/cdp/FileMonitoringBackupAPI.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/http/FileWinInetDownloader.h"
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/WindowRoads.h"
#include "platform/ui/PropertySheet.h"
#include "runs/DownloadCatalogFilesPage.h"
#include "runs/FileBackupStat.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/RemoteAccessDownloadDlg.h"
#include "engine/base/ProcessMessages.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/RegistryFileTreeCtrl.h"
#include "runs/RemoteStorageSyncPage.h"
#include "runs/ShowViewObjectDlg.h"
#include "sets/CDPTrayDialog.h"
#include "sets/CDPTrayTool.h"
#include "sets/SetsWindowRoads.h"
#include "testing/DownloadTestServer.h"
#include "testing/OnlineServerSupport.h"
#include "resources/storage.h"
#include "shell/pictures/PictureHome.h"
#include "storage/AgentlessComputerInfoDlg.h"
#include "storage/AgentlessSettingsDlg.h"
#include "testing/ui/TestHelper.h"
#include "tools/optionsedit/SettingsEditor.h"
#include "tools/optionsedit/SettingsEditorDlg.h"

namespace fs = std::filesystem;

namespace {

class RemotePictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    // The servers started here find their way in the new home, not in
    // the one the staging replaced.
    fs::current_path(pictures::kHome);
    // The program's own roads: an agent's entry offers a new certificate,
    // as in the program.
    RegisterSetsWindowRoads();
  }
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    PictureHome::TearDown();
  }
};

// Hands the engine's offer of the saved settings to the program's handler
// of the engine's questions, as a run window does.
class OfferedSettings : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_SHOW_REGISTRY_BACKUP) return AnswerProcessMessage(type, data, nullptr);
    return CProcessObject::DefaultAnswer(type, data);
  }
};

// The office's computers reached through their agents: office-pc and the
// reception's computer as Anna's colleagues log on, the file server as its
// backup account; office-pc's entry open.
TEST_F(RemotePictures, TheComputersBackedUpWithoutAnAgent) {
  const KString list = GetFNFromSessionBackupHome(_T("agentless.dat"), 0);
  const KString engine = ov::test::FromUtf8(Home(".config/ovindo/agentless/engine.pem").string());
  pictures::Write(ov::test::ToUtf8(engine), "-----BEGIN PRIVATE KEY-----\n");
  struct Computer {
    const char16_t* name;
    const char16_t* user;
    const char16_t* certificate;  // the agent's, pinned
  } computers[] = {
      {u"office-pc", u"anna", u"office-pc.pem"},
      {u"reception", u"tom", u"reception.pem"},
      {u"files.office.example.org", u"backup", u"files.pem"},
  };
  CAgentlessDatabase database;
  for (const Computer& computer : computers) {
    CAgentlessFileSystem::CComputerData record;
    record.m_strComputerName = computer.name;
    record.m_strUserName = computer.user;
    record.m_strPassword = u"Tuesday-tapes";
    record.m_strFirstPEMFile = engine;
    const fs::path pinned = Home(".config/ovindo/agentless") / ov::test::ToUtf8(computer.certificate);
    pictures::Write(pinned, "-----BEGIN CERTIFICATE-----\n");
    record.m_strSecondPEMFile = ov::test::FromUtf8(pinned.string());
    record.m_strServiceName = g_pOEMInfo ? g_pOEMInfo->AGENTLESS_SERVICE_NAME : KString(u"AgentlessBackupService");
    record.m_strLogFile = CAgentlessComputerInfoDlg::GetAgentlessLogFileName(computer.name);
    record.m_strAgentFolder = u"/opt/ovindo/bin/";
    database.Add(record);
  }
  ASSERT_TRUE(database.Save(list, _T("")));

  CAgentlessSettingsDlg dialog(list, nullptr);
  bool entry = false, drawn = false;
  Drive([&](CWnd* window) {
    if (window != &dialog) {
      Picture(window->m_hWnd, "agentless-entry.png");
      entry = true;
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    dialog.m_List.SetCurSel(0);
    ui::test::Click(dialog.m_hWnd, IDC_AGENTLESS_EDIT);
    Picture(dialog.m_hWnd, "agentless-list.png");
    drawn = true;
    ui::test::Click(dialog.m_hWnd, IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_TRUE(entry);
  EXPECT_TRUE(drawn);
}

// The synchronisation that calls `midway` (on the window's thread, the
// copy waiting meanwhile) once about half the bytes went up.
class WatchedSync : public CRemoteStorageSyncPage {
 public:
  using CRemoteStorageSyncPage::CRemoteStorageSyncPage;
  std::function<void()> midway;

 protected:
  void UpdateProgress() override {
    CRemoteStorageSyncPage::UpdateProgress();
    const CStatistics& up = GetToRemote();
    if (midway && up.nCopiedBytes < up.nTotalBytes && GetProgressPosition(up) >= 45) {
      const std::function<void()> once = std::move(midway);
      midway = nullptr;
      ui::RunOnGuiThread(once);
    }
  }
};

// The backup disk and the office's bucket, both ways: every archive of
// Anna's three sets on the disk goes up, drawn halfway; the bucket is reached by its
// name, and holds nothing the disk has not.
TEST_F(RemotePictures, TheBackupDiskSynchronisedWithTheOfficesBucket) {
  const std::string missing = onlinetest::MissingServers();
  ASSERT_TRUE(missing.empty()) << missing;
  onlinetest::CS3Server bucket;
  // The bucket the server holds besides its own: a folder of its store,
  // empty at each start.
  fs::remove_all("/tmp/s3");
  fs::create_directories("/tmp/s3/s3data/office-backups");
  ASSERT_TRUE(bucket.Start("/tmp/s3"));
  CBackupStorageInfo local, remote;
  local.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  local.m_strStoragePath = ov::test::FromUtf8((pictures::kMedia / "").string());
  bucket.PointAt(remote, u"anna");
  remote.m_FTPLogon.m_strServer.Replace(u"s3://ovbucket/office?", u"s3://office-backups/office?");
  WatchedSync page(local, remote, CBackupStorageSimpleSync::SYNC_BOTH, FALSE);
  bool drawn = false;
  page.midway = [&] {
    ui::test::Flush();
    Picture(page.m_hWnd, "remote-storage-sync.png");
    drawn = true;
  };
  Drive([&](CWnd* window) {
    if (window != &page) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !page.IsWorking(); }, 120000));
    ui::test::Click(page.m_hWnd, IDCANCEL);
  });
  page.DoModal();
  Drive(nullptr);
  bucket.Stop();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(m_boxes.empty());
}

// The remote support program halfway down from the support site (which
// holds the second half back until it is let go): the window is cancelled
// there, so nothing is started.
TEST_F(RemotePictures, TheRemoteSupportProgramHalfwayDown) {
  servertest::CDownloadServer site;
  fs::remove_all("/tmp/site");
  pictures::Write("/tmp/site/site/app", pictures::Noise(3 << 20, 7));
  ASSERT_TRUE(site.Start("/tmp/site", "/tmp/site/site"));
  CFileWinInetDownloader::SetDefaultTrustFile(ov::test::FromUtf8(site.Certificate()));
  m_oem.REMOTE_SUPPORT_APPLICATION_URL = ov::test::FromUtf8(site.Secure("/gated/app"));
  CRemoteAccessDownloadDlg dialog;
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (window != &dialog) {
      ui::test::Click(window->m_hWnd, IDOK);
      return;
    }
    HWND line = ::GetDlgItem(dialog.m_hWnd, IDC_COLLECT_ACTION);
    ASSERT_TRUE(ui::PumpMessagesUntil(
        [&] {
          WCHAR text[64] = {};
          ::GetWindowTextW(line, text, 64);
          return std::u16string(text) == u"50 %";
        },
        60000));
    Picture(dialog.m_hWnd, "remote-support-download.png");
    drawn = true;
    ui::test::Click(dialog.m_hWnd, IDCANCEL);
    EXPECT_TRUE(site.Release());
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !dialog.IsWorkerRunning(); }, 60000));
    ui::test::FireTimer(dialog.m_hWnd, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
  });
  dialog.Run();
  Drive(nullptr);
  CFileWinInetDownloader::SetDefaultTrustFile(nullptr);
  EXPECT_TRUE(drawn);
}

// The page of a catalog download that calls `midway` (on the window's
// thread, the engine waiting meanwhile) as the engine starts on the third
// catalog.
class WatchedCatalogPage : public CDownloadCatalogFilesPage {
 public:
  WatchedCatalogPage(CDirInfo* set, std::function<void()> midway)
      : CDownloadCatalogFilesPage(set), m_midway(std::move(midway)) {}
  int ProcessMessage(int type, void* data) override {
    const int answer = CDownloadCatalogFilesPage::ProcessMessage(type, data);
    if (type == PM_ACTION_FILE && ++m_files == 3) ui::RunOnGuiThread(m_midway);
    return answer;
  }

 private:
  std::function<void()> m_midway;
  int m_files = 0;
};

// The catalogs of the documents fetched again from the backup disk, as
// after a new installation: the wizard two catalogs of three into it.
TEST_F(RemotePictures, TheCatalogsOfTheDocumentsFetchedAgain) {
  CDirInfo* documents = Set(pictures::kDocuments);
  ASSERT_TRUE(documents->DeleteCatalogFiles());
  HWND wizard = nullptr;
  bool drawn = false;
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
  Drive([&](CWnd* window) {
    if (dynamic_cast<CPropertySheet*>(window) && !wizard) {
      wizard = window->m_hWnd;
      ui::test::Click(wizard, ID_WIZNEXT);
      if (::IsWindow(wizard) && ::IsWindowVisible(wizard)) ui::test::Click(wizard, IDCANCEL);
      return;
    }
    ui::test::Click(window->m_hWnd, IDCANCEL);
  });
  EXPECT_TRUE(RunCatalogDownloadWizard(documents, [&](CDirInfo* copy) {
    return std::make_unique<WatchedCatalogPage>(copy, [&] {
      ui::test::Flush();
      Picture(wizard, "catalog-download.png");
      drawn = true;
    });
  }));
  Drive(nullptr);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(documents->IsCatalogFilesExist());
}

// The protection tool held by its engine, once a protection backup saved
// the first of its files (a file is counted, then its bytes), until it is
// let go: the run in the middle of its work.
class HeldProtection : public CCDPTrayDialog {
 public:
  using CCDPTrayDialog::CCDPTrayDialog;
  int ProcessMessage(CProcessObject::CLinkInfo* link, int type, void* data) override {
    const int answer = CCDPTrayDialog::ProcessMessage(link, type, data);
    if (type == PM_POSITION && holding && ++m_positions == 1) gate.Wait();
    return answer;
  }

  std::atomic<bool> holding{false};
  pictures::Gate gate;

 private:
  int m_positions = 0;
};

// Anna's documents under continuous protection: after the tool's first
// backup, two letters written to Kessler GmbH are saved at the next
// interval, the tool drawn when the first is saved and the second not yet.
TEST_F(RemotePictures, TheDocumentsUnderContinuousProtection) {
  InitCDPGlobals();
  ui::test::SetSystemTray(true);
  // The repair information was saved when the sets were made.
  CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(CBackupSettingNames::BACKUP_REPAIR_INFORMATION, 1);
  CFileMonitoringBackupAPI::CBackupConfiguration configuration;
  configuration.m_strSetName = pictures::kDocuments;
  ASSERT_TRUE(configuration.Save(CCDPToolAPI::GetIniFileName()));
  {
    HeldProtection dialog(nullptr);
    const HWND window = dialog.CreateUI(0);
    ASSERT_NE(window, nullptr);
    dialog.TimerAction(dialog.GetNextBackupTime());
    dialog.WaitForBackup();
    std::string terms;
    for (int i = 0; i < 40; ++i)
      terms += "The shelves are delivered within two weeks of this confirmation; the invoice follows the delivery.\n";
    pictures::Write(Home("Documents/Letters/" + pictures::Today() + " Order confirmation.txt"),
                    "Order confirmation\n\nDear Mr Kessler,\n\nwe confirm your order of four shelves.\n\n" + terms);
    pictures::Write(Home("Documents/Letters/" + pictures::Today() + " Delivery address.txt"),
                    "Delivery address\n\nDear Mr Kessler,\n\nplease deliver the shelves to our new office.\n\n" + terms);
    dialog.OnTimer(CCDP::TIMER_ID);
    dialog.holding = true;
    dialog.TimerAction(dialog.GetNextBackupTime());
    const bool held =
        ui::PumpMessagesUntil([&] { return dialog.gate.Waiting() || !dialog.IsBackupRunning(); }, 60000);
    EXPECT_TRUE(held && dialog.gate.Waiting());
    // The counts are painted once a second. The time left is the byte
    // rate's estimate cut to whole seconds: a few seconds into the run it
    // tells the time the second letter takes, which one second cuts to none.
    const int64_t second = CFileBackupStat::SystemNow();
    ui::PumpMessagesUntil([&] { return CFileBackupStat::SystemNow() >= second + 3; }, 8000);
    dialog.OnTimer(CCDP::TIMER_ID);
    Picture(window, "cdp-tool.png");
    dialog.gate.LetGo();
    dialog.WaitForBackup();
  }
  ui::test::RestoreSystemTray();
}

// The invoice program's settings, saved with the documents, offered back
// by a restore of the documents into a folder of their own (which leaves
// the settings as they are): every value ticked for writing back.
TEST_F(RemotePictures, TheInvoiceProgramsSettingsOfferedByARestore) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Invoices", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const std::pair<const char16_t*, const char16_t*> values[] = {
      {u"Last invoice", u"2026-118"}, {u"Folder", u"/home/anna/Documents/Invoices"}, {u"Currency", u"EUR"}};
  for (const auto& [name, text] : values) {
    const std::string bytes = ov::test::RegistrySz(text);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  const DWORD reminders = 14;
  RegSetValueExW(key, u"Reminder days", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&reminders), sizeof reminders);
  RegCloseKey(key);
  CDirInfo* documents = Set(pictures::kDocuments);
  documents->m_IncludeList.Add(_T("HKEY_CURRENT_USER\\Software\\Invoices"), 1);
  ASSERT_EQ(documents->Save(), CDirInfo::SAVE_OK);
  ASSERT_EQ(documents->RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1), 0);

  bool drawn = false;
  Drive([&](CWnd* window) {
    auto* viewer = dynamic_cast<CShowViewObjectDlg*>(window);
    if (!viewer) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !viewer->IsFilling(); }, 60000));
    CRegistryFileTreeCtrl& tree = viewer->GetRegistryTree();
    tree.OnCheckClicked(tree.GetRootItem(), 0, 1);
    pictures::ExpandAll(tree);
    Picture(viewer->m_hWnd, "registry-backup-tree.png");
    drawn = true;
    ui::test::PressKey(viewer->m_hWnd, VK_ESCAPE);
  });
  CBackedFilesList list;
  ASSERT_TRUE(documents->CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo restore;
  for (int i = 0; i < list.GetSize(); ++i) restore.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  restore.Target = ov::test::FromUtf8(Home("Restored/").string());
  restore.RestoreRegistry = 0;
  OfferedSettings offer;
  EXPECT_EQ(documents->RunRestore(restore, &offer), 0);
  Drive(nullptr);
  EXPECT_TRUE(drawn);
}

// The settings editor of the program over Anna's own settings: archives
// for the office's server wait in the program's own queue, as many as fit
// in 4 GB, in parts a CD holds, sent at a pace that leaves the office's
// line free for the others.
TEST_F(RemotePictures, TheSettingsEditor) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Vorlish\\OVShell", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::pair<const char16_t*, DWORD> numbers[] = {
      {u"QueueSizeLimit", 4096}, {u"FTPBackupArchiveSize", 650}, {u"FTPBackupArchiveBandwidthLimit", 512}};
  for (const auto& [name, number] : numbers)
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);
  CSettingsEditorDlg editor(kOVShellEdition);
  EXPECT_TRUE(PictureOfModal([&] { editor.DoModal(); }, "optionsedit.png"));
}

}  // namespace
