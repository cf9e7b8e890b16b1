// End to end: backups of a tree, then restores of chosen files and whole
// sessions, to the original place and to another folder.
#include "engine/restore/RestoreArchiveExecutor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "engine/core/ArchiveFileTester.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveConfDB.h"
#include "testing/ZipTestSupport.h"
#include "platform/win32/PendingMoves.h"
#include "testing/TestHome.h"
#include "util/CharSet.h"
#include "util/DynamicMemoryBlock.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CAnswers : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_ASK_OVERWRITE) {
      ++overwriteQuestions;
      auto* q = static_cast<COverwriteQuestion*>(data);
      if (!saveAs.IsEmpty()) q->Path = saveAs;
      return overwrite;
    }
    if (type == PM_RESTORE_ERROR) {
      ++errors;
      lastError = static_cast<CRestoreErrorQuestion*>(data)->ErrorText;
      return errorAnswer;
    }
    return 1;
  }
  int overwrite = OVERWRITE_REPLACE;
  int overwriteQuestions = 0;
  KString saveAs;
  int errors = 0;
  int errorAnswer = 0;
  KString lastError;
};

class RestoreTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    fs::create_directories(scratch.Native("src/sub"));
    scratch.Write("src/a.txt", "first a");
    scratch.Write("src/sub/b.bin", std::string(70000, 'b'));
    scratch.Write("src/sub/c.txt", "see");
    chmod(scratch.Native("src/sub/c.txt").c_str(), 0640);
    SetTimes(scratch.Native("src/a.txt"), 1500000000, 250000000);
    SetTimes(scratch.Native("src/sub/b.bin"), 1500000100, 0);
    set.m_strName = _T("e2e");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    CBackupExecutor full(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, 1700000000));
    fullArchive = full.GetArchivePath();
    // Changes, a deletion and a rename, then a regular backup.
    scratch.Write("src/a.txt", "second a, longer");
    SetTimes(scratch.Native("src/a.txt"), 1600000000, 0);
    fs::remove(scratch.Native("src/sub/c.txt"));
    fs::rename(scratch.Native("src/sub/b.bin"), scratch.Native("src/b-moved.bin"));
    CBackupExecutor regular(set, 1);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, 1700000600));
  }
  ov::test::TempFolder scratch;
  CDirInfo set;
  KString fullArchive;
};

}  // namespace

