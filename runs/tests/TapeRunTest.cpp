// A set on a file-backed tape unit, backed up and restored through the run
// window; the engine's question about a tape it cannot use (the device
// errors) comes as the error list, whose eject takes the tape out of the
// unit, so that the user can put another in and retry.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/devices/DiscDrive.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/base/ProcessMessages.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TapeTestSupport.h"
#include "resources/storage.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "storage/ShowTapeErrorsDlg.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that do not compress, so that the archive is as large as they are.
std::string Noise(size_t n, uint32_t seed) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

class TapeRunTest : public runtest::CRunWindowTest {
 protected:
  void SetUp() override {
    runtest::CRunWindowTest::SetUp();
    m_strUnit = m_Units.Make(tapetest::UnitKind::File, scratch.Native("unit0.tape"), m_nCapacity);
    set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
    set.m_TapeDevice.m_strUnitName = m_strUnit;
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  }
  bool TapeLoaded() { return tapetest::TapeLoaded(scratch.Native("unit0.tape")); }
  // The error list's lines and whether it offers the eject.
  static std::vector<std::string> Lines(CShowTapeErrorsDlg& dialog) {
    std::vector<std::string> lines;
    auto* list = static_cast<CListBox*>(dialog.GetDlgItem(IDC_TAPEERR_LIST));
    for (int i = 0; list && i < list->GetCount(); ++i) {
      CString line;
      list->GetText(i, line);
      lines.push_back(ov::test::ToUtf8(line.GetString()));
    }
    return lines;
  }

  tapetest::CTapeUnitFixture m_Units;
  KString m_strUnit;
  uint64_t m_nCapacity = CFileTapeDevice::DEFAULT_CAPACITY;
};

// The device question shows the error list; the eject is offered for the
// media this computer can take out (its tape unit, a removable medium) and
// takes the tape out; Retry answers 1, Cancel 0.
TEST_F(TapeRunTest, TheDeviceQuestionEjectsTheMediumAndRetries) {
  KStringArray lines;
  lines.Add(_T("The tape in the unit is full."));
  // libburn's recorder of an image file, as the program's setting names it.
  CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, scratch.Path("disc.iso"));
  const KString recorder = CCDRecorderPath::MakePath(KString(_T("stdio:")) + scratch.Path("disc.iso"));
  const struct {
    const char* name;
    int kind;
    const TCHAR* path;    // the storage path
    const TCHAR* server;  // a unit of another computer
    bool eject;           // offered
    bool tapeOut;         // the tape was taken out
    int button;
    int answer;
  } rows[] = {
      {"tape unit, ejected, retry", CBackupStorageInfo::STORAGE_TAPE, _T(""), _T(""), true, true, IDOK, 1},
      {"tape unit, cancel", CBackupStorageInfo::STORAGE_TAPE, _T(""), _T(""), true, true, IDCANCEL, 0},
      {"another computer's unit", CBackupStorageInfo::STORAGE_TAPE, _T(""), _T("server"), false, false, IDOK, 1},
      {"a disc recorder", CBackupStorageInfo::STORAGE_REMOVABLE, recorder, _T(""), true, false, IDOK, 1},
      {"a folder", CBackupStorageInfo::STORAGE_FOLDER, _T("/tmp/"), _T(""), false, false, IDOK, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0u, CFileTapeDevice::Insert(scratch.Native("unit0.tape")));
    set.m_nStorageType = row.kind;
    set.m_TapeDevice.m_strServer = row.server;
    set.m_strStoragePath = row.path;
    ASSERT_EQ(1, set.LockProcess(nullptr));
    std::vector<std::string> shown;
    bool offered = false;
    std::function<void(HWND)> hook = [&](HWND window) {
      auto* dialog = dynamic_cast<CShowTapeErrorsDlg*>(CWnd::FromHandlePermanent(window));
      ASSERT_NE(dialog, nullptr);
      shown = Lines(*dialog);
      offered = dialog->GetDlgItem(IDC_TAPEERR_EJECT)->IsWindowVisible() != FALSE;
      if (offered) ui::test::Click(window, IDC_TAPEERR_EJECT);
      ui::test::Click(window, row.button);
    };
    ui::SetModalHook(hook);
    EXPECT_EQ(row.answer, AnswerProcessMessage(PM_DEVICE_ERRORS, &lines, set.GetProcessInfo()));
    set.UnLockProcess();
    EXPECT_EQ(std::vector<std::string>{"The tape in the unit is full."}, shown);
    EXPECT_EQ(row.eject, offered);
    EXPECT_EQ(!row.tapeOut, TapeLoaded());
    EXPECT_TRUE(Boxes().empty()) << "the eject worked, so it says nothing: "
                                 << (Boxes().empty() ? "" : ov::test::ToUtf8(Boxes()[0].c_str()));
    boxes.clear();
  }
}

