/*
 * Exercises CFileAPI and its handle classes on real files in a temporary folder, with raw POSIX
 * calls preparing or checking what the API should see. Handles returned by the open functions
 * carry either a usable file or an error code, so failures are read from the handle, while the
 * path functions answer with a return value. The later tests register a small plug-in file system
 * and follow calls from a path, through a handle slot, to the plug-in's methods. Registrations
 * last for the life of the process, which is why plug-in objects are static and the tests that
 * fill the table run in a child process.
 */
#include "util/FileAPI.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/TempFolder.h"
#include "util/DriveArray.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileSearcher.h"

namespace {

class FileAPITest : public ::testing::Test {
 protected:
  // The framework builds a new fixture object for each test, so names such as "f" or "plain" can
  // be reused without one test seeing another's files.
  ov::test::TempFolder folder;
};

// Probes by setting a one-byte attribute, because support for user attributes depends on the file
// system holding the folder. The probe is removed again, so it cannot show up in a later attribute
// copy.
bool HasUserXattrs(const std::string& path) {
  if (::setxattr(path.c_str(), "user.ovindo.probe", "1", 1, 0) != 0) return false;
  ::removexattr(path.c_str(), "user.ovindo.probe");
  return true;
}

}  // namespace

TEST_F(FileAPITest, OpenRefusesBadAccessAndShareWithoutTouchingTheDisk) {
  KString path = folder.Path("never");
  // Both calls pass _O_CREAT, so a check made only after reaching the disk would leave a file
  // behind. The last expectation of the test relies on that.
  CFileHandle bad = CFileAPI::open(path, _O_RDWR | _O_CREAT, 0x50, 0);
  EXPECT_TRUE(bad.IsFailed());
  EXPECT_EQ(EINVAL, bad.GetError());
  // Read-only, write-only and read-write are 0, 1 and 2, so 3 is the one value of the two access
  // bits that names no mode.
  CFileHandle access3 = CFileAPI::open(path, 3 | _O_CREAT, _SH_DENYNO, 0);
  EXPECT_EQ(EINVAL, access3.GetError());
  EXPECT_FALSE(folder.Exists("never"));
}

TEST_F(FileAPITest, OpenReportsMissingAndExistingFiles) {
  CFileHandle missing = CFileAPI::open_rb(folder.Path("missing"));
  EXPECT_TRUE(missing.IsFailed());
  EXPECT_EQ(ENOENT, missing.GetError());
  // A missing folder on the way gives the same ENOENT as a missing last name; callers cannot tell
  // the two apart by the error.
  CFileHandle missingFolder = CFileAPI::open_rb(folder.Path("no/such/file"));
  EXPECT_EQ(ENOENT, missingFolder.GetError());

  folder.Write("there", "x");
  // _O_EXCL turns "create" into "create only if absent". The content check afterwards shows that
  // the refused open left the existing file alone.
  CFileHandle exclusive = CFileAPI::open(folder.Path("there"), _O_RDWR | _O_CREAT | _O_EXCL, _SH_DENYNO, 0);
  EXPECT_EQ(EEXIST, exclusive.GetError());
  EXPECT_EQ("x", folder.Read("there"));
}