TEST_F(RestoreTest, RestorePointsAndWholeSessionToANewFolder) {
  CDynamicMemoryBlock block;
  ASSERT_EQ(2, set.GetListOfRestorePoints(block));
  ASSERT_EQ(16u, block.GetSize());
  int64_t points[2];
  memcpy(points, block.GetData(), sizeof points);
  EXPECT_EQ(1700000000, points[0]);
  EXPECT_EQ(1700000600, points[1]);

  // Everything as it was at the full backup.
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.RestorePoint = points[0];
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("out/");
  CAnswers answers;
  EXPECT_EQ(0, set.RunRestore(info, &answers)) << Read(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string out = scratch.Native("out") + scratch.Native("src");
  EXPECT_EQ("first a", Read(out + "/a.txt"));
  EXPECT_TRUE(std::string(70000, 'b') == Read(out + "/sub/b.bin"));
  EXPECT_EQ("see", Read(out + "/sub/c.txt"));
  EXPECT_FALSE(fs::exists(out + "/b-moved.bin"));  // not there yet at that point
  EXPECT_EQ(1500000000, StatOf(out + "/a.txt").st_mtim.tv_sec);
  EXPECT_EQ(250000000, StatOf(out + "/a.txt").st_mtim.tv_nsec);
  EXPECT_EQ(1500000100, StatOf(out + "/sub/b.bin").st_mtim.tv_sec);
  EXPECT_EQ(0640u, StatOf(out + "/sub/c.txt").st_mode & 07777);
  EXPECT_EQ(3, info.RestoredFiles.GetSize());

  // The newest state: the deleted file is not restored.
  CRestoreInfo newest;
  for (int i = 0; i < list.GetSize(); ++i) newest.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  newest.Target = scratch.Path("now/");
  // c.txt and b.bin have no version now: left out, not failures.
  EXPECT_EQ(0, set.RunRestore(newest, &answers));
  const std::string now = scratch.Native("now") + scratch.Native("src");
  EXPECT_EQ("second a, longer", Read(now + "/a.txt"));
  EXPECT_TRUE(std::string(70000, 'b') == Read(now + "/b-moved.bin"));
  EXPECT_FALSE(fs::exists(now + "/sub/c.txt"));

  CArchiveFileTester tester(nullptr);
  EXPECT_EQ(0, tester.Do(fullArchive, 0));
  EXPECT_EQ(0, tester.GetDamagedCount());
  if (HaveUnzip()) {
    EXPECT_EQ(0, Shell("unzip -tq '" + std::string(CImmutableANSIString(fullArchive, CP_UTF8)) + "' >/dev/null"));
  }
}

// A backup made with the special file-name encoding on beside the ones made
// without it: the restore and the archive test read both, and the names
// come back as they were.
TEST_F(RestoreTest, NamesOfBothEncodingsComeBackAsTheyWere) {
  const std::string odd = "sub/J\xC3\xBCrgen ^BAAA \xE6\x97\xA5.txt";
  scratch.Write("src/" + odd, "odd");
  ASSERT_TRUE(CReserveConfDB().SetValue(_T("FileNameEncodeMode"), _T("SPECIAL_CHAR1")));
  CBackupExecutor special(set, 1);
  const int result = special.Run(CReserveSet::BACKUP_REGULAR, 1700001200);
  CReserveConfDB().DeleteValue(_T("FileNameEncodeMode"));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, result);
  const std::string archive = Read(std::string(CImmutableANSIString(special.GetArchivePath(), CP_UTF8)));
  EXPECT_NE(archive.find("J^MPAArgen ^OFAABAAA ^FOFG.txt"), std::string::npos);

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("out/");
  CAnswers answers;
  EXPECT_EQ(0, set.RunRestore(info, &answers)) << Read(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
  const std::string out = scratch.Native("out") + scratch.Native("src");
  EXPECT_EQ("odd", Read(out + "/" + odd));
  EXPECT_EQ("second a, longer", Read(out + "/a.txt"));
  EXPECT_TRUE(std::string(70000, 'b') == Read(out + "/b-moved.bin"));
  CArchiveFileTester tester(nullptr);
  EXPECT_EQ(0, tester.Do(special.GetArchivePath(), 0));
  EXPECT_EQ(0, tester.GetDamagedCount());
}

TEST_F(RestoreTest, OriginalPlaceAsksBeforeReplacing) {
  struct Case {
    int answer;
    const char* expected;
  } cases[] = {
      {OVERWRITE_SKIP, "second a, longer"},
      {OVERWRITE_REPLACE, "first a"},
      {OVERWRITE_STOP, "second a, longer"},
  };
  for (const Case& c : cases) {
    scratch.Write("src/a.txt", "second a, longer");
    CRestoreInfo info;
    info.RestorePoint = 1700000000;
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
    CAnswers answers;
    answers.overwrite = c.answer;
    set.RunRestore(info, &answers);
    EXPECT_EQ(1, answers.overwriteQuestions) << c.answer;
    EXPECT_EQ(c.expected, Read(scratch.Native("src/a.txt"))) << c.answer;
  }
  // A silent run never replaces a file.
  CRestoreInfo info;
  info.RestorePoint = 1700000000;
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  set.RunRestore(info, nullptr);
  EXPECT_EQ("second a, longer", Read(scratch.Native("src/a.txt")));
}

// One "... all" answer holds for the whole restore, whose files lie in
// several archives: the next archive asks no question again, where each
// archive's files were asked about anew.
TEST_F(RestoreTest, AnAllAnswerHoldsForEveryArchiveOfTheRestore) {
  scratch.Write("src/a.txt", "third a");
  SetTimes(scratch.Native("src/a.txt"), 1650000000, 0);
  CBackupExecutor third(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, third.Run(CReserveSet::BACKUP_REGULAR, 1700001200));
  const std::string moved(70000, 'b');
  struct Case {
    int answer;
    const char* a;
    const std::string* moved;
  } cases[] = {
      {OVERWRITE_SKIP_ALL, "mine", nullptr},
      {OVERWRITE_REPLACE_ALL, "third a", &moved},
      {OVERWRITE_REPLACE_OLDER, "third a", &moved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    for (const char* name : {"src/a.txt", "src/b-moved.bin"}) {
      scratch.Write(name, "mine");
      SetTimes(scratch.Native(name), 1000000000, 0);
    }
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    // The newest a.txt is in the third backup's archive, b-moved.bin in the second's.
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/b-moved.bin")), nullptr);
    CAnswers answers;
    answers.overwrite = c.answer;
    EXPECT_EQ(0, set.RunRestore(info, &answers)) << Read(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
    EXPECT_EQ(1, answers.overwriteQuestions);
    EXPECT_EQ(c.a, Read(scratch.Native("src/a.txt")));
    EXPECT_TRUE((c.moved ? *c.moved : std::string("mine")) == Read(scratch.Native("src/b-moved.bin")));
  }
}

// A request kept between restores (as the saved-files pane keeps its own)
// still gets a log section per restore that names only what that restore
// wrote.
TEST_F(RestoreTest, EachRestoresLogNamesOnlyTheFilesItRestored) {
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  CAnswers answers;
  for (const char* folder : {"first/", "second/"}) {
    info.Target = scratch.Path(folder);
    ASSERT_EQ(0, set.RunRestore(info, &answers));
  }
  const std::string log = Read(ov::test::ToUtf8(set.GetLogFileName()));
  const std::string last = log.substr(log.rfind("BEGIN\t"));
  EXPECT_NE(last.find(ov::test::ToUtf8(scratch.Path("second/")) + scratch.Native("src/a.txt").substr(1)),
            std::string::npos)
      << last;
  EXPECT_EQ(last.find(ov::test::ToUtf8(scratch.Path("first/"))), std::string::npos) << last;
}

// A target where the restore cannot make the first folder of the file's
// path (nothing can be made in /proc, whoever restores): the question and
// the log name that folder whole, and the log lists no restored files
// under a heading of its own.
TEST_F(RestoreTest, AFolderThatCannotBeMadeIsNamedWhole) {
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo info;
  info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  info.Target = _T("/proc/");
  CAnswers answers;
  EXPECT_EQ(1, set.RunRestore(info, &answers));
  EXPECT_EQ(1, answers.errors);
  const std::string source = scratch.Native("src/a.txt");
  const std::string first = "/proc/" + source.substr(1, source.find('/', 1) - 1);
  EXPECT_EQ(ov::test::ToUtf8(answers.lastError).rfind("the folder " + first + " cannot be made: ", 0), 0u)
      << ov::test::ToUtf8(answers.lastError);
  const std::string log = Read(ov::test::ToUtf8(set.GetLogFileName()));
  const std::string last = log.substr(log.rfind("BEGIN\t"));
  EXPECT_NE(last.find("the folder " + first + " cannot be made"), std::string::npos) << last;
  EXPECT_EQ(last.find("Files restored:"), std::string::npos) << last;
}

TEST_F(RestoreTest, SaveAsOutsideTheTargetIsRefusedThroughTheErrorQuestion) {
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  CRestoreInfo first;
  first.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  first.Target = scratch.Path("out/");
  CAnswers answers;
  ASSERT_EQ(0, set.RunRestore(first, &answers));
  CRestoreInfo second;
  second.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
  second.Target = scratch.Path("out/");
  answers.saveAs = scratch.Path("elsewhere.txt");
  EXPECT_EQ(1, set.RunRestore(second, &answers));
  EXPECT_EQ(1, answers.errors);
  EXPECT_FALSE(fs::exists(scratch.Native("elsewhere.txt")));
}

TEST_F(RestoreTest, StorageFilesDownloadAndDelete) {
  const std::string archiveName = fs::path(std::string(CImmutableANSIString(fullArchive, CP_UTF8))).filename().string();
  CFilesToBackupArray files;
  files.Add(K(archiveName));
  ASSERT_TRUE(set.DownloadFilesFromStorage(&files, scratch.Path("dl/")));
  EXPECT_TRUE(Read(std::string(CImmutableANSIString(fullArchive, CP_UTF8))) == Read(scratch.Native("dl/" + archiveName)));
  CFilesToBackupArray bad;
  bad.Add(_T("../escape.zip"));
  EXPECT_FALSE(set.DownloadFilesFromStorage(&bad, scratch.Path("dl/")));

  const int catalogs = set.GetCatalogFiles().GetSize();
  CFilesToBackupArray catalog;
  catalog.Add(K(archiveName.substr(0, archiveName.size() - 4) + ".ovcat"));
  ASSERT_TRUE(set.DeleteFilesFromStorage(&catalog));
  EXPECT_EQ(catalogs - 1, set.GetCatalogFiles().GetSize());
}

namespace {

// A stored ZIP archive written byte by byte, so that it may hold what no
// archive writer makes: two entries of one name, a link with entries below
// its name. The entries named in `links` are symbolic links to their data.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries,
                      const std::set<std::string>& links = {}) {
  auto u16 = [](std::string& out, uint32_t v) { out += char(v & 0xFF); out += char((v >> 8) & 0xFF); };
  auto u32 = [&](std::string& out, uint32_t v) { u16(out, v & 0xFFFF); u16(out, v >> 16); };
  std::string data, central;
  for (const auto& [name, bytes] : entries) {
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    const uint32_t offset = static_cast<uint32_t>(data.size());
    u32(data, 0x04034b50); u16(data, 10); u16(data, 0); u16(data, 0); u16(data, 0); u16(data, 0x21);
    u32(data, crc); u32(data, bytes.size()); u32(data, bytes.size()); u16(data, name.size()); u16(data, 0);
    data += name + bytes;
    u32(central, 0x02014b50); u16(central, 0x031E); u16(central, 10); u16(central, 0); u16(central, 0);
    u16(central, 0); u16(central, 0x21); u32(central, crc); u32(central, bytes.size()); u32(central, bytes.size());
    u16(central, name.size()); u16(central, 0); u16(central, 0); u16(central, 0); u16(central, 0);
    u32(central, (links.count(name) ? 0120777u : 0100644u) << 16); u32(central, offset);
    central += name;
  }
  std::string end;
  u32(end, 0x06054b50); u16(end, 0); u16(end, 0); u16(end, entries.size()); u16(end, entries.size());
  u32(end, central.size()); u32(end, data.size()); u16(end, 0);
  return data + central + end;
}

}  // namespace

TEST_F(RestoreTest, AnArchiveNamingAFileTwiceRestoresItsOtherEntriesAndReportsTheDuplicate) {
  scratch.Write("dup.zip", StoredZip({{"home/one.txt", "first"}, {"home/one.txt", "second"}, {"home/two.txt", "two"}}));
  CRestoreInfo info;
  CAnswers answers;
  CProcessObject process;
  ASSERT_TRUE(process.LockProcess(&answers));
  CRestoreArchiveExecutor executor(info, &process);
  KStringArray names;
  names.Add(_T("/home/one.txt"));
  names.Add(_T("/home/two.txt"));
  EXPECT_EQ(1, executor.Do(scratch.Path("dup.zip"), names, scratch.Path("out")));
  process.UnLockProcess();
  EXPECT_EQ("two", Read(scratch.Native("out/home/two.txt")));
  EXPECT_FALSE(fs::exists(scratch.Native("out/home/one.txt")));
  ASSERT_EQ(1, executor.GetErrors().GetSize());
  EXPECT_NE(-1, executor.GetErrors()[0].Find(_T("two entries of this name")))
      << std::string(CImmutableANSIString(executor.GetErrors()[0], CP_UTF8));
  EXPECT_EQ(1, answers.errors);
}

// A hostile archive: a link to a folder outside comes before an entry below
// its name. The files are restored first, the entry into a folder of that
// name; the link then finds the folder and is not made; nothing is written
// outside the restore folder.
TEST_F(RestoreTest, ALinkBeforeAFileBelowItsNameWritesNothingOutside) {
  fs::create_directories(scratch.Native("elsewhere"));
  scratch.Write("hostile.zip", StoredZip({{"home/d", scratch.Native("elsewhere")}, {"home/d/f", "planted"},
                                          {"home/g", "fine"}},
                                         {"home/d"}));
  CRestoreInfo info;
  CAnswers answers;
  CProcessObject process;
  ASSERT_TRUE(process.LockProcess(&answers));
  CRestoreArchiveExecutor executor(info, &process);
  KStringArray names;
  for (const TCHAR* name : {_T("/home/d"), _T("/home/d/f"), _T("/home/g")}) names.Add(name);
  EXPECT_EQ(1, executor.Do(scratch.Path("hostile.zip"), names, scratch.Path("out")));
  process.UnLockProcess();
  EXPECT_TRUE(fs::is_empty(scratch.Native("elsewhere")));
  EXPECT_EQ("planted", Read(scratch.Native("out/home/d/f")));
  EXPECT_EQ("fine", Read(scratch.Native("out/home/g")));
  EXPECT_FALSE(fs::is_symlink(scratch.Native("out/home/d")));
  ASSERT_EQ(1, executor.GetErrors().GetSize());
  EXPECT_EQ(0, executor.GetErrors()[0].Find(scratch.Path("out/home/d")))
      << std::string(CImmutableANSIString(executor.GetErrors()[0], CP_UTF8));
}

TEST_F(RestoreTest, SetuidAndSetgidAreDroppedAwayFromTheOriginalPlaceOnly) {
  const std::string tool = scratch.Native("src/tool");
  scratch.Write("src/tool", "#!/bin/sh\n");
  ASSERT_EQ(0, chmod(tool.c_str(), 06755));
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  struct CRow {
    const char* Name;
    bool Original;
    mode_t Mode;
  };
  for (const CRow& row : {CRow{"another folder", false, 0755}, CRow{"original place", true, 06755}}) {
    SCOPED_TRACE(row.Name);
    fs::remove(tool);
    CRestoreInfo info;
    info.Target = row.Original ? KString(_T("*")) : scratch.Path("elsewhere/");
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/tool")), nullptr);
    ASSERT_EQ(0, set.RunRestore(info, nullptr));
    struct stat st {};
    ASSERT_EQ(0, stat(row.Original ? tool.c_str() : (scratch.Native("elsewhere") + tool).c_str(), &st));
    EXPECT_EQ(row.Mode, st.st_mode & 07777);
  }
}

namespace {

// Records the questions in the order they came, by file name.
class CQuestionLog : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_ASK_OVERWRITE) {
      asked.push_back("overwrite " + fs::path(ov::test::ToUtf8(static_cast<COverwriteQuestion*>(data)->Path)).filename().string());
      return OVERWRITE_REPLACE;
    }
    if (type == PM_RESTORE_ERROR) {
      asked.push_back("error " + fs::path(ov::test::ToUtf8(static_cast<CRestoreErrorQuestion*>(data)->Path)).filename().string());
      return errorAnswer;
    }
    return 1;
  }
  int errorAnswer = 0;
  std::vector<std::string> asked;
};

