/*
 * Drives the protection tool without a window, against real files, folder notices and archives in
 * a scratch folder. The fixture saves a set described "Docs" that takes src/ and stores to store/,
 * and the tool reaches it through the name in its configuration, not through the fixture's own
 * object. The tests hand the tool the time of a tick instead of sleeping, wait for the backup this
 * starts, then judge it by the files in the new archive and the version counts in the catalog.
 * TearDown stops the tool before the home and the sets file names go.
 */
#include "engine/cdp/CDP.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/ReserveState.h"
#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFileInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/TestText.h"
#include "util/CharSet.h"

namespace fs = std::filesystem;

namespace {

// The tool without a window: its log modes and the questions it got.
class CTestTool : public CCDP, public CCDP::ISetConiguration, public CFileMonitoringBackupAPI::IMessageController {
 public:
  // The object registers itself, so the tool reads its settings and asks its questions through the
  // overrides below.
  CTestTool() { AddSet(this); }
  // Stopping has to happen here: once the base destructor runs, the members are gone and virtual
  // calls no longer reach this class.
  ~CTestTool() override { StopBackup(); }

  CFileMonitoringBackupAPI::CBackupConfiguration* GetConfiguration() override { return &m_Configuration; }
  int EditConfiguration() override { return 0; }
  // A test raises this time to announce a changed configuration.
  int64_t GetConfigurationTime() override { return m_tConfiguration; }
  CFileMonitoringBackupAPI::IMessageController* GetMessageController() override { return this; }
  int ProcessMessage(CProcessObject::CLinkInfo*, int type, void* data) override {
    // Questions other than that about a changed file get the default answer, so no backup waits
    // for a user.
    if (type != PM_CDP_BACKUP_NOW || !data) return CProcessObject::DefaultAnswer(type, data);
    const auto* question = static_cast<const CCDPBackupQuestion*>(data);
    const std::string name = ov::test::ToUtf8(question->File->GetFileName());
    m_Asked.push_back(name);
    if (question->LastVersion) m_AskedWithVersion.insert(name);
    // Answer 1 lets the file into the backup and 2 leaves it out, so a name with ".pst" in it is
    // asked about but not stored.
    return name.find(".pst") != std::string::npos ? 2 : 1;
  }

  // One backup at the interval: the tick before it starts none.
  void RunDueBackup() {
    // The due time is passed in by hand, so the interval of 2 seconds is not waited for. A failed
    // ASSERT leaves this helper but not the test that called it.
    const int64_t due = GetNextBackupTime();
    TimerAction(due - 1);
    ASSERT_FALSE(IsBackupRunning());
    TimerAction(due);
    ASSERT_TRUE(IsBackupRunning());
    WaitForBackup();
  }

  CFileMonitoringBackupAPI::CBackupConfiguration m_Configuration;
  int64_t m_tConfiguration = 1;
  std::vector<int> m_Modes;
  std::vector<std::string> m_Asked;
  std::set<std::string> m_AskedWithVersion;

