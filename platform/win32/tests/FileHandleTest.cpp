/*
 * Runs the Win32 file calls against real files and checks the handle that comes back, the last
 * error and what is left on disk. A test prepares its files with plain C++ streams, opens them
 * through CreateFile, and reads the result back through streams again, so the calls under test do
 * not vouch for themselves. Many cases are table rows that run in a loop over one file name. The
 * last error is shared state: it is compared before other Win32 calls can replace it. Handles are
 * closed inside the row that opened them, because a leftover one would block a later open through
 * its share mode.
 */
#include "platform/win32/FileHandle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// gtest builds a new fixture object for every test, so the folder member is constructed afresh and
// files from one test are not expected in the next.
class FileHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
  }

  std::string Path(const std::string& name) const { return folder_.Native() + "/" + name; }

  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the next call opens it. Binary mode keeps the bytes as given.
  void Put(const std::string& name, const std::string& text) { std::ofstream(Path(name), std::ios::binary) << text; }

  // A missing file also yields an empty string, so a caller that must tell "absent" from "empty"
  // asks fs::exists as well.
  std::string Get(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The security attributes are there only to carry the inherit flag; the null descriptor asks for
  // default protection. The result may be INVALID_HANDLE_VALUE, and callers check it themselves.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0,
              BOOL inherit = FALSE) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, inherit};
    return CreateFileA(Path(name).c_str(), access, share, &security, disposition, flags, nullptr);
  }

  ov::test::TempFolder folder_;
};