std::string Numbered(int n) { return std::string("f") + (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// Many files restored at once: the questions still come in file order, and
// stopping at one leaves every later file unwritten, also those extracted
// beside it.
TEST_F(RestoreTest, ManyFilesAskInFileOrderAndStopWritesNothingLater) {
  constexpr int kFiles = 60;
  for (int n = 0; n < kFiles; ++n) scratch.Write("many/" + Numbered(n), "content " + std::to_string(n));
  CDirInfo many;
  many.m_strName = _T("many");
  many.m_strStoragePath = scratch.Path("store-many/");
  many.m_IncludeList.Add(TRUE, scratch.Path("many/"), _T(""), _T(""));
  CBackupExecutor full(many, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, full.Run(CReserveSet::BACKUP_FULL, 1700000000));
  CBackedFilesList list;
  ASSERT_TRUE(many.CreateListOfBackedUpFiles(list, 0));

  struct {
    const char* name;
    int errorAnswer;
    std::vector<std::string> asked;
    int lastWritten;  // files after it are not in the target
  } const rows[] = {
      {"go on after errors", 0, {"overwrite f20", "error f40", "error f50"}, kFiles - 1},
      {"stop at the first error", 2, {"overwrite f20", "error f40"}, 39},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = "out-" + std::to_string(row.errorAnswer);
    const std::string out = scratch.Native(target) + scratch.Native("many");
    fs::create_directories(out);
    std::ofstream(out + "/f20") << "older";
    // A folder with something in it where a file goes: it cannot be restored.
    for (int blocked : {40, 50}) fs::create_directories(out + "/" + Numbered(blocked) + "/inside");
    CRestoreInfo info;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = scratch.Path(target + "/");
    CQuestionLog log;
    log.errorAnswer = row.errorAnswer;
    EXPECT_NE(0, many.RunRestore(info, &log));
    EXPECT_EQ(row.asked, log.asked);
    for (int n = 0; n < kFiles; ++n) {
      if (n == 40 || n == 50) continue;
      SCOPED_TRACE(Numbered(n));
      if (n <= row.lastWritten)
        EXPECT_EQ("content " + std::to_string(n), Read(out + "/" + Numbered(n)));
      else
        EXPECT_FALSE(fs::exists(out + "/" + Numbered(n)));
    }
  }
}

namespace {

// Answers each file error with the next step of a script: what to change
// on the disk first, then the answer and the choices.
struct CErrorStep {
  std::function<void()> before;
  int answer = 0;
  int choice = RESTORE_ERROR_LEAVE_OUT;
  std::string path;  // the new name, for RESTORE_ERROR_TRY_NEW_NAME
  int reboot = 0;
};

class CScriptedErrors : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type != PM_RESTORE_ERROR) return type == PM_ASK_OVERWRITE ? OVERWRITE_REPLACE : 1;
    auto* question = static_cast<CRestoreErrorQuestion*>(data);
    texts.push_back(ov::test::ToUtf8(question->ErrorText));
    preselected.push_back(question->Choice);
    if (asked >= steps.size()) return 1;
    const CErrorStep& step = steps[asked++];
    if (step.before) step.before();
    question->Choice = step.choice;
    question->RebootReplace = step.reboot;
    if (!step.path.empty()) question->Path = ov::test::FromUtf8(step.path);
    return step.answer;
  }
  std::vector<CErrorStep> steps;
  size_t asked = 0;
  std::vector<std::string> texts;
  std::vector<int> preselected;
};

}  // namespace

