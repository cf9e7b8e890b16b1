// Set operations: starting the continuous-protection tool (the program here
// is a small script that hands its arguments back through a pipe), its
// automatic start and a failed start; deleting a set with its scheduled
// runs; copying or splitting the newest archive.
#include "sets/SetOperations.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/core/BackupExecutor.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/schedule/CronTable.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/keys/SecurityProvider.h"
#include "platform/ui/PropertySheet.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "util/KDateUtil.h"
#include "gui/tests/ShellTestHome.h"
#include "runs/ArchiveInfoDlg.h"
#include "runs/CopyFilesPage1.h"
#include "runs/CopyFilesPage2.h"
#include "runs/FileSplitterWizard.h"
#include "runs/IntBackupDlg.h"
#include "sets/tests/WizardTestHome.h"
#include "testing/ui/TestHelper.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"

namespace {

class SetOperationsTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    m_program = GetCurrentModuleFileName();
    m_starter = g_pfnStartCDPTool;
  }
  void TearDown() override {
    g_pfnStartCDPTool = m_starter;
    SetCurrentModuleFileName(m_program);
    ShellTestHome::TearDown();
  }
  static KString AutostartCommand() {
    int enabled = 0;
    KString command;
    CCDPToolAPI::ExchangeAutoStartupKey(0, enabled, command);
    return enabled ? command : KString();
  }

  KString m_program;
  int (*m_starter)(const TCHAR*) = nullptr;
  ov::test::TempFolder m_folder;
};

TEST_F(SetOperationsTest, ToolIsStartedInTheNotificationAreaAndStartsWithTheSession) {
  // The "program" writes its arguments into a pipe that the test reads.
  const std::string pipe = m_folder.Native("arguments");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string script =
      m_folder.Write("ovshell", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + pipe + "'\n");
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("ovshell")));
  const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  RunCDPTool(1);

  // A start that went wrong never writes: the wait ends after ten seconds.
  std::string arguments;
  pollfd wait{fd, POLLIN, 0};
  while (poll(&wait, 1, 10000) == 1) {
    char buffer[256];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    arguments.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  EXPECT_EQ(arguments, "/CDPTOOLMIN\n");
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(ov::test::ToUtf8(AutostartCommand()), script + " /CDPTOOLMIN");
}

TEST_F(SetOperationsTest, FailedToolStartIsShownAndKeepsTheAutomaticStart) {
  ASSERT_TRUE(CCDPToolAPI::UpdateAutoStartupKey(1));
  const KString before = AutostartCommand();
  ASSERT_FALSE(before.IsEmpty());
  g_pfnStartCDPTool = [](const TCHAR*) { return 0; };
  // Asked to take the automatic start away, a failed start leaves it.
  RunCDPTool(0);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(KString(m_boxes.front().c_str()), m_lang.GetMessage(114));
  EXPECT_EQ(AutostartCommand(), before);
}

}  // namespace