 protected:
  HWND CreateUI(int) override { return nullptr; }
  void DestroyUI() override {}
  void StartTimerUI() override {}
  void StopTimerUI() override {}
  void RunUI() override {}
  void ChangeLogUI(int mode, const TCHAR* text) override {
    // The base still does its own logging; the modes are kept in the order they come, which a test
    // compares.
    CCDP::ChangeLogUI(mode, text);
    m_Modes.push_back(mode);
  }
};

class CDPTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    // The names must be set before the set is saved: the tool looks the set up in this same file.
    CReserveState::SetFileNames(scratch.Path("sets.dat"), scratch.Path("config.dat"));
    scratch.Write("src/a.txt", "alpha");
    scratch.Write("src/sub/b.txt", "beta");
    set.m_strDescription = _T("Docs");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
    // Lower case on purpose: the set is saved as "Docs", and the lookup by description must not
    // depend on case.
    tool.m_Configuration.m_strSetName = _T("docs");
    tool.m_Configuration.m_nInterval = 2;
  }
  void TearDown() override {
    tool.StopBackup();  // its log is in the home that goes now
    CReserveState::ResetFileNames();
    ov::test::TestHome::TearDown();
  }
  // Before the first backup there is no store folder, and the list is empty.
  std::vector<std::string> Archives() {
    std::vector<std::string> found;
    if (fs::exists(scratch.Native("store")))
      for (auto& e : fs::recursive_directory_iterator(scratch.Native("store")))
        if (e.path().extension() == ".zip") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());  // names carry the backup time
    return found;
  }
  // The files of the one archive written since the last call, by their
  // names in the tree.
  std::set<std::string> NewestArchive() {
    // m_Seen remembers the archives of earlier calls, and insert reports true for a path not met
    // before. A test has to call this after each backup that writes an archive, even if it ignores
    // the result: with two backups since the last call, two archives are new and the expectation
    // below fails.
    std::set<std::string> names;
    std::vector<std::string> added;
    for (const std::string& archive : Archives())
      if (m_Seen.insert(archive).second) added.push_back(archive);
    // ASSERT cannot be used in a function that returns a value, hence the check and the early
    // return.
    EXPECT_EQ(1u, added.size());
    if (added.size() != 1) return names;
    CUnzFile zip;
    EXPECT_TRUE(zip.Open(ov::test::FromUtf8(added[0])));
    // Entry names carry no leading '/', so it is cut from the root as well: with a root of
    // /tmp/x/src/, the entry tmp/x/src/sub/b.txt becomes sub/b.txt.
    const std::string root = scratch.Native("src/").substr(1);
    for (int64_t i = 0; i < zip.GetEntryCount(); ++i) {
      CZipEntryInfo entry;
      // The folders' own entries (owners, modes, times) are no files.
      if (!zip.GetEntryInfo(i, entry) || entry.IsDirectory()) continue;
      std::string name = ov::test::ToUtf8(entry.Name);
      // A file from outside src/ keeps its full name, so it shows up as a difference in the
      // comparison.
      if (name.rfind(root, 0) == 0) name = name.substr(root.size());
      names.insert(name);
    }
    return names;
  }
  // Asks the set's catalog rather than the archives; a file it does not know counts as 0 versions.
  int Versions(const char* name) {
    CBackedFilesList list;
    set.CreateListOfBackedUpFiles(list, 0);
    const CBackedUpFileInfo* file = list.Find(scratch.Path(std::string("src/") + name));
    return file ? file->GetVersionCount() : 0;
  }
  // Members are destroyed in reverse order, so the tool stops before the set and the folder it
  // works on disappear. Keep the tool below both.
  ov::test::TempFolder scratch;
  CDirInfo set;
  CTestTool tool;
  std::set<std::string> m_Seen;
};

}  // namespace

// Three backups in a row: the whole set, then two changes, then one. That b.txt stays at one
// version shows that the later backups took the changed files and not the whole tree again.
TEST_F(CDPTest, ChangesAreBackedUpAtTheIntervalAndOnlyThey) {
  ASSERT_TRUE(tool.StartBackup());
  // The first backup compares the whole set: here it is the first of all.
  tool.RunDueBackup();
  EXPECT_EQ(CBackupExecutor::RESULT_OK, tool.GetLastResult());
  EXPECT_EQ((std::set<std::string>{"a.txt", "sub/b.txt"}), NewestArchive());

  scratch.Write("src/a.txt", "alpha, changed");
  fs::create_directories(scratch.Native("src/new/deeper"));
  // The file may be written before its folder is watched. The notice then names src/new alone, and
  // the backup has to find deeper/n.txt below it.
  scratch.Write("src/new/deeper/n.txt", "new");
  tool.RunDueBackup();
  EXPECT_EQ(2u, Archives().size());
  EXPECT_EQ((std::set<std::string>{"a.txt", "new/deeper/n.txt"}), NewestArchive());
  EXPECT_EQ(2, Versions("a.txt"));
  EXPECT_EQ(1, Versions("sub/b.txt"));

  // The new folder is watched now: its next change is seen by itself.
  scratch.Write("src/new/deeper/n.txt", "newer");
  tool.RunDueBackup();
  EXPECT_EQ(std::set<std::string>{"new/deeper/n.txt"}, NewestArchive());
  EXPECT_EQ(2, Versions("new/deeper/n.txt"));

  // Every backup was announced and its end told, in turn.
  std::vector<int> backupModes;
  // Other log modes may come in between and are skipped. A backup that started before the last one
  // ended would break the strict turn of 3 and 5.
  for (int mode : tool.m_Modes)
    if (mode == CCDP::LOG_BACKUP_STARTED || mode == CCDP::LOG_BACKUP_ENDED) backupModes.push_back(mode);
  EXPECT_EQ((std::vector<int>{3, 5, 3, 5, 3, 5}), backupModes);
}