// Crosses the five dispositions with an absent and a present file. CREATE_ALWAYS and OPEN_ALWAYS
// report ERROR_ALREADY_EXISTS for a present file although they succeed, so the handle and the
// error are expected separately. For example, OPEN_ALWAYS on "old" opens, sets that error and
// keeps "old", while CREATE_ALWAYS leaves "".
TEST_F(FileHandleTest, Dispositions) {
  struct Row {
    const char* what;
    bool exists;
    DWORD disposition;
    DWORD error;      // last error after the call
    bool opens;
    const char* left;  // the file's text afterwards, null when it does not exist
  } rows[] = {
      {"create new, absent", false, CREATE_NEW, ERROR_SUCCESS, true, ""},
      {"create new, present", true, CREATE_NEW, ERROR_FILE_EXISTS, false, "old"},
      {"create always, absent", false, CREATE_ALWAYS, ERROR_SUCCESS, true, ""},
      {"create always, present", true, CREATE_ALWAYS, ERROR_ALREADY_EXISTS, true, ""},
      {"open existing, absent", false, OPEN_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"open existing, present", true, OPEN_EXISTING, ERROR_SUCCESS, true, "old"},
      {"open always, absent", false, OPEN_ALWAYS, ERROR_SUCCESS, true, ""},
      {"open always, present", true, OPEN_ALWAYS, ERROR_ALREADY_EXISTS, true, "old"},
      {"truncate existing, absent", false, TRUNCATE_EXISTING, ERROR_FILE_NOT_FOUND, false, nullptr},
      {"truncate existing, present", true, TRUNCATE_EXISTING, ERROR_SUCCESS, true, ""},
      {"no such disposition", true, 9, ERROR_INVALID_PARAMETER, false, "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one file name, so the file of the previous row has to go first. Removing an
    // absent file is no error for fs::remove.
    fs::remove(Path("f"));
    if (row.exists) Put("f", "old");
    // A value no row expects: where a row wants ERROR_SUCCESS, the call must have reset the last
    // error itself rather than left it alone.
    SetLastError(12345);
    HANDLE file = Open("f", GENERIC_READ | GENERIC_WRITE, 0, row.disposition);
    // Compared before CloseHandle and the file checks below, which could change the last error.
    EXPECT_EQ(row.error, GetLastError());
    EXPECT_EQ(row.opens, file != INVALID_HANDLE_VALUE);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    // Existence is checked on its own because Get returns "" for an absent file too. The null test
    // below also keeps a null pointer out of the string comparison.
    EXPECT_EQ(row.left != nullptr, fs::exists(Path("f")));
    if (row.left) {
      EXPECT_EQ(row.left, Get("f"));
    }
  }
}

// Tells apart the ways a path can fail. With nothing created in the folder, "missing/f" lacks its
// parent and gives ERROR_PATH_NOT_FOUND, while "missing" lacks only the last part and gives
// ERROR_FILE_NOT_FOUND. The overlapped row names a file that does not exist either, yet expects
// ERROR_NOT_SUPPORTED, so the flag has to be judged before the file is looked up.
TEST_F(FileHandleTest, PathErrors) {
  struct Row {
    std::string path;
    DWORD access;
    DWORD flags;
    DWORD error;
  } rows[] = {
      {"", GENERIC_READ, 0, ERROR_PATH_NOT_FOUND},
      {Path("missing/f"), GENERIC_READ, 0, ERROR_PATH_NOT_FOUND},
      {Path("missing"), GENERIC_READ, 0, ERROR_FILE_NOT_FOUND},
      {folder_.Native(), GENERIC_READ, 0, ERROR_ACCESS_DENIED},  // a folder needs backup semantics
      {folder_.Native(), GENERIC_WRITE, FILE_FLAG_BACKUP_SEMANTICS, ERROR_ACCESS_DENIED},
      {Path("f"), GENERIC_READ, FILE_FLAG_OVERLAPPED, ERROR_NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(row.path.c_str(), row.access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                row.flags, nullptr));
    EXPECT_EQ(row.error, GetLastError());
  }
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  // The same folder that was refused above opens for reading once the backup flag is given; with
  // that flag, only write access is still refused.
  HANDLE folder = CreateFileA(folder_.Native().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, folder);
  CloseHandle(folder);
}

TEST_F(FileHandleTest, ReadWriteSeekAndSize) {
  // The accented name goes in as UTF-16, and the last check finds the file under its UTF-8 name,
  // which covers the conversion in both directions.
  std::u16string name = Utf8ToUtf16(Path("\u00e9t\u00e9.bin"));
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
  EXPECT_EQ(11u, done);
  EXPECT_EQ(11u, GetFileSize(file, nullptr));
  // The write left the position at 11, the end of the file, so a read without this seek would
  // return nothing.
  EXPECT_EQ(6u, SetFilePointer(file, 6, nullptr, FILE_BEGIN));
  char buffer[32] = {};
  // The buffer has room for 32 bytes but only 11 - 6 = 5 remain. A short read still succeeds, and
  // the count tells how much of the buffer is valid.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(5u, done);
  EXPECT_EQ("world", std::string(buffer, done));
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)) << "end of file is no error";
  EXPECT_EQ(0u, done);

  LARGE_INTEGER move, at;
  // Six back from the end of 11 bytes is offset 5. SetEndOfFile cuts at the current position, so
  // "hello" is what stays.
  move.QuadPart = -6;
  EXPECT_TRUE(SetFilePointerEx(file, move, &at, FILE_END));
  EXPECT_EQ(5, at.QuadPart);
  EXPECT_TRUE(SetEndOfFile(file));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(file, &size));
  EXPECT_EQ(5, size.QuadPart);
  // A position before the start is refused. The returned value could also be a valid low half of a
  // large offset, which is why the last error is checked with it.
  EXPECT_EQ(INVALID_SET_FILE_POINTER, SetFilePointer(file, -1, nullptr, FILE_BEGIN));
  EXPECT_EQ(ERROR_NEGATIVE_SEEK, GetLastError());
  LONG high = 1;  // 4 GiB + 2: beyond what the low half alone can say
  // The offset is 1 * 4294967296 + 2. The low half is the return value and the high half comes
  // back through the pointer. Moving beyond the end does not make the file longer, so the text
  // read back at the end is still five bytes.
  EXPECT_EQ(2u, SetFilePointer(file, 2, &high, FILE_BEGIN));
  EXPECT_EQ(1, high);
  EXPECT_TRUE(FlushFileBuffers(file));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_EQ("hello", Get("\u00e9t\u00e9.bin"));
}