// Deleting a set takes its scheduled runs out of the table and says so,
// naming the set; the other sets' lines and lines that are not ours stay
// byte for byte.
class DeleteBackupSetTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    NoteMessageBoxes();
    m_boxAnswer = IDYES;
  }
  std::unique_ptr<CDirInfo> SaveSet(const TCHAR* description, bool scheduled) {
    auto set = std::make_unique<CDirInfo>();
    set->m_strDescription = description;
    set->m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set->m_strStoragePath = m_folder.Path("store/");
    set->m_Trigger.m_bOn = scheduled;
    set->m_Trigger.m_nHour = 21;
    set->m_Trigger.m_nMinute = 15;
    EXPECT_EQ(set->Save(), CDirInfo::SAVE_OK);
    if (scheduled) EXPECT_TRUE(m_scheduler.CreateNewTask(set.get(), CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));
    return set;
  }
  // The table's lines that belong to a task named `task`.
  static std::string TaskLines(const std::string& table, const std::string& task) {
    std::string lines;
    size_t at = 0;
    const std::string marker = std::string(CCronTable::MARKER) + task;
    while ((at = table.find(marker, at)) != std::string::npos) {
      const size_t end = table.find('\n', table.find('\n', at) + 1);
      lines += table.substr(at, end - at + 1);
      at = end;
    }
    return lines;
  }
  std::string Table() const {
    std::ifstream in(Home("crontab"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void SetTable(const std::string& text) const { std::ofstream(Home("crontab"), std::ios::binary) << text; }

  ov::test::TempFolder m_folder;
  CDirInfoScheduleManagerAPI m_scheduler{GetProgramName(), nullptr};
};

TEST_F(DeleteBackupSetTest, TheSetsScheduledRunsGoWithItAndNothingElse) {
  auto docs = SaveSet(u"Docs", true);
  auto photos = SaveSet(u"Photos", true);
  // A single run of Docs tomorrow, besides its daily one.
  SYSTEMTIME tomorrow;
  ASSERT_TRUE(KDateUtil::TimeToSystemTime(static_cast<int64_t>(time(nullptr)) + 86400, tomorrow));
  ASSERT_TRUE(m_scheduler.CreateNewTask(docs.get(), CDirInfoScheduleManagerAPI::RUN_FULL, tomorrow));
  // The user's own lines around ours.
  const std::string own = "# my own jobs\nMAILTO=me\n5 4 * * * /usr/bin/true 'Docs'\n";
  const std::string before = own + Table();
  SetTable(before);
  const std::string docsTask = ov::test::ToUtf8(m_scheduler.GetTaskName(docs.get(), nullptr));
  ASSERT_NE(TaskLines(before, docsTask).find(" - "), std::string::npos) << "the single run is there";
  const std::string photosLines = TaskLines(before, ov::test::ToUtf8(m_scheduler.GetTaskName(photos.get(), nullptr)));
  ASSERT_FALSE(photosLines.empty());

  ASSERT_TRUE(DeleteBackupSet(docs.get()));
  const std::string after = Table();
  EXPECT_EQ(after.find(docsTask), std::string::npos) << after;
  EXPECT_EQ(after, own + photosLines) << "everything else stays as it was";
  ASSERT_EQ(m_boxes.size(), 2u);  // the question, then what was done
  EXPECT_EQ(m_boxes[0], u"Delete this backup set?\n\n\"Docs\"") << "the question names the set";
  EXPECT_NE(m_boxes[1].find(u"\"Docs\""), std::u16string::npos);
  EXPECT_NE(m_boxes[1].find(u"scheduled runs with it"), std::u16string::npos);
  CDirInfoDatabase database(1);
  std::unique_ptr<CDirInfo> first(database.GetNext());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->m_strDescription, KString(u"Photos"));

  // A set that was never scheduled goes without a word about schedules.
  auto mail = SaveSet(u"Mail", false);
  m_boxes.clear();
  ASSERT_TRUE(DeleteBackupSet(mail.get()));
  EXPECT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(Table(), own + photosLines);
}

TEST_F(DeleteBackupSetTest, ATableThatCannotBeChangedIsNamedWithWhatToDo) {
  auto docs = SaveSet(u"Docs", true);
  // The table cannot be read or written: a folder lies in its place.
  std::filesystem::remove(Home("crontab"));
  std::filesystem::create_directory(Home("crontab"));
  ASSERT_TRUE(DeleteBackupSet(docs.get()));
  ASSERT_EQ(m_boxes.size(), 2u);
  EXPECT_NE(m_boxes[1].find(u"\"Docs\" was removed, but its scheduled runs could not be removed"), std::u16string::npos);
  EXPECT_NE(m_boxes[1].find(u"ovindo-task: " + std::u16string(static_cast<const TCHAR*>(m_scheduler.GetTaskName(docs.get(), nullptr)))),
            std::u16string::npos);
}

// Copy or split: the newest archive is tested in the run window (its
// information follows a test that passed), then the
// question chooses the copy wizard (Yes) or the file splitter (No); a set
// without an archive shows nothing at all.
class CopyOrSplitArchiveTest : public WizardTestHome {
 protected:
  // The archive test's run window: noted as "test", left to finish its run
  // and closed. False for any other window.
  static bool FinishTheTestRun(HWND hwnd, std::vector<std::string>& windows) {
    auto* run = dynamic_cast<CIntBackupDlg*>(CWnd::FromHandlePermanent(hwnd));
    if (!run) return false;
    windows.push_back("test");
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 300000));
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    return true;
  }
  // Answers "split" to the copy-or-split question and notes the name of
  // each archive the splitter is opened on: split in parts of `size`
  // bytes, or (null) the splitter closed unsplit.
  static std::vector<std::string> SplitTheNewest(CDirInfo* set, const char16_t* size) {
    ui::SetMessageBoxHook([](HWND, const std::u16string& text, const std::u16string&, UINT) {
      return text.find(u"\nNo: split it into parts") != std::u16string::npos ? IDNO : IDYES;
    });
    std::vector<std::string> windows, split;
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      if (FinishTheTestRun(hwnd, windows)) return;
      if (dynamic_cast<CFileSplitterWizard*>(CWnd::FromHandlePermanent(hwnd))) {
        WCHAR shown[1024] = {};
        GetDlgItemTextW(hwnd, IDC_SPLIT_SOURCE, shown, 1024);
        const std::string source = ov::test::ToUtf8(KString(shown));
        split.push_back(source.substr(source.rfind('/') + 1));
        if (size) {
          SetDlgItemTextW(hwnd, IDC_SPLIT_SIZE, size);
          ui::test::Click(hwnd, IDOK);
        }
      }
      ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);
    CopyOrSplitArchive(set);
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    return split;
  }
};