TEST_F(CDPTest, NoBackupRunsWhileNothingChanged) {
  ASSERT_TRUE(tool.StartBackup());
  tool.RunDueBackup();
  // The first backup marks the files it stored, but the watcher does not ask for attribute
  // notices, and store/ lies outside src/. So the tool's own work does not count as a change, and
  // the tick at the due time finds nothing to do.
  const int64_t due = tool.GetNextBackupTime();
  tool.TimerAction(due);
  EXPECT_FALSE(tool.IsBackupRunning());
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(CDPTest, AFailedBackupKeepsItsFilesForTheNextOne) {
  ASSERT_TRUE(tool.StartBackup());
  tool.RunDueBackup();
  // Marks the first archive as seen, so that the last call in this test finds exactly one new one.
  NewestArchive();
  // The storage turns into a path below a file: the backup cannot be written.
  scratch.Write("blocked", "file");
  set.m_strStoragePath = scratch.Path("blocked/store/");
  // The tool is already running and knows the set by its saved form, so the failure also shows
  // that a backup goes by the newly saved storage path.
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  scratch.Write("src/a.txt", "alpha, changed");
  tool.RunDueBackup();
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, tool.GetLastResult());
  EXPECT_EQ(1, Versions("a.txt"));

  set.m_strStoragePath = scratch.Path("store/");
  ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  // No source file is touched after the failure. Had the failed backup dropped its changes,
  // nothing would be due and RunDueBackup would fail at its check for a running backup.
  tool.RunDueBackup();
  EXPECT_EQ(CBackupExecutor::RESULT_OK, tool.GetLastResult());
  EXPECT_EQ(std::set<std::string>{"a.txt"}, NewestArchive());
}

TEST_F(CDPTest, LostNoticesMakeTheNextBackupCompareTheWholeSet) {
  ASSERT_TRUE(tool.StartBackup());
  tool.RunDueBackup();
  // Fill the kernel's queue, then change a file: its notice is lost.
  const std::string first = scratch.Write("src/flood1.txt", ""), second = scratch.Write("src/flood2.txt", "");
  // 16385 writes give two notices each, 32770 in all, against a usual queue length of 16384. The
  // two files take turns because the kernel merges a notice with an equal one just before it.
  for (int i = 0; i <= 16384; ++i) {
    const int fd = open((i & 1) ? first.c_str() : second.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, pwrite(fd, "x", 1, 0));
    close(fd);
  }
  scratch.Write("src/sub/b.txt", "beta, changed");
  tool.RunDueBackup();
  EXPECT_EQ(CBackupExecutor::RESULT_OK, tool.GetLastResult());
  // Two versions of b.txt show that the file was found by comparison, without a notice of its own.
  EXPECT_EQ(2, Versions("sub/b.txt"));
}

TEST_F(CDPTest, EachChangedFileIsOfferedAndMayBeLeftOut) {
  ASSERT_TRUE(tool.StartBackup());
  tool.RunDueBackup();
  NewestArchive();
  // Drops what the first backup asked. m_AskedWithVersion needs no clearing: no file had a saved
  // version before that backup.
  tool.m_Asked.clear();
  scratch.Write("src/a.txt", "alpha, changed");
  scratch.Write("src/mail.pst", "mail store");
  tool.RunDueBackup();
  // The order of the questions is not part of the test.
  std::sort(tool.m_Asked.begin(), tool.m_Asked.end());
  EXPECT_EQ((std::vector<std::string>{scratch.Native("src/a.txt"), scratch.Native("src/mail.pst")}), tool.m_Asked);
  // The question carries the newest saved version of a file that has one.
  EXPECT_EQ(std::set<std::string>{scratch.Native("src/a.txt")}, tool.m_AskedWithVersion);
  EXPECT_EQ(std::set<std::string>{"a.txt"}, NewestArchive());
}

TEST_F(CDPTest, WithoutItsSetTheToolWatchesNothing) {
  tool.m_Configuration.m_strSetName = _T("No such set");
  EXPECT_FALSE(tool.StartBackup());
  EXPECT_FALSE(tool.IsMonitoring());
  EXPECT_FALSE(tool.GetSetText().IsEmpty());
  ASSERT_FALSE(tool.m_Modes.empty());
  EXPECT_EQ(CCDP::LOG_ERROR, tool.m_Modes.back());
  // Even long after the due time no backup may start, since no set is being watched.
  tool.TimerAction(tool.GetNextBackupTime() + 100);
  EXPECT_FALSE(tool.IsBackupRunning());

  // A new configuration naming a set is taken up at the next tick.
  tool.m_Configuration.m_strSetName = _T("Docs");
  // The raised time is the sign that the configuration is new; the next tick then looks for the
  // set again.
  ++tool.m_tConfiguration;
  tool.TimerAction();
  EXPECT_TRUE(tool.IsMonitoring());
}