// Another program holds the unit when the run reaches it: the error list
// says so over the run window, owned by it (not behind it, under the main
// window), and Retry goes on once the unit is free.
TEST_F(TapeRunTest, ABusyUnitIsToldOverTheRunWindow) {
  const int holder = ::open(scratch.Native("unit0.tape").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX));
  bool held = true;
  int questions = 0;
  HWND runWindow = nullptr, owner = nullptr;
  std::vector<std::string> lines;
  CIntBackupDlg backup(&set, CIntBackupDlg::PROCESS_FULL, 1);
  RunModal(backup, {}, [&](HWND window) {
    auto* dialog = dynamic_cast<CShowTapeErrorsDlg*>(CWnd::FromHandlePermanent(window));
    if (!dialog) {
      ui::test::Click(window, IDCANCEL);
      return;
    }
    ++questions;
    runWindow = backup.GetSafeHwnd();
    owner = ::GetWindow(window, GW_OWNER);
    lines = Lines(*dialog);
    ::close(holder);  // the other program lets go of the unit
    held = false;
    ui::test::Click(window, IDOK);
  });
  if (held) ::close(holder);
  EXPECT_EQ(1, questions);
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("Another program uses the tape unit.")) << lines[0];
  EXPECT_NE(nullptr, runWindow);
  EXPECT_EQ(runWindow, owner);
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount()) << LogText();
}

class FullTapeRunTest : public TapeRunTest {
 protected:
  void SetUp() override {
    m_nCapacity = 1u << 20;
    TapeRunTest::SetUp();
    // The archive does not fit on the first tape.
    scratch.Write("src/noise.bin", Noise(3u << 20, 7));
  }
};

// The first tape fills half way through the archive: the run asks with the
// error list, the user ejects the full tape there, puts a blank one in and
// retries; the archive goes whole onto the second tape, and a restore
// through the run window brings every file back from it.
TEST_F(FullTapeRunTest, ABackupToTapeAndItsRestoreThroughTheRunWindow) {
  const std::string second = scratch.Native("second.tape");
  ASSERT_EQ(0u, CFileTapeDevice::Create(second));
  int questions = 0;
  bool loadedAfterEject = true;
  CIntBackupDlg backup(&set, CIntBackupDlg::PROCESS_FULL, 1);
  RunModal(backup, {}, [&](HWND window) {
    auto* dialog = dynamic_cast<CShowTapeErrorsDlg*>(CWnd::FromHandlePermanent(window));
    if (!dialog) {
      ui::test::Click(window, IDCANCEL);
      return;
    }
    ++questions;
    const std::vector<std::string> lines = Lines(*dialog);
    EXPECT_EQ(1u, lines.size());
    if (!lines.empty()) EXPECT_NE(std::string::npos, lines[0].find("full")) << lines[0];
    ui::test::Click(window, IDC_TAPEERR_EJECT);
    loadedAfterEject = TapeLoaded();
    // The full tape goes to the shelf, a blank one into the unit.
    fs::rename(scratch.Native("unit0.tape"), scratch.Native("first.tape"));
    fs::rename(second, scratch.Native("unit0.tape"));
    ui::test::Click(window, IDOK);
  });
  EXPECT_EQ(1, questions);
  EXPECT_FALSE(loadedAfterEject) << "the eject took the full tape out";
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount()) << LogText();

  // Restored elsewhere from the second tape alone.
  set.DeleteCatalogFiles();
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("restored/");
  info.SetCommonInternalVariables(&set);
  CIntBackupDlg restore(&set, CIntBackupDlg::PROCESS_RESTORE, 1, &info);
  RunModal(restore, {}, [](HWND window) { ui::test::Click(window, IDCANCEL); });
  EXPECT_EQ(3, info.RestoredFiles.GetSize());
  const std::string restored = scratch.Native("restored") + scratch.Native("src");
  EXPECT_EQ("alpha", ReadAll(restored + "/a.txt"));
  EXPECT_EQ(std::string(70000, 'b'), ReadAll(restored + "/sub/b.txt"));
  EXPECT_EQ(Noise(3u << 20, 7), ReadAll(restored + "/noise.bin"));
  EXPECT_FALSE(set.IsGlobalLocked());
}

}  // namespace