TEST_F(CopyOrSplitArchiveTest, TheAnswerChoosesTheWindowAndNoArchiveShowsNothing) {
  SaveSet(_T("Letters"));
  CDirInfo* set = FindSaved(_T("Letters"));
  ASSERT_NE(set, nullptr);
  struct Row {
    const char* what;
    bool backedUp;
    int answer;
    const char* window;  // the window after the test run, or null
    size_t questions;
  };
  const Row rows[] = {
      {"no archive yet", false, IDYES, nullptr, 0},
      {"copy", true, IDYES, "copy", 1},
      {"split", true, IDNO, "split", 1},
      {"neither", true, IDCANCEL, nullptr, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.backedUp && set->GetLastBackupTime() == 0)
      ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
    size_t questions = 0;
    std::u16string question;
    UINT buttons = 0;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT style) {
      ++questions;
      question = text;
      buttons = style & MB_TYPEMASK;
      return row.answer;
    });
    std::vector<std::string> windows;
    std::function<void(HWND)> hook = [&](HWND hwnd) {
      ui::SetModalHook(hook);
      if (FinishTheTestRun(hwnd, windows)) return;
      CWnd* window = CWnd::FromHandlePermanent(hwnd);
      if (dynamic_cast<CArchiveInfoDlg*>(window)) windows.push_back("information");
      else if (dynamic_cast<CCopyFilesPage1*>(window)) windows.push_back("copy");
      else if (dynamic_cast<CFileSplitterWizard*>(window)) windows.push_back("split");
      else windows.push_back("other");
      ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook(hook);
    CopyOrSplitArchive(set);
    ui::SetModalHook(nullptr);
    std::vector<std::string> expected;
    // A test that passed shows the archive's information.
    if (row.backedUp) expected.insert(expected.end(), {"test", "information"});
    if (row.window) expected.push_back(row.window);
    EXPECT_EQ(windows, expected);
    EXPECT_EQ(questions, row.questions);
    if (!row.questions) continue;
    // Yes, No and Cancel stay; the text says on lines of their own what
    // Yes and No do.
    EXPECT_EQ(buttons, static_cast<UINT>(MB_YESNOCANCEL));
    EXPECT_NE(question.find(u"\nYes: copy the archive"), std::u16string::npos) << ov::test::ToUtf8(question.c_str());
    EXPECT_NE(question.find(u"\nNo: split it into parts"), std::u16string::npos) << ov::test::ToUtf8(question.c_str());
  }
  CDirInfoDatabase::Delete(set);
}