// A file that cannot be restored (a folder stands where it goes) is done as
// the user answers: tried again, under another name, put in place at the
// next start, left out, or the restore stopped.
TEST_F(RestoreTest, AFileErrorIsAnsweredEachWay) {
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const std::string a = scratch.Native("src/a.txt");
  int counter = 0;
  struct Row {
    const char* name;
    bool emptyBlocker;  // else a folder with something in it
    std::function<std::vector<CErrorStep>(const std::string& out, const std::string& blocker)> script;
    int result;
    const char* at;       // where the file ends up, below the restore folder ("" for nowhere)
    size_t asked;
    bool blockerStays;
  };
  const Row rows[] = {
      {"try again once the folder is gone", false,
       [](const std::string&, const std::string& blocker) {
         CErrorStep step;
         step.before = [blocker] { fs::remove_all(blocker); };
         step.choice = RESTORE_ERROR_TRY_AGAIN;
         return std::vector<CErrorStep>{step};
       },
       0, "a.txt", 1, false},
      {"try again while it is still there, then leave it out", false,
       [](const std::string&, const std::string&) {
         CErrorStep again;
         again.choice = RESTORE_ERROR_TRY_AGAIN;
         return std::vector<CErrorStep>{again, CErrorStep{}};
       },
       1, "", 2, true},
      {"try again under a new name", false,
       [](const std::string& out, const std::string&) {
         CErrorStep step;
         step.choice = RESTORE_ERROR_TRY_NEW_NAME;
         step.path = out + "/renamed/a.txt";
         return std::vector<CErrorStep>{step};
       },
       0, "renamed/a.txt", 1, true},
      {"a new name outside the restore folder is refused and asked again", false,
       [](const std::string&, const std::string& blocker) {
         CErrorStep outside;
         outside.choice = RESTORE_ERROR_TRY_NEW_NAME;
         outside.path = blocker + "/../../../../../../../../tmp/a.txt";
         CErrorStep outsideAbsolute = outside;
         outsideAbsolute.path = "/tmp/ovindo-restore-escape.txt";
         return std::vector<CErrorStep>{outside, outsideAbsolute, CErrorStep{}};
       },
       1, "", 3, true},
      {"put in place at the next start", true,
       [](const std::string&, const std::string&) {
         CErrorStep step;
         step.choice = RESTORE_ERROR_TRY_AGAIN;
         step.reboot = 1;
         return std::vector<CErrorStep>{step};
       },
       0, "a.txt", 1, true},
      {"go on leaves the file out as preselected", false,
       [](const std::string&, const std::string&) { return std::vector<CErrorStep>{CErrorStep{}}; }, 1, "", 1, true},
      {"leaving the file out ignores the choice", false,
       [](const std::string&, const std::string&) {
         CErrorStep step;
         step.answer = 1;
         step.choice = RESTORE_ERROR_TRY_AGAIN;
         return std::vector<CErrorStep>{step};
       },
       1, "", 1, true},
      {"stop", false,
       [](const std::string&, const std::string&) {
         CErrorStep step;
         step.answer = 2;
         step.choice = RESTORE_ERROR_TRY_AGAIN;
         return std::vector<CErrorStep>{step};
       },
       2, "", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = "error-" + std::to_string(++counter);
    const std::string out = scratch.Native(target) + scratch.Native("src");
    const std::string blocker = out + "/a.txt";
    fs::create_directories(row.emptyBlocker ? blocker : blocker + "/inside");
    CRestoreInfo info;
    info.AddLatestVersionToRestoreList(list.Find(ov::test::FromUtf8(a)), nullptr);
    info.Target = scratch.Path(target + "/");
    CScriptedErrors answers;
    answers.steps = row.script(out, blocker);
    EXPECT_EQ(row.result, set.RunRestore(info, &answers));
    EXPECT_EQ(row.asked, answers.asked);
    EXPECT_EQ(std::vector<int>(row.asked, RESTORE_ERROR_LEAVE_OUT), answers.preselected);
    EXPECT_EQ(row.blockerStays, fs::is_directory(blocker));
    EXPECT_FALSE(fs::exists("/tmp/ovindo-restore-escape.txt"));
    const std::string log = Read(std::string(CImmutableANSIString(set.GetLogFileName(), CP_UTF8)));
    if (std::string(row.name) == "put in place at the next start") {
      ASSERT_EQ(0, info.RestoredFiles.GetSize());
      EXPECT_NE(std::string::npos, log.rfind("next start")) << log;
      EXPECT_GE(ExecutePendingFileOperations(), 2);
      EXPECT_EQ("second a, longer", Read(blocker));
      continue;
    }
    if (*row.at) {
      EXPECT_EQ("second a, longer", Read(out + "/" + row.at));
      ASSERT_EQ(1, info.RestoredFiles.GetSize());
      EXPECT_EQ(ov::test::FromUtf8(out + "/" + row.at), info.RestoredFiles[0]);
    } else {
      EXPECT_EQ(0, info.RestoredFiles.GetSize());
    }
    if (row.asked == 3) {
      ASSERT_EQ(3u, answers.texts.size());
      EXPECT_NE(std::string::npos, answers.texts[1].find("outside the restore folder"));
      EXPECT_NE(std::string::npos, answers.texts[2].find("outside the restore folder"));
    }
  }
}

namespace {

// A set as the restore sees it, without the rest of a set: its process and
// the key its archives were written with.
class CStandInSet : public IRestoreSet {
 public:
  CDirInfo* GetDirInfo() override { return nullptr; }
  CProcessObject* GetRestoreProcess() override { return &process; }
  CArchiveKeyProtection::CSetKey GetRestoreKey() const override { return {KString(), password}; }
  CProcessObject process;
  KString password;
};

}  // namespace

// A request bound to a set reads the set's archives with the set's password
// (the request's own, when it has one, and a password given to Do before
// either), and puts its questions (whether to replace a file, what to do
// about one that cannot be read) through the set's process.
TEST_F(RestoreTest, ABoundRequestAsksThroughItsSetAndOpensWithItsPassword) {
  set.m_strPassword = _T("sealed with this");
  set.m_strStoragePath = scratch.Path("sealed/");
  CBackupExecutor sealed(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, sealed.Run(CReserveSet::BACKUP_FULL, 1700001200));
  const KString archive = sealed.GetArchivePath();
  struct CRow {
    const char* what;
    const TCHAR* setPassword;
    const TCHAR* requestPassword;
    const TCHAR* given;  // null: none given to Do
    int result;
  };
  const CRow rows[] = {
      {"the set's password", _T("sealed with this"), _T(""), nullptr, 0},
      {"a wrong set password", _T("another"), _T(""), nullptr, 1},
      {"the request's own before the set's", _T("another"), _T("sealed with this"), nullptr, 0},
      {"a given password before both", _T("another"), _T("another"), _T("sealed with this"), 0},
  };
  int number = 0;
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string out = "bound-" + std::to_string(number++);
    // Already there: the overwrite question goes to the set's process.
    scratch.Write(out + scratch.Native("src/a.txt"), "in the way");
    CStandInSet standIn;
    standIn.password = row.setPassword;
    CAnswers answers;
    ASSERT_TRUE(standIn.process.LockProcess(&answers));
    CRestoreInfo info;
    info.SetCommonInternalVariables(&standIn);
    info.Password = row.requestPassword;
    CRestoreArchiveExecutor executor(info);
    KStringArray names;
    names.Add(scratch.Path("src/a.txt"));
    const KString given = row.given ? row.given : _T("");
    EXPECT_EQ(row.result, executor.Do(archive, names, scratch.Path(out), row.given ? &given : nullptr));
    standIn.process.UnLockProcess();
    EXPECT_EQ(row.result == 0 ? "second a, longer" : "in the way",
              Read(scratch.Native(out) + scratch.Native("src/a.txt")));
    EXPECT_EQ(1, answers.overwriteQuestions);
    EXPECT_EQ(row.result == 0 ? 0 : 1, answers.errors);
  }
  // The windows reach the set itself through its request.
  CRestoreInfo info;
  EXPECT_EQ(nullptr, info.GetProcess());
  info.SetCommonInternalVariables(&set);
  EXPECT_EQ(&set, info.GetProcess());
}