TEST_F(FileAPITest, ShareModesHoldBetweenOpenFiles) {
  struct Row {
    int firstFlags, firstShare, secondFlags, secondShare;
    bool secondOpens;
  };
  // The check runs in both directions: what the second open wants against what the first denies,
  // and what the second denies against what the first already does. In the third row the first
  // file shares everything, yet the second open fails, because it denies writing while a writer is
  // present.
  const Row rows[] = {
      {_O_RDONLY, _SH_DENYWR, _O_RDONLY, _SH_DENYWR, true},   // two readers
      {_O_RDONLY, _SH_DENYWR, _O_RDWR, _SH_DENYNO, false},    // the reader denies writing
      {_O_RDWR, _SH_DENYNO, _O_RDONLY, _SH_DENYWR, false},    // a writer is there already
      {_O_RDWR, _SH_DENYNO, _O_RDWR, _SH_DENYNO, true},       // both share everything
      {_O_RDONLY, _SH_DENYRW, _O_RDONLY, _SH_DENYNO, false},  // exclusive
      {_O_WRONLY, _SH_DENYRD, _O_RDONLY, _SH_DENYNO, false},  // denies reading
  };
  folder.Write("shared", "data");
  KString path = folder.Path("shared");
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(i);
    // Both handles close at the end of each pass. A claim left over from one row would decide the
    // result of the next, since the rows use the same file.
    CAutoCloseFileHandle first = CFileAPI::open(path, row.firstFlags, row.firstShare, 0);
    ASSERT_TRUE(first.IsOK());
    CAutoCloseFileHandle second = CFileAPI::open(path, row.secondFlags, row.secondShare, 0);
    // IsOK() is compared with 0 to get a bool, so that a nonzero result other than 1 still matches
    // the table.
    EXPECT_EQ(row.secondOpens, second.IsOK() != 0);
    if (!row.secondOpens) {
      EXPECT_EQ(EACCES, second.GetError());
    }
  }
  // Once the holder is closed the file opens again.
  CFileHandle holder = CFileAPI::open(path, _O_RDONLY, _SH_DENYRW, 0);
  ASSERT_TRUE(holder.IsOK());
  // Closing has to give up the share claim as well as the descriptor; the open_wb below would
  // otherwise be refused by _SH_DENYRW.
  CFileAPI::close(holder);
  CAutoCloseFileHandle again = CFileAPI::open_wb(path);
  EXPECT_TRUE(again.IsOK());
}

