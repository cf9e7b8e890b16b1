// What a restore brings back of a tree, row by row: a full backup of a tree
// that holds one of each thing a file system keeps, restored into a new
// folder, as whoever runs the test (root puts owners back; another account
// makes the files its own). The README's table of what comes back is this
// test's rows.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TestHome.h"
#include "testing/TestText.h"
#include "testing/ZipTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Folders of 200 characters, `depth` deep: 19 make a path of some 3,900
// bytes below the test's folder, 22 one past PATH_MAX (4,096).
std::string LongFolders(int depth) {
  std::string path;
  for (int i = 0; i < depth; ++i) path += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
  return path;
}
constexpr int LONG_DEPTH = 19;
constexpr int TOO_LONG_DEPTH = 22;
const char* const NOT_UTF8_NAME = "name-\xff\xfe-latin1-\xe9.txt";

// Makes a long path's folders and file one level at a time (the whole
// path is too long for one call).
void MakeLongFile(const std::string& base, const std::string& folders, const std::string& contents) {
  int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  size_t start = 0;
  while (start < folders.size()) {
    size_t slash = folders.find('/', start);
    if (slash == std::string::npos) slash = folders.size();
    const std::string part = folders.substr(start, slash - start);
    mkdirat(dir, part.c_str(), 0755);
    const int next = openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    ASSERT_GE(next, 0);
    dir = next;
    start = slash + 1;
  }
  const int fd = openat(dir, "deep.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(contents.size()), write(fd, contents.data(), contents.size()));
  close(fd);
  close(dir);
}

std::string ReadLongFile(const std::string& base, const std::string& folders) {
  int dir = open(base.c_str(), O_RDONLY | O_DIRECTORY);
  size_t start = 0;
  while (dir >= 0 && start < folders.size()) {
    size_t slash = folders.find('/', start);
    if (slash == std::string::npos) slash = folders.size();
    const int next = openat(dir, folders.substr(start, slash - start).c_str(), O_RDONLY | O_DIRECTORY);
    close(dir);
    dir = next;
    start = slash + 1;
  }
  if (dir < 0) return "<missing>";
  const int fd = openat(dir, "deep.txt", O_RDONLY);
  close(dir);
  if (fd < 0) return "<missing>";
  std::string text(64, '\0');
  const ssize_t got = read(fd, text.data(), text.size());
  close(fd);
  return got < 0 ? "<unreadable>" : text.substr(0, static_cast<size_t>(got));
}

constexpr off_t SPARSE_SIZE = off_t(32) << 20;

class RestoreFidelityTest : public ov::test::TestHome {
 protected:
  // One of each thing, below src.
  void BuildTree() {
    const bool root = geteuid() == 0;
    fs::create_directories(Src("folder"));
    fs::create_directories(Src("empty"));
    scratch.Write("src/file.txt", "contents of a file");
    scratch.Write("src/script.sh", "#!/bin/sh\n");
    chmod(Src("script.sh").c_str(), 0750);
    chmod(Src("file.txt").c_str(), 0640);
    chmod(Src("folder").c_str(), 0710);
    if (root) ASSERT_EQ(0, chown(Src("file.txt").c_str(), 4321, 4322));
    if (root) ASSERT_EQ(0, chown(Src("folder").c_str(), 4323, 4324));
    SetTimes(Src("file.txt"), 1500000000, 123456789);
    scratch.Write("src/folder/inside.txt", "inside");
    ASSERT_EQ(0, symlink("file.txt", Src("link-to-file").c_str()));
    ASSERT_EQ(0, symlink("folder", Src("link-to-folder").c_str()));
    scratch.Write("src/hard-a.txt", "one file, two names");
    ASSERT_EQ(0, link(Src("hard-a.txt").c_str(), Src("folder/hard-b.txt").c_str()));
    const int fd = open(Src("sparse.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(4, pwrite(fd, "head", 4, 0));
    ASSERT_EQ(4, pwrite(fd, "tail", 4, SPARSE_SIZE - 4));
    close(fd);
    ASSERT_EQ(0, setxattr(Src("file.txt").c_str(), "user.note", "kept", 4, 0));
    const std::string access = PosixAclValue(4242), defaults = PosixAclValue(4243);
    scratch.Write("src/acl.txt", "with an ACL");
    ASSERT_EQ(0, setxattr(Src("acl.txt").c_str(), "system.posix_acl_access", access.data(), access.size(), 0));
    ASSERT_EQ(0, setxattr(Src("folder").c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0));
    scratch.Write(std::string("src/") + NOT_UTF8_NAME, "not UTF-8");
    fs::create_directories(Src("long"));
    fs::create_directories(Src("too-long"));
    MakeLongFile(Src("long"), LongFolders(LONG_DEPTH), "far down");
    MakeLongFile(Src("too-long"), LongFolders(TOO_LONG_DEPTH), "too far down");
    SetTimes(Src("folder"), 1400000000, 0);
  }

  void SetUp() override {
    ov::test::TestHome::SetUp();
    BuildTree();
    set.m_strName = _T("fidelity");
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    CBackupExecutor full(set, 1);
    // It warns of the two things it cannot read (see the rows below).
    const int result = full.Run(CReserveSet::BACKUP_FULL, 1700000000);
    backupLog = ReadFile(ov::test::ToUtf8(set.GetLogFileName()));
    ASSERT_EQ(CBackupExecutor::RESULT_WARNINGS, result) << backupLog;
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    info.Target = scratch.Path("out/");
    const int restoreResult = set.RunRestore(info, nullptr);
    const std::string log = ReadFile(ov::test::ToUtf8(set.GetLogFileName()));
    restoreLog = log.substr(log.find("BEGIN\tRestore"));
    ASSERT_EQ(0, restoreResult) << restoreLog;
    // Its one warning: away from the original place the folder's default
    // ACL is left out (see the ACLs' row).
    EXPECT_EQ(0, CountLines(restoreLog, "ERROR")) << restoreLog;
    EXPECT_EQ(1, CountLines(restoreLog, "WARNING")) << restoreLog;
    EXPECT_NE(std::string::npos,
              restoreLog.find("\nWARNING\tACLs of 1 folder(s): left out away from the original place: default ACLs\n"))
        << restoreLog;
    restored = scratch.Native("out") + scratch.Native("src");
  }

  std::string Src(const std::string& name) const { return scratch.Native("src/" + name); }
  std::string Out(const std::string& name) const { return restored + "/" + name; }

  ov::test::TempFolder scratch;
  CDirInfo set;
  std::string restored;
  std::string backupLog, restoreLog;
  // The lines of a log that begin with `block`.
  static int CountLines(const std::string& log, const std::string& block) {
    int count = 0;
    for (size_t at = log.find("\n" + block + "\t"); at != std::string::npos; at = log.find("\n" + block + "\t", at + 1))
      ++count;
    return count;
  }
};

}  // namespace

TEST_F(RestoreFidelityTest, EveryRowComesBack) {
  const bool root = geteuid() == 0;
  struct CRow {
    const char* what;
    std::function<void()> check;
  };
  const CRow rows[] = {
      {"contents",
       [&] {
         EXPECT_EQ("contents of a file", ReadFile(Out("file.txt")));
         EXPECT_EQ("inside", ReadFile(Out("folder/inside.txt")));
       }},
      {"modes",
       [&] {
         EXPECT_EQ(0640u, StatOf(Out("file.txt")).st_mode & 07777);
         EXPECT_EQ(0750u, StatOf(Out("script.sh")).st_mode & 07777);
         EXPECT_EQ(0710u, StatOf(Out("folder")).st_mode & 07777);
       }},
      {"owners and groups",
       [&] {
         // Root puts them back; another account makes the files its own.
         EXPECT_EQ(root ? 4321u : geteuid(), StatOf(Out("file.txt")).st_uid);
         EXPECT_EQ(root ? 4322u : getegid(), StatOf(Out("file.txt")).st_gid);
         EXPECT_EQ(root ? 4323u : geteuid(), StatOf(Out("folder")).st_uid);
       }},
      // The archive's times are in steps of 100 ns.
      {"modification times",
       [&] {
         EXPECT_EQ(1500000000, StatOf(Out("file.txt")).st_mtim.tv_sec);
         EXPECT_EQ(123456700, StatOf(Out("file.txt")).st_mtim.tv_nsec);
         EXPECT_EQ(1400000000, StatOf(Out("folder")).st_mtim.tv_sec);
       }},
      {"links to files",
       [&] {
         EXPECT_TRUE(S_ISLNK(StatOf(Out("link-to-file")).st_mode));
         EXPECT_EQ("file.txt", fs::read_symlink(Out("link-to-file")).string());
       }},
      {"links to folders",
       [&] {
         EXPECT_TRUE(S_ISLNK(StatOf(Out("link-to-folder")).st_mode));
         EXPECT_EQ("folder", fs::read_symlink(Out("link-to-folder")).string());
       }},
      {"hard links",
       [&] {
         EXPECT_EQ(StatOf(Out("hard-a.txt")).st_ino, StatOf(Out("folder/hard-b.txt")).st_ino);
         EXPECT_EQ("one file, two names", ReadFile(Out("folder/hard-b.txt")));
       }},
      {"sparse files",
       [&] {
         const struct stat status = StatOf(Out("sparse.img"));
         EXPECT_EQ(SPARSE_SIZE, status.st_size);
         EXPECT_LT(status.st_blocks * 512, 1 << 20);
         const std::string all = ReadFile(Out("sparse.img"));
         EXPECT_TRUE(all.size() == static_cast<size_t>(SPARSE_SIZE) && all.compare(0, 4, "head") == 0 &&
                     all.compare(all.size() - 4, 4, "tail") == 0 && all[SPARSE_SIZE / 2] == 0);
       }},
      {"extended attributes", [&] { EXPECT_EQ("kept", AttributeOf(Out("file.txt"), "user.note")); }},
      // Files only: a folder's default ACL comes back at the original place
      // alone, where this tree cannot be restored (ZipFileAttributesTest
      // restores one there).
      {"POSIX ACLs",
       [&] {
         EXPECT_EQ(PosixAclValue(4242), AttributeOf(Out("acl.txt"), "system.posix_acl_access"));
         EXPECT_EQ(StatOf(Src("acl.txt")).st_mode, StatOf(Out("acl.txt")).st_mode);
         EXPECT_EQ("<none>", AttributeOf(Out("folder"), "system.posix_acl_default"));
       }},
      {"empty folders",
       [&] {
         EXPECT_TRUE(fs::is_directory(Out("empty")));
         EXPECT_TRUE(fs::is_empty(Out("empty")));
       }},
      // A name's bytes that are not UTF-8 are kept as they are, in the
      // archive's entry (unflagged, as zip tools on Unix keep them) and in
      // the catalog.
      {"names that are not valid UTF-8",
       [&] {
         EXPECT_EQ("not UTF-8", ReadFile(Out(NOT_UTF8_NAME)));
         EXPECT_EQ(std::string::npos, backupLog.find("read: " + Src(NOT_UTF8_NAME))) << backupLog;
       }},
      {"the backup's warnings", [&] { EXPECT_EQ(1, CountLines(backupLog, "WARNING")) << backupLog; }},
      {"very long paths", [&] { EXPECT_EQ("far down", ReadLongFile(Out("long"), LongFolders(LONG_DEPTH))); }},
      // Paths are read whole: beyond PATH_MAX the folder cannot be read, and
      // the log says so.
      {"paths longer than PATH_MAX",
       [&] {
         EXPECT_EQ("<missing>", ReadLongFile(Out("too-long"), LongFolders(TOO_LONG_DEPTH)));
         EXPECT_NE(std::string::npos, backupLog.find("WARNING\tThe folder cannot be read: " + Src("too-long/")))
             << backupLog;
       }},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.what);
    row.check();
  }
}