// The copy of the newest archive counts its bytes (what it will write, and
// what the target must have room for) and keeps the archive as private as
// it is.
TEST_F(CopyOrSplitArchiveTest, TheCopyCountsTheArchivesBytesAndKeepsItPrivate) {
  SaveSet(_T("Letters"));
  CDirInfo* set = FindSaved(_T("Letters"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  CArchiveLocator locator(*set);
  KString error;
  const std::string archive = ov::test::ToUtf8(set->GetNewestArchivePath(locator, error));
  ASSERT_FALSE(archive.empty());
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDYES; });
  std::vector<std::string> windows;
  std::vector<KString> lines;
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (FinishTheTestRun(hwnd, windows)) return;
    CWnd* window = CWnd::FromHandlePermanent(hwnd);
    if (dynamic_cast<CCopyFilesPage1*>(window)) {
      ui::test::TypeText(hwnd, IDC_COPY_TARGET, static_cast<const TCHAR*>(m_files.Path("copies")));
      ui::test::TypeText(hwnd, IDC_COPY_COUNT, u"1");
      ui::test::Click(hwnd, IDOK);
      return;
    }
    if (auto* copying = dynamic_cast<CCopyFilesPage2*>(window)) {
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !copying->IsWorkerRunning(); }, 300000));
      lines = copying->GetThread()->GetLines();
    }
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(hook);
  CopyOrSplitArchive(set);
  ui::SetModalHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
  KString bytes;
  bytes.FormatBigNumber(std::filesystem::file_size(archive));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(ov::test::ToUtf8(KString(_T("Bytes to write: ")) + bytes), ov::test::ToUtf8(lines[0]));
  const std::string copy = m_files.Native("copies.0/") + archive.substr(archive.rfind('/') + 1);
  struct stat original {}, copied {};
  ASSERT_EQ(0, stat(archive.c_str(), &original));
  ASSERT_EQ(0, stat(copy.c_str(), &copied));
  EXPECT_EQ(0600u, original.st_mode & 0777);
  EXPECT_EQ(0600u, copied.st_mode & 0777);
  CDirInfoDatabase::Delete(set);
}

// A backup sent to an FTP server in parts (here to the folder that stands
// in for every server): the split takes its parts in their order, the next
// one offered once the one before was split; the splitter closed without a
// split ends the road.
TEST_F(CopyOrSplitArchiveTest, AnArchiveInPartsIsSplitPartByPart) {
  std::string noise(600000, '\0');
  uint32_t state = 12345;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  for (const char* name : {"docs/one.bin", "docs/two.bin", "docs/three.bin"}) {
    m_files.Write(name, noise);
    noise[0] = static_cast<char>(noise[0] + 1);
  }
  m_files.MakeFolder("ftp");
  m_files.MakeFolder("cut");
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("RedirectFTPTransfersToDiskFolder"), m_files.Path("ftp")));
  ASSERT_TRUE(CReserveConfDB().SetIntValue(_T("FTPBackupArchiveSize"), 1));
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("SplitTargetPath"), m_files.Path("cut"));
  SaveSet(_T("Letters"));
  CDirInfo* set = FindSaved(_T("Letters"));
  ASSERT_NE(set, nullptr);
  set->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set->m_FTPLogon.m_strServer = _T("127.0.0.1");
  set->m_FTPLogon.m_nPort = 21;
  set->m_FTPLogon.m_strUser = _T("anna");
  set->m_strFTPPath = _T("office");
  ASSERT_EQ(CDirInfo::SAVE_OK, set->Save());
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK)
      << std::ifstream(ov::test::ToUtf8(set->GetLogFileName())).rdbuf();
  const KString archive = set->GetArchiveFileName(CReserveSet::GetBackupKey(set->GetLastBackupTime()));
  std::vector<std::string> parts;
  for (int part = 0; part < 3; ++part) parts.push_back(ov::test::ToUtf8(CBackupFileNames::GetArchivePartName(archive, part)));
  for (const bool splitEach : {true, false}) {
    SCOPED_TRACE(splitEach ? "each part split" : "the first closed unsplit");
    const std::vector<std::string> split = SplitTheNewest(set, splitEach ? u"400000" : nullptr);
    EXPECT_EQ(splitEach ? parts : std::vector<std::string>{parts[0]}, split);
    if (!splitEach) continue;
    // Each part was cut in two, neither half over 400,000 bytes.
    size_t halves = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_files.Native("cut"))) {
      EXPECT_LE(entry.file_size(), 400000u) << entry.path();
      ++halves;
    }
    EXPECT_EQ(6u, halves);
  }
  CReserveConfDB().DeleteValue(_T("RedirectFTPTransfersToDiskFolder"));
  CReserveConfDB().DeleteValue(_T("FTPBackupArchiveSize"));
  CDirInfoDatabase::Delete(set);
}