TEST_F(FileAPITest, AFileLockedByAnotherProgramStillOpens) {
  folder.Write("locked", "data");
  std::string native = folder.Native("locked");
  int fd = ::open(native.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file description, so it also stands against other opens made
  // by this same process. That lets the test play the other program without starting one.
  ASSERT_EQ(0, ::flock(fd, LOCK_EX));
  // Start and length stay zero from the initializer, and a length of zero means "to the end of the
  // file", so the record lock covers it whole.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(fd, F_SETLK, &whole));
  {
    CAutoCloseFileHandle reader = CFileAPI::open_rb(folder.Path("locked"));
    EXPECT_TRUE(reader.IsOK());
    // The reader is still open here, and this open asks for exclusive use. With the foreign lock
    // in place both opens are nevertheless expected to succeed.
    CAutoCloseFileHandle writer = CFileAPI::open(folder.Path("locked"), _O_RDWR, _SH_DENYRW, 0);
    EXPECT_TRUE(writer.IsOK());
  }
  ::close(fd);
}

// Truncation must come after the share check. If the system's open did the truncating, the refused
// writer would already have emptied the file that the reader holds.
TEST_F(FileAPITest, TruncatingOpenWaitsForTheShareCheck) {
  folder.Write("keep", "contents");
  CAutoCloseFileHandle reader = CFileAPI::open_rb(folder.Path("keep"));
  ASSERT_TRUE(reader.IsOK());
  CFileHandle writer = CFileAPI::open_wb(folder.Path("keep"));
  EXPECT_TRUE(writer.IsFailed());
  EXPECT_EQ("contents", folder.Read("keep"));
}

TEST_F(FileAPITest, ReadOnlyFilesRefuseWritingUntilOpenCreatePathClearsThem) {
  folder.Write("ro", "old");
  ASSERT_EQ(0, ::chmod(folder.Native("ro").c_str(), 0444));
  // The refusal has to come before _O_TRUNC takes effect, so the old content is checked as well as
  // the error.
  CFileHandle plain = CFileAPI::open(folder.Path("ro"), _O_RDWR | _O_TRUNC, _SH_DENYWR, 0);
  EXPECT_EQ(EACCES, plain.GetError());
  EXPECT_EQ("old", folder.Read("ro"));
  // Unlike the plain open above, open_wb is expected to clear the read-only state and go on. The
  // attribute check that follows shows the change is made on the file itself.
  CAutoCloseFileHandle made = CFileAPI::open_wb(folder.Path("ro"));
  ASSERT_TRUE(made.IsOK());
  EXPECT_EQ(0u, CFileAPI::RetrieveFileAttributes(folder.Path("ro")) & FILE_ATTRIBUTE_READONLY);

  // Neither "a" nor "a/b" exists yet, so open_wb must create the missing folders before the file.
  CAutoCloseFileHandle deep = CFileAPI::open_wb(folder.Path("a/b/c.bin"));
  EXPECT_TRUE(deep.IsOK());
  EXPECT_TRUE(folder.Exists("a/b/c.bin"));
}

TEST_F(FileAPITest, ReadWriteSeekAndLength) {
  CAutoCloseFileHandle file = CFileAPI::open_wb(folder.Path("rw"));
  ASSERT_TRUE(file.IsOK());
  EXPECT_EQ(5, file.write("hello", 5));
  EXPECT_EQ(5, file.length());
  EXPECT_EQ(5, file.tell());
  EXPECT_EQ(1, file.seek(1, SEEK_SET));
  char buffer[8] = {};
  // Eight bytes are asked for but only four remain after position 1, so a short count is a normal
  // result. The zeroed buffer supplies the terminator for the string comparison.
  EXPECT_EQ(4, file.read(buffer, sizeof buffer));
  EXPECT_STREQ("ello", buffer);
  // End of file is 0, not an error; -1 is kept for real failures such as the negative seek below.
  EXPECT_EQ(0, file.read(buffer, sizeof buffer));
  EXPECT_EQ(-1, file.seek(-10, SEEK_SET));
  EXPECT_EQ(EINVAL, file.GetError());
}

TEST_F(FileAPITest, GetStringReadsOneLineAndGivesTheRestBack) {
  folder.Write("lines", "abcdefghijklmn\nsecond\nlast");
  CAutoCloseFileHandle file = CFileAPI::open_rb(folder.Path("lines"));
  char small[10];
  // A 10-byte buffer takes nine characters and the terminator. The position must then be 9,
  // however far the call read ahead, or the next call would lose the start of "jklmn".
  EXPECT_EQ(1, file.get_string(small, sizeof small));
  EXPECT_STREQ("abcdefghi", small);
  EXPECT_EQ(9, file.tell());
  char line[64];
  EXPECT_EQ(1, file.get_string(line, sizeof line));
  // The newline stays in the result, so a caller can tell a complete line from a piece cut short
  // by the buffer or by the end of the file.
  EXPECT_STREQ("jklmn\n", line);
  EXPECT_EQ(1, file.get_string(line, sizeof line));
  EXPECT_STREQ("second\n", line);
  EXPECT_EQ(1, file.get_string(line, sizeof line));
  EXPECT_STREQ("last", line);
  // An unfinished last line still counts as a line and returned 1 above. Only a call that finds
  // nothing returns 0, and it empties the buffer instead of leaving the previous line in it.
  EXPECT_EQ(0, file.get_string(line, sizeof line));
  EXPECT_STREQ("", line);
}

TEST_F(FileAPITest, ChangeSizeGrowsWithZerosAndKeepsThePosition) {
  folder.Write("grow", "0123456789");
  CAutoCloseFileHandle file = CFileAPI::open(folder.Path("grow"), _O_RDWR, _SH_DENYWR, 0);
  ASSERT_TRUE(file.IsOK());
  file.seek(3, SEEK_SET);
  // The file grows from 10 to 70000 bytes, so 69990 zero bytes must follow the old content. The
  // position stays at 3 although the end has moved.
  EXPECT_EQ(1, file.change_size(70000));
  EXPECT_EQ(3, file.tell());
  // The file is read by name while the handle is still open, so the new size must have reached the
  // file without waiting for close.
  std::string data = folder.Read("grow");
  ASSERT_EQ(70000u, data.size());
  EXPECT_EQ("0123456789", data.substr(0, 10));
  EXPECT_EQ(std::string(69990, '\0'), data.substr(10));
  EXPECT_EQ(1, file.change_size(4));
  EXPECT_EQ("0123", folder.Read("grow"));
}

TEST_F(FileAPITest, TruncateReportsFailure) {
  folder.Write("cut", "0123456789");
  {
    CAutoCloseFileHandle file = CFileAPI::open(folder.Path("cut"), _O_RDWR, _SH_DENYWR, 0);
    file.seek(7, SEEK_SET);
    EXPECT_EQ(1, file.truncate(4));
    // Position 7 now lies beyond the new end at 4. It is left there, not pulled back to the end.
    EXPECT_EQ(7, file.tell());
    EXPECT_EQ("0123", folder.Read("cut"));
  }
  // A handle that may not write cannot cut the file: that is a failure now,
  // not a success without change.
  CAutoCloseFileHandle reader = CFileAPI::open_rb(folder.Path("cut"));
  EXPECT_EQ(0, reader.truncate(2));
  EXPECT_NE(0, reader.GetError());
  EXPECT_EQ("0123", folder.Read("cut"));
  // A default-constructed handle has no file behind it; truncate must answer 0 for it like any
  // other failure.
  CFileHandle none;
  EXPECT_EQ(0, CFileAPI::truncate(none, 0));
}

TEST_F(FileAPITest, WriteStringEncodings) {
  const KString text = KString::GetStringFromANSI("A\xC3\xA4", CP_UTF8);  // "A" and a-umlaut
  struct Row {
    CStringCharSetMode mode;
    std::string bytes;
  };
  // C3 A4 is the UTF-8 form of U+00E4, which is E4 00 as little-endian UTF-16. The wide row gives
  // the length 4 explicitly, because building the string from a plain literal would stop at the
  // first zero byte.
  const Row rows[] = {{CHARSET_ANSI, "A\xC3\xA4"}, {CHARSET_UTF8, "A\xC3\xA4"}, {CHARSET_UNICODE, std::string("A\0\xE4\0", 4)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    {
      CAutoCloseFileHandle file = CFileAPI::open_wb(folder.Path("text"));
      EXPECT_EQ(1, file.write_string(text, row.mode));
    }
    EXPECT_EQ(row.bytes, folder.Read("text"));
  }
  {
    CAutoCloseFileHandle file = CFileAPI::open_wb(folder.Path("text"));
    // An unknown mode must fail without writing. The final comparison proves it, as it expects
    // only the bytes of the second write.
    EXPECT_EQ(0, file.write_string(text, static_cast<CStringCharSetMode>(7)));
    EXPECT_EQ(1, file.write_string(text));  // the build's own width
  }
  EXPECT_EQ(sizeof(TCHAR) == 2 ? std::string("A\0\xE4\0", 4) : std::string("A\xC3\xA4"), folder.Read("text"));
}

TEST_F(FileAPITest, StatOfFilesAndFolders) {
  folder.Write("f", "12345");
  _stat64 st;
  ASSERT_EQ(0, CFileAPI::stat(folder.Path("f"), &st));
  EXPECT_EQ(5, st.st_size);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_GT(st.st_mtime, 0);
  EXPECT_LE(st.st_ctime, st.st_mtime);  // created no later than written
  ASSERT_EQ(0, ::mkdir(folder.Native("d").c_str(), 0755));
  // A trailing slash is accepted on a folder.
  EXPECT_EQ(0, CFileAPI::stat(folder.Path("d/"), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(-1, CFileAPI::stat(folder.Path("missing"), &st));
  // errno is checked at once, before another call can overwrite it.
  EXPECT_EQ(ENOENT, errno);
  EXPECT_EQ(-1, CFileAPI::stat(_T(""), &st));
  EXPECT_EQ(-1, CFileAPI::stat(_T("//no-server-here/share"), &st));  // a share that is not mounted
}

TEST_F(FileAPITest, RemoveAndRename) {
  folder.Write("a", "A");
  folder.Write("b", "B");
  // POSIX rename would replace "b" silently, so the refusal has to be made by CFileAPI.
  EXPECT_EQ(-1, CFileAPI::rename_file(folder.Path("a"), folder.Path("b")));  // never replaces
  EXPECT_EQ("B", folder.Read("b"));
  EXPECT_EQ(0, CFileAPI::rename_file(folder.Path("a"), folder.Path("c")));
  EXPECT_EQ("A", folder.Read("c"));
  EXPECT_EQ(0, CFileAPI::remove_file(folder.Path("c")));
  EXPECT_FALSE(folder.Exists("c"));
  EXPECT_EQ(-1, CFileAPI::remove_file(folder.Path("c")));
  // An empty path counts as nothing to do and succeeds, whereas stat fails on an empty path and
  // removing a missing file returns -1.
  EXPECT_EQ(0, CFileAPI::remove_file(_T("")));
}

TEST_F(FileAPITest, AttributesFromModeNameAndExtendedAttribute) {
  folder.Write("plain", "x");
  folder.Write(".dot", "x");
  KString plain = folder.Path("plain");
  // A freshly written file reports the archive bit and nothing else. The hidden bit below comes
  // from the leading dot alone, as nothing set it.
  EXPECT_EQ(FILE_ATTRIBUTE_ARCHIVE, CFileAPI::RetrieveFileAttributes(plain));
  EXPECT_TRUE(CFileAPI::RetrieveFileAttributes(folder.Path(".dot")) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(CFileAPI::BAD_FILE_ATTR, CFileAPI::RetrieveFileAttributes(folder.Path("missing")));

  EXPECT_EQ(1, CFileAPI::ChangeFileAttributes(plain, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_COMPRESSED));
  // Besides the mode check, this result supplies the modification time from which the later
  // timestamp is computed.
  struct stat st;
  ::stat(folder.Native("plain").c_str(), &st);
  // Read-only is stored in the file mode: the write bits of owner, group and others must be gone,
  // which 0222 tests together.
  EXPECT_EQ(0u, st.st_mode & 0222);
  // The return value is the attribute bit, not a plain 1 for success.
  EXPECT_EQ(static_cast<long>(FILE_ATTRIBUTE_READONLY), CFileAPI::RemoveReadOnlyAttributes(plain));
  EXPECT_EQ(0, CFileAPI::ChangeFileAttributes(plain, INVALID_FILE_ATTRIBUTES));

  // The mode and name checks above need no extended attributes and have already run; only the rest
  // of the test is skipped.
  if (!HasUserXattrs(folder.Native("plain"))) GTEST_SKIP() << "no extended attributes here";
  EXPECT_EQ(1, CFileAPI::ChangeFileAttributes(plain, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN));
  // The comparison is exact: setting attributes without the archive bit must also make that bit
  // disappear.
  EXPECT_EQ(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN, CFileAPI::RetrieveFileAttributes(plain));
  // Writing the file marks it changed again.
  {
    CAutoCloseFileHandle file = CFileAPI::open(plain, _O_RDWR, _SH_DENYWR, 0);
    file.seek(0, SEEK_END);
    file.write("more", 4);
  }
  // The time is moved ten seconds past the earlier one, because a write soon after could land on
  // the same timestamp and look like no change. UTIME_OMIT leaves the access time as it is.
  struct timespec later[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 10, 0}};
  ::utimensat(AT_FDCWD, folder.Native("plain").c_str(), later, 0);
  EXPECT_TRUE(CFileAPI::RetrieveFileAttributes(plain) & FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(1, CFileAPI::SetArchiveAttribute(plain));
}

TEST_F(FileAPITest, TimesAreSetAndCopied) {
  folder.Write("src", "x");
  folder.Write("dst", "y");
  // Access time comes first, then modification time. The two values differ so that a swap would
  // show.
  EXPECT_EQ(1, CFileAPI::SetFileTime(folder.Path("src"), 1000000000, 1200000000));
  EXPECT_EQ(1, CFileAPI::CopyFileTime(folder.Path("src"), folder.Path("dst")));
  _stat64 st;
  ASSERT_EQ(0, CFileAPI::stat(folder.Path("dst"), &st));
  // Neither file's content is read between the copy and this check, since reading may advance the
  // access time.
  EXPECT_EQ(1000000000, st.st_atime);
  EXPECT_EQ(1200000000, st.st_mtime);
  EXPECT_EQ(0, CFileAPI::SetFileTime(folder.Path("missing"), 1, 1));
}

TEST_F(FileAPITest, SecurityTravelsInOneBlock) {
  folder.Write("from", "x");
  folder.Write("to", "y");
  ASSERT_EQ(0, ::chmod(folder.Native("from").c_str(), 0640));
  bool xattrs = HasUserXattrs(folder.Native("from"));
  if (xattrs) {
    ASSERT_EQ(0, ::setxattr(folder.Native("from").c_str(), "user.note", "kept", 4, 0));
  }
  EXPECT_EQ(1, CFileAPI::CopyFileSecurity(folder.Path("from"), folder.Path("to")));
  struct stat st;
  ::stat(folder.Native("to").c_str(), &st);
  // The mask covers the set-id and sticky bits along with the nine permission bits.
  EXPECT_EQ(0640u, st.st_mode & 07777);
  if (xattrs) {
    // The attribute is stored as four bytes without a terminator, so the zeroed buffer provides
    // it.
    char value[16] = {};
    EXPECT_EQ(4, ::getxattr(folder.Native("to").c_str(), "user.note", value, sizeof value));
    EXPECT_STREQ("kept", value);
  }

  // A block that claims more than it holds is refused at that stream.
  _stat64 from;
  CFileAPI::stat(folder.Path("from"), &from);
  CDynamicMemoryBlock block(0, 10240);
  ASSERT_EQ(1, CFileAPI::read_security(folder.Path("from"), from, block));
  CDynamicMemoryBlock cut(0, 1024);
  // Dropping one byte at the end leaves the last stream's stated length one more than the bytes
  // that remain.
  cut.Append(block.GetData(), block.GetSize() - 1);
  EXPECT_EQ(0, CFileAPI::write_security(folder.Path("to"), cut));
  EXPECT_EQ(ERROR_INVALID_BLOCK, GetLastError());
}

namespace {

// A file system of one remote file, to see calls reach a plug-in.
class CRemoteFileSystem : public CFileAPI::CFileSystem {
 public:
  // Ownership is decided by the first eight characters of the path, the length of "//remote".
  int OwnsPath(const TCHAR* path) override { return KString(path).Left(8) == _T("//remote"); }
  void AddDrives(CFileAPI::CDriveArray& drives) override { drives.Add(_T("//remote/"), _T("Remote"), 4); }
  // AllocHandle ties the plug-in's own number, 42, to a public handle number. The public one is
  // both returned and remembered, since Close needs it to free the slot.
  int Open(const TCHAR*, int, int, unsigned long) override { return openedHandle = AllocHandle(this, 42); }
  // The plug-in's number is copied out before FreeHandle gives the slot up.
  int Close(CHandleSlot* slot) override {
    closed = slot->nHandle;
    FreeHandle(openedHandle);
    return 0;
  }
  int Read(CHandleSlot* slot, void* buffer, unsigned count) override {
    lastHandle = slot->nHandle;
    memset(buffer, 'r', count);
    return static_cast<int>(count);
  }
  int Write(CHandleSlot*, const void*, unsigned count) override { return static_cast<int>(count); }
  int64_t Seek(CHandleSlot*, int64_t offset, int) override { return offset; }
  int ChangeSize(CHandleSlot*, int64_t) override { return 1; }
  int Truncate(CHandleSlot*, int64_t) override { return 1; }
  int SetEndOfFile(CHandleSlot*) override { return 1; }
  int Stat(const TCHAR*, _stat64* st) override {
    *st = _stat64{};
    st->st_size = 77;
    return 0;
  }
  int Remove(const TCHAR*) override { return 0; }
  int Rename(const TCHAR*, CFileSystem*, const TCHAR*) override { return 0; }
  // Returning 0 with ended set reports an empty listing that ran to its end, as opposed to a
  // search that failed.
  int FindNext(CFileSearchState&, const TCHAR*, int, const KStringArray&, int&, CFileSearcher::CFileInfo&, KString&,
               int&, int&, int& ended) override {
    ended = 1;
    return 0;
  }
  void FindClose(CFileSearchState&) override {}
  int SetAttributes(const TCHAR*, unsigned long) override { return 1; }
  unsigned long GetAttributes(const TCHAR*) override { return FILE_ATTRIBUTE_NORMAL; }
  int SetTimes(const TCHAR*, int64_t, int64_t) override { return 1; }
  int ReadSecurity(const TCHAR*, const _stat64&, CDynamicMemoryBlock&) override { return 1; }
  int WriteSecurity(const TCHAR*, const CDynamicMemoryBlock&) override { return 1; }

  // This is the public number from AllocHandle, while the two fields below record the plug-in's
  // own number as seen through the slot. There is room for one open file at a time.
  int openedHandle = 0;
  intptr_t lastHandle = 0;
  intptr_t closed = 0;
};

}  // namespace

TEST(FileAPIPlugins, CallsReachTheOwningFileSystem) {
  // The object is static because it stays registered after this test returns.
  static CRemoteFileSystem remote;
  ASSERT_EQ(1, CFileAPI::add_file_system(&remote));
  EXPECT_EQ(0, CFileAPI::add_file_system(nullptr));
  CFileHandle file = CFileAPI::open_rb(_T("//remote/c/file"));
  ASSERT_TRUE(file.IsOK());
  EXPECT_GE(file.GetHandle(), CFileAPI::FIRST_PLUGIN_HANDLE + 1);  // the first one of a process is +1
  char buffer[3];
  EXPECT_EQ(3, CFileAPI::read(file, buffer, 3));
  EXPECT_EQ('r', buffer[0]);
  // The caller holds only the public number; 42 arriving here shows that the call went through the
  // slot.
  EXPECT_EQ(42, remote.lastHandle);
  _stat64 st;
  EXPECT_EQ(0, CFileAPI::stat(_T("//remote/c/file"), &st));
  EXPECT_EQ(77, st.st_size);
  CFileAPI::CDriveArray drives;
  EXPECT_EQ(1, CFileAPI::get_drive_list(drives));
  bool found = false;
  // The loop does not stop at the remote drive, so the trailing slash is checked on each root in
  // the list.
  for (CFileAPI::CDriveInfo* drive = drives.GetFirst(); drive; drive = drives.GetNext()) {
    EXPECT_EQ(TCHAR('/'), drive->GetRoot()[drive->GetRoot().GetLength() - 1]);
    found = found || drive->GetRoot() == _T("//remote/");
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(0, CFileAPI::close(file));
  EXPECT_EQ(42, remote.closed);
  EXPECT_TRUE(file.IsFailed());
  // Once closed, a number must no longer lead to a slot, or a stale handle would still reach the
  // plug-in. A small number such as 3 is an ordinary descriptor and never had one.
  EXPECT_EQ(nullptr, CFileAPI::get_file_system_slot(CFileHandle(remote.openedHandle, 0)));
  EXPECT_EQ(nullptr, CFileAPI::get_file_system_slot(CFileHandle(3, 0)));
}

// The array has one object more than the table has slots, and the loop bound keeps the index
// inside it. If all of them were accepted, the count would pass the limit and the child would exit
// with 1. Slots already taken by other tests make the refusal come sooner, so no exact count is
// required.
TEST(FileAPIPlugins, TheTableHolds256FileSystems) {
  // In a child process: a full table stays full for the rest of a process.
  EXPECT_EXIT(
      {
        static CRemoteFileSystem remote[CFileAPI::MAX_FILE_SYSTEMS + 1];
        int added = 0;
        while (added <= CFileAPI::MAX_FILE_SYSTEMS && CFileAPI::add_file_system(&remote[added])) ++added;
        std::exit(added <= CFileAPI::MAX_FILE_SYSTEMS && CFileAPI::add_file_system(&remote[added]) == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Three times the table's size in repeated registrations would be refused if each took a slot;
// that is exit code 1. The repeated object then occupies one slot, so fewer than MAX_FILE_SYSTEMS
// others can fit. Exit code 2 means that either too many fitted or the known object was refused by
// the full table.
TEST(FileAPIPlugins, AFileSystemAddedAgainKeepsItsOneSlot) {
  // In a child process, as the table is the process's: registering one file
  // system at every start of a long-running process must not fill the table.
  EXPECT_EXIT(
      {
        static CRemoteFileSystem again;
        static CRemoteFileSystem other[CFileAPI::MAX_FILE_SYSTEMS];
        for (int i = 0; i < 3 * CFileAPI::MAX_FILE_SYSTEMS; ++i)
          if (!CFileAPI::add_file_system(&again)) std::exit(1);
        int added = 0;
        while (added < CFileAPI::MAX_FILE_SYSTEMS && CFileAPI::add_file_system(&other[added])) ++added;
        // The table is full now, and the one added again is still in it.
        std::exit(added < CFileAPI::MAX_FILE_SYSTEMS && CFileAPI::add_file_system(&again) == 1 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FileAPIHandles, AutoCloseHandles) {
  ov::test::TempFolder folder;
  {
    // Leaving this scope also runs the destructor on a handle that never opened.
    CAutoCloseFileHandle failed = CFileAPI::open_rb(folder.Path("missing"));
    EXPECT_TRUE(failed.IsFailed());
  }
  folder.Write("held", "x");
  CAutoCloseFileHandle target;
  {
    CAutoCloseFileHandle temporary = CFileAPI::open(folder.Path("held"), _O_RDONLY, _SH_DENYRW, 0);
    ASSERT_TRUE(temporary.IsOK());
    // Assignment moves ownership: the source turns into a failed handle, so its destructor at the
    // brace below closes nothing. If both kept the file, that close would end the exclusive claim
    // and the later open_rb would succeed.
    target = temporary;
    EXPECT_TRUE(temporary.IsFailed());
  }
  // Still held (exclusively) by `target`.
  CFileHandle other = CFileAPI::open_rb(folder.Path("held"));
  EXPECT_TRUE(other.IsFailed());
  EXPECT_EQ(EACCES, other.GetError());
}

TEST(FileAPIHandles, RemoveLineEnd) {
  struct Row {
    const TCHAR* in;
    const TCHAR* out;
  };
  // At most one line end is removed: "\r\n" goes as a pair, but "a\n\n" keeps its first newline.
  // The empty string checks that nothing is read before the start of the buffer.
  const Row rows[] = {{_T("a\r\n"), _T("a")}, {_T("a\n"), _T("a")}, {_T("a\r"), _T("a")}, {_T("a\n\n"), _T("a\n")},
                      {_T(""), _T("")}};
  for (const Row& row : rows) {
    KString text = row.in;
    TCHAR* buffer = text.GetBuffer(text.GetLength());
    RemoveLineEnd(buffer);
    // RemoveLineEnd shortens the raw buffer behind the string's back, so the buffer must be
    // released before the string is compared.
    text.ReleaseBuffer();
    EXPECT_TRUE(text == row.out);
  }
}