TEST_F(FileHandleTest, AccessRightsAreChecked) {
  Put("f", "data");
  // Both opens share reading and writing, otherwise the second would fail on the share mode and
  // the access rights would not be reached.
  HANDLE reader = Open("f", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE writer = Open("f", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  char buffer[4];
  // Starts at a nonzero value so that the 0 expected below proves that the failed write cleared
  // the count.
  DWORD done = 7;
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ(0u, done);
  EXPECT_FALSE(ReadFile(writer, buffer, 4, &done, nullptr));
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  // A null handle is reported as ERROR_INVALID_HANDLE, not as the ERROR_ACCESS_DENIED that a valid
  // handle without the right gets.
  EXPECT_FALSE(ReadFile(nullptr, buffer, 4, &done, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  CloseHandle(reader);
  CloseHandle(writer);

  HANDLE appender = Open("f", FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_EXISTING);
  // The seek to the start succeeds but does not decide where the write lands: "+" goes after
  // "data", not over the "d".
  EXPECT_EQ(0u, SetFilePointer(appender, 0, nullptr, FILE_BEGIN));
  EXPECT_TRUE(WriteFile(appender, "+", 1, &done, nullptr));
  CloseHandle(appender);
  EXPECT_EQ("data+", Get("f")) << "append access writes at the end";
}

TEST_F(FileHandleTest, ShareModesKeepOthersOut) {
  Put("f", "kept");
  // A share mode of 0 admits no other reader or writer for as long as this handle is open.
  HANDLE owner = Open("f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(INVALID_HANDLE_VALUE, owner);
  // Rows that ask for read or write access must fail, whatever they share themselves. Access 0
  // touches no data and therefore passes even beside an exclusive owner.
  struct Row {
    DWORD access;
    DWORD share;
    DWORD disposition;
    bool opens;
  } rows[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, false},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_ALWAYS, false},  // must not truncate either
      {GENERIC_WRITE, 0, TRUNCATE_EXISTING, false},
      {0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, true},  // attributes only
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.disposition);
    HANDLE other = Open("f", row.access, row.share, row.disposition);
    EXPECT_EQ(row.opens, other != INVALID_HANDLE_VALUE);
    if (other != INVALID_HANDLE_VALUE) {
      CloseHandle(other);
    } else {
      EXPECT_EQ(ERROR_SHARING_VIOLATION, GetLastError());
    }
  }
  // Still "kept" although two rows asked for truncation, so the share check has to come before the
  // file is emptied. The stream used here is not bound by share modes, which lets it read while
  // the owner is open.
  EXPECT_EQ("kept", Get("f"));
  CloseHandle(owner);

  HANDLE first = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  HANDLE second = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, first);
  EXPECT_NE(INVALID_HANDLE_VALUE, second) << "readers that share reading";
  CloseHandle(first);
  CloseHandle(second);
  // An exclusive open is the strictest probe: it succeeds only if owner, first and second have all
  // given up their claims.
  HANDLE again = Open("f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, again) << "closing releases the file";
  CloseHandle(again);
}

TEST_F(FileHandleTest, CreationFlags) {
  HANDLE temporary = Open("t", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY);
  ASSERT_NE(INVALID_HANDLE_VALUE, temporary);
  struct stat st;
  // The mode is read while the handle is open, so the file must be private from its creation and
  // not only after closing.
  ASSERT_EQ(0, stat(Path("t").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777) << "private to the user";
  CloseHandle(temporary);

  // The attribute applies to the file, not to the handle that creates it: the open with write
  // access must succeed even though the file ends up with no write bit for owner, group or others.
  HANDLE readOnly = Open("r", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
  ASSERT_NE(INVALID_HANDLE_VALUE, readOnly);
  ASSERT_EQ(0, stat(Path("r").c_str(), &st));
  EXPECT_EQ(0u, st.st_mode & 0222);
  CloseHandle(readOnly);

  HANDLE doomed = Open("d", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(INVALID_HANDLE_VALUE, doomed);
  HANDLE copy = nullptr;
  // The copy refers to the same open file, so the deletion must wait for the last handle and not
  // happen at the first close.
  ASSERT_TRUE(DuplicateHandle(doomed, &copy));
  CloseHandle(doomed);
  EXPECT_TRUE(fs::exists(Path("d"))) << "one handle is still open";
  CloseHandle(copy);
  EXPECT_FALSE(fs::exists(Path("d")));
}

TEST_F(FileHandleTest, UnbufferedHandlesReadWhatWasWritten) {
  // Opening without system buffering drops the cached pages first: what is
  // read then comes from the medium, and still equals what was written.
  std::string data(300000, '\0');
  // Since 7 and 251 have no common factor, the values repeat only every 251 bytes, which does not
  // line up with power-of-two block sizes. A block that is shifted or swapped would therefore
  // differ from the expected data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  HANDLE writer = Open("u", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  CloseHandle(writer);
  // This handle shares nothing, so the writer has to be closed before it is opened.
  HANDLE reader = Open("u", GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  // Ten bytes more than the file holds: 300010 are asked for and 300000 must arrive. Cutting the
  // string to the reported count makes the comparison catch a wrong length as well as wrong bytes.
  std::string back(data.size() + 10, 'x');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader, back.data(), static_cast<DWORD>(back.size()), &got, nullptr));
  back.resize(got);
  EXPECT_EQ(data, back);
  CloseHandle(reader);
}

TEST_F(FileHandleTest, DescriptorsAreNeverInheritedBehindOurBack) {
  // Even an inheritable handle stays close-on-exec: a child started by another
  // thread must not keep our file open; children get handles only as their
  // standard handles.
  for (BOOL inherit : {FALSE, TRUE}) {
    SCOPED_TRACE(inherit);
    // CREATE_ALWAYS lets the second round reuse the file that the first one left.
    HANDLE file = Open("i", GENERIC_WRITE, 0, CREATE_ALWAYS, 0, inherit);
    int fd = DescriptorFromHandle(file);
    ASSERT_GE(fd, 0);
    EXPECT_NE(0, fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // A file handle can be waited on and counts as signalled, so a wait with no timeout returns at
    // once.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(file, 0));
    CloseHandle(file);
  }
  EXPECT_EQ(-1, DescriptorFromHandle(nullptr));
}

}  // namespace

namespace {

TEST_F(FileHandleTest, ShareModesFollowWindowsRulesAndIgnoreOtherProgramsLocks) {
  Put("f", "kept");
  // Two opens are compatible only if each one's access is allowed by the other's share mode. In
  // the third row the first handle writes and shares reading, which suits the second, but the
  // second shares only reading and so rejects the writer already there. The fourth row adds
  // FILE_SHARE_WRITE to the second and passes.
  struct Row {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  } rows[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ, false},    // first denies writing
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, false},    // second denies the writer
      {GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "row " << (&row - rows));
    HANDLE first = Open("f", row.firstAccess, row.firstShare, OPEN_EXISTING);
    ASSERT_NE(INVALID_HANDLE_VALUE, first);
    HANDLE second = Open("f", row.secondAccess, row.secondShare, OPEN_EXISTING);
    EXPECT_EQ(row.opens, second != INVALID_HANDLE_VALUE);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
  }

  // Another program's whole-file locks never keep us out.
  int foreign = open(Path("f").c_str(), O_RDWR);
  ASSERT_GE(foreign, 0);
  // Zeroed fields matter here: start 0 with length 0 means the whole file up to its end, and
  // open-file-description locks require the pid field to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(0, fcntl(foreign, F_OFD_SETLK, &lock));
  // Asks for exclusive use, the most demanding case, while the foreign write lock is still held.
  // Closing the foreign descriptor afterwards drops that lock.
  HANDLE ours = Open("f", GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  EXPECT_NE(INVALID_HANDLE_VALUE, ours) << GetLastError();
  if (ours != INVALID_HANDLE_VALUE) CloseHandle(ours);
  close(foreign);
}

}  // namespace