// The files patch mode stored as patches in the newest archive are made
// again only with the older archive of their chain: a split takes that one
// along after the newest, as a copy does.
TEST_F(CopyOrSplitArchiveTest, ASplitTakesAlongTheArchivesItsPatchesNeed) {
  std::string big(300000, '\0');
  uint32_t state = 777;
  for (char& c : big) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 23);
  const int64_t start = time(nullptr) - 3600;
  auto put = [&](int64_t when) {
    m_files.Write("docs/big.bin", big);
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, m_files.Native("docs/big.bin").c_str(), times, 0));
  };
  put(start - 10);
  m_files.MakeFolder("cut");
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(_T("SplitTargetPath"), m_files.Path("cut"));
  SaveSet(_T("Letters"));
  CDirInfo* set = FindSaved(_T("Letters"));
  ASSERT_NE(set, nullptr);
  set->m_nPatchMode = 1;
  set->m_nPatchThresholdKB = 16;
  ASSERT_EQ(CDirInfo::SAVE_OK, set->Save());
  ASSERT_EQ(CBackupExecutor::RESULT_OK, CBackupExecutor(*set, 1).Run(CReserveSet::BACKUP_FULL, start));
  big[1000] ^= 1;
  put(start + 50);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, CBackupExecutor(*set, 1).Run(CReserveSet::BACKUP_REGULAR, start + 100));
  const std::string full = ov::test::ToUtf8(set->GetArchiveFileName(CReserveSet::GetBackupKey(start)));
  const std::string regular = ov::test::ToUtf8(set->GetArchiveFileName(CReserveSet::GetBackupKey(start + 100)));
  const std::vector<std::string> split = SplitTheNewest(set, u"200000");
  EXPECT_EQ((std::vector<std::string>{regular, full}), split);
  CDirInfoDatabase::Delete(set);
}

// A test stopped at the key question found no error: the road ends there,
// without the question whether to copy or split anyway, and without the
// copy or split.
TEST_F(CopyOrSplitArchiveTest, ATestStoppedAtTheKeyQuestionEndsTheRoad) {
  if (!CReserveCryptProvider().IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
  ASSERT_TRUE(CSecurityProvider().GenerateKey(u"Copy Key", u"copy password", 1024, 2048));
  SaveSet(_T("Letters"));
  CDirInfo* set = FindSaved(_T("Letters"));
  ASSERT_NE(set, nullptr);
  set->m_strKeyName = u"Copy Key";
  ASSERT_EQ(CDirInfo::SAVE_OK, set->Save());
  ASSERT_EQ(set->RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1), CBackupExecutor::RESULT_OK);
  std::vector<std::u16string> boxes;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    boxes.push_back(text);
    return IDYES;
  });
  std::vector<std::string> windows;
  std::function<void(HWND)> hook = [&](HWND hwnd) {
    ui::SetModalHook(hook);
    if (FinishTheTestRun(hwnd, windows)) return;
    CWnd* window = CWnd::FromHandlePermanent(hwnd);
    windows.push_back(dynamic_cast<CPropertySheet*>(window) ? "key" : "other");
    ui::test::Click(hwnd, IDCANCEL);
  };
  ui::SetModalHook(hook);
  CopyOrSplitArchive(set);
  ui::SetModalHook(nullptr);
  ui::SetMessageBoxHook(nullptr);
  EXPECT_EQ(windows, (std::vector<std::string>{"test", "key"}));
  for (const std::u16string& box : boxes) {
    EXPECT_EQ(box.find(u"anyway"), std::u16string::npos) << ov::test::ToUtf8(box.c_str());
    EXPECT_EQ(box.find(u"split it into parts"), std::u16string::npos) << ov::test::ToUtf8(box.c_str());
  }
  CDirInfoDatabase::Delete(set);
}
