#include "engine/archive/ZipFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/ProcessObject.h"
#include "engine/archive/UnzFile.h"
#include "engine/base/ReserveConfDB.h"
#include "platform/win32/CodePage.h"
#include "util/CharEscapeText.h"
#include "testing/ZipTestSupport.h"
#include "util/CharSet.h"
#include "testing/RequiredInCI.h"

namespace {

class CStopController : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void*) override { return type == PM_CONTINUE ? 0 : 1; }
};

class ZipFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process locks live below OVINDO_HOME.
    setenv("OVINDO_HOME", home.Native("").c_str(), 1);
    std::filesystem::create_directories(folder.Native("src/sub"));
    folder.Write("src/plain.txt", std::string(100000, 'a') + "end");
    folder.Write("src/sub/caf\xC3\xA9.bin", std::string("\0\1\2\3", 4));
    folder.Write("src/empty", "");
    chmod(folder.Native("src/plain.txt").c_str(), 0640);
    symlink("plain.txt", folder.Native("src/link").c_str());
    SetTimes(folder.Native("src/plain.txt"), 1234567890, 123456700);
    SetTimes(folder.Native("src/sub/caf\xC3\xA9.bin"), 4102444800LL, 0);  // past 2038
  }

  int AddTree(CZipFile& zip) {
    return zip.AddFile(folder.Path("src/plain.txt"), _T("src/plain.txt")) &&
           zip.AddFile(folder.Path("src/sub"), _T("src/sub")) &&
           zip.AddFile(folder.Path("src/sub/caf\xC3\xA9.bin"), K("src/sub/caf\xC3\xA9.bin")) &&
           zip.AddFile(folder.Path("src/empty"), _T("/src/./empty")) &&
           zip.AddFile(folder.Path("src/link"), _T("src/link"));
  }

  void TearDown() override { unsetenv("OVINDO_HOME"); }

  ov::test::TempFolder home;
  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(ZipFileTest, RoundTripKeepsBytesTimesModesAndLinks) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("a.zip")));
  zip.SetComment(_T("set Documents"));
  ASSERT_NE(0, AddTree(zip));
  ASSERT_NE(0, zip.Close()) << KString(zip.GetLastErrorText()).GetLength();
  EXPECT_EQ(0, zip.GetProblems().GetSize());

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("a.zip")));
  CZipFileInfo info;
  ASSERT_NE(0, unz.GetFileInfo(info));
  // Files and the link: the folder's entry is no file.
  EXPECT_EQ(4u, info.Entries);
  EXPECT_EQ(100003u + 4u + 9u, info.Uncompressed);
  EXPECT_LT(info.Compressed, info.Uncompressed);
  EXPECT_EQ(KString(_T("set Documents")), info.Comment);
  EXPECT_EQ(0, unz.LocateFile(_T("src/empty"), 0)) << "names are made relative and clean";

  std::filesystem::create_directory(folder.Native("out"));
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i)
    ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;

  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("out/src/plain.txt"));
  EXPECT_EQ(folder.Read("src/sub/caf\xC3\xA9.bin"), folder.Read("out/src/sub/caf\xC3\xA9.bin"));
  struct stat plain = StatOf(folder.Native("out/src/plain.txt"));
  EXPECT_EQ(1234567890, plain.st_mtim.tv_sec);
  EXPECT_EQ(123456700, plain.st_mtim.tv_nsec);
  EXPECT_EQ(0640u, plain.st_mode & 07777);
  EXPECT_EQ(4102444800LL, StatOf(folder.Native("out/src/sub/caf\xC3\xA9.bin")).st_mtim.tv_sec);
  EXPECT_TRUE(S_ISREG(StatOf(folder.Native("out/src/empty")).st_mode));
  EXPECT_EQ(std::filesystem::path("plain.txt"), std::filesystem::read_symlink(folder.Native("out/src/link")));
}

TEST_F(ZipFileTest, UnzipToolReadsOurArchives) {
  if (!HaveUnzip()) OV_SKIP_UNLESS_CI() << "unzip is not installed";
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("t.zip")));
  ASSERT_NE(0, AddTree(zip));
  ASSERT_NE(0, zip.Close());
  EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("t.zip") + "' >/dev/null"));
  ASSERT_EQ(0, Shell("cd '" + folder.Native("") + "' && mkdir u && cd u && unzip -q ../t.zip"));
  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("u/src/plain.txt"));
  EXPECT_EQ(1234567890, StatOf(folder.Native("u/src/plain.txt")).st_mtim.tv_sec);
  EXPECT_EQ(0640u, StatOf(folder.Native("u/src/plain.txt")).st_mode & 07777);
}

// The names in an archive's central directory as its headers carry them,
// each with its general purpose flags.
std::vector<std::pair<std::string, uint16_t>> HeaderNames(const std::string& archive) {
  std::vector<std::pair<std::string, uint16_t>> names;
  const auto le = [&](size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(archive[at + i]);
    return value;
  };
  for (size_t at = archive.find("PK\x01\x02"); at != std::string::npos && at + 46 <= archive.size();
       at = archive.find("PK\x01\x02", at + 46))
    names.emplace_back(archive.substr(at + 46, le(at + 28, 2)), static_cast<uint16_t>(le(at + 8, 2)));
  return names;
}

// With the special file-name encoding on, a new archive's headers carry
// every name in plain ASCII (the codec's escapes), the name itself beside
// it; our reader, and unzip, give the names back as they were, and an
// archive written without the setting keeps UTF-8 names.
TEST_F(ZipFileTest, TheSpecialNameEncodingWritesAsciiHeadersThatReadersTurnBack) {
  const std::string odd = "src/a^BAAA \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt";  // a caret, CJK, an emoji
  folder.Write(odd, "odd");
  const struct {
    const char* Name;
    bool Special;
  } rows[] = {{"plain UTF-8 names", false}, {"special encoding", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.Special) ASSERT_TRUE(CReserveConfDB().SetValue(_T("FileNameEncodeMode"), _T("SPECIAL_CHAR1")));
    else CReserveConfDB().DeleteValue(_T("FileNameEncodeMode"));
    const std::string archive = std::string(row.Special ? "special" : "plain") + ".zip";
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path(archive)));
    ASSERT_NE(0, AddTree(zip));
    ASSERT_NE(0, zip.AddFile(folder.Path(odd), K(odd)));
    ASSERT_NE(0, zip.Close());

    std::map<std::string, std::string> headers;
    for (const auto& [header, flags] : HeaderNames(folder.Read(archive))) {
      std::u16string decoded(header.size() + 1, u'\0');
      DecodeSpecialCharText(header.c_str(), decoded.data());
      const std::string name = row.Special ? Utf16ToUtf8(decoded.c_str()) : header;
      headers[name] = header;
      const bool ascii = std::all_of(header.begin(), header.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
      EXPECT_EQ(ascii || row.Special, ascii) << header;
      EXPECT_EQ((flags & 0x0800) != 0, !ascii) << header << ": the UTF-8 flag only for a name that needs it";
    }
    EXPECT_EQ(headers["src/sub/caf\xC3\xA9.bin"], row.Special ? "src/sub/caf^JOAA.bin" : "src/sub/caf\xC3\xA9.bin");
    EXPECT_EQ(headers[odd], row.Special ? "src/a^OFAABAAA ^FOFG^MCHG ^NDIN^AAON.txt" : odd);
    EXPECT_EQ(headers["src/plain.txt"], "src/plain.txt");

    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path(archive)));
    ASSERT_EQ(0, unz.LocateFile(K(odd), 0));
    CZipEntryInfo info;
    ASSERT_NE(0, unz.GetCurrentFileInfo(info));
    EXPECT_EQ(info.Name, K(odd));
    const std::string out = std::string("out-") + archive;
    std::filesystem::create_directory(folder.Native(out));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path(out), {})) << i;
    EXPECT_EQ(folder.Read(out + "/" + odd), "odd");
    EXPECT_EQ(folder.Read(out + "/src/sub/caf\xC3\xA9.bin"), folder.Read("src/sub/caf\xC3\xA9.bin"));
    if (HaveUnzip()) {
      const std::string tool = std::string("unzip-") + archive;
      ASSERT_EQ(0, Shell("cd '" + folder.Native("") + "' && mkdir " + tool + " && cd " + tool + " && unzip -q ../" + archive));
      EXPECT_EQ(folder.Read(tool + "/" + odd), "odd");
    }
  }
  CReserveConfDB().DeleteValue(_T("FileNameEncodeMode"));
}

// A file name that is not UTF-8 is kept as its bytes: in a new archive, with
// the special encoding on, and added to an archive, its header holds the
// bytes unflagged (as zip tools on Unix write them), and our reader gives
// the file back under the same bytes. Other tools' entries keep
// their meaning: an unflagged name made on DOS is code page 437, one made
// on Unix its bytes.
TEST_F(ZipFileTest, ANameThatIsNotUtf8IsKeptAsItsBytes) {
  const std::string odd = "src/name-\xFF\xFE-latin1-\xE9.txt";
  folder.Write(odd, "bytes");
  folder.Write("src/plain.txt", "plain");
  const struct {
    const char* Name;
    bool Special;
    bool Appended;
    const char* Archive;
  } rows[] = {{"a new archive", false, false, "new.zip"},
              {"the special encoding", true, false, "special.zip"},
              {"added later", false, true, "added.zip"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    if (row.Special) ASSERT_TRUE(CReserveConfDB().SetValue(_T("FileNameEncodeMode"), _T("SPECIAL_CHAR1")));
    else CReserveConfDB().DeleteValue(_T("FileNameEncodeMode"));
    const std::string archive = row.Archive;
    {
      CZipFile zip;
      ASSERT_NE(0, zip.Open(folder.Path(archive)));
      ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), K("src/plain.txt")));
      if (!row.Appended) ASSERT_NE(0, zip.AddFile(folder.Path(odd), K(odd)));
      ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
    }
    if (row.Appended) {
      CZipFile zip;
      ASSERT_NE(0, zip.Open(folder.Path(archive), 1));
      ASSERT_NE(0, zip.AddFile(folder.Path(odd), K(odd))) << ov::test::ToUtf8(zip.GetLastErrorText());
      ASSERT_NE(0, zip.Close()) << ov::test::ToUtf8(zip.GetLastErrorText());
    }
    const auto headers = HeaderNames(folder.Read(archive));
    const auto held = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == odd; });
    ASSERT_NE(held, headers.end()) << "the header holds the name's bytes";
    EXPECT_EQ(0, held->second & 0x0800) << "and no UTF-8 flag";

    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path(archive)));
    ASSERT_EQ(0, unz.LocateFile(K(odd), 0));
    CZipEntryInfo info;
    ASSERT_NE(0, unz.GetCurrentFileInfo(info));
    EXPECT_EQ(odd, Utf16ToUtf8(static_cast<const WCHAR*>(info.Name)));
    const std::string out = "out-" + archive;
    std::filesystem::create_directory(folder.Native(out));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path(out), {})) << i;
    EXPECT_EQ("bytes", folder.Read(out + "/" + odd));
    // unzip here drops such bytes from the names it makes, whoever wrote
    // the archive (zip's own archives included); it still reads it whole.
    if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tqq '" + folder.Native(archive) + "'"));
  }
  CReserveConfDB().DeleteValue(_T("FileNameEncodeMode"));

  if (std::system("command -v python3 >/dev/null 2>&1") != 0) {
    OV_SKIP_UNLESS_CI() << "python3 is not installed";
  }
  folder.Write("foreign.py",
               "import sys, zipfile\n"
               "class Raw(zipfile.ZipInfo):\n"
               "    def _encodeFilenameFlags(self):\n"
               "        return self.raw, 0\n"
               "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
               "    for raw, system in ((b'caf\\x82-dos.txt', 0), (b'raw-\\xff-unix.txt', 3)):\n"
               "        info = Raw(raw.decode('latin-1'))\n"
               "        info.raw, info.create_system = raw, system\n"
               "        z.writestr(info, b'foreign')\n");
  ASSERT_EQ(0, Shell("python3 '" + folder.Native("foreign.py") + "' '" + folder.Native("foreign.zip") + "'"));
  EXPECT_EQ((std::vector<std::string>{"caf\xC3\xA9-dos.txt", "raw-\xFF-unix.txt"}), EntryNames(folder.Path("foreign.zip")));
}

TEST_F(ZipFileTest, PasswordEnciphersWithAes) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("p.zip")));
  zip.SetPassword(_T("s3cret"));
  zip.SetCompressionLevel(0);  // stored: plain text would show if not enciphered
  ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), _T("plain.txt")));
  ASSERT_NE(0, zip.Close());
  EXPECT_EQ(std::string::npos, folder.Read("p.zip").find(std::string(1000, 'a')));

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("p.zip")));
  CZipEntryInfo entry;
  ASSERT_NE(0, unz.GetEntryInfo(0, entry));
  EXPECT_TRUE(entry.Encrypted);
  std::filesystem::create_directory(folder.Native("out"));
  unz.SetPassword(_T("wrong"));
  EXPECT_NE(0, unz.ExtractEntry(0, folder.Path("out"), {}));
  EXPECT_EQ((std::vector<std::string>{}), [&] {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder.Native("out"))) names.push_back(e.path().string());
    return names;
  }()) << "a failed restore leaves no partial file";
  unz.SetPassword(_T("s3cret"));
  EXPECT_EQ(0, unz.ExtractEntry(0, folder.Path("out"), {}));
  EXPECT_EQ(folder.Read("src/plain.txt"), folder.Read("out/plain.txt"));
}

TEST_F(ZipFileTest, CancelledWriteLeavesThePreviousArchive) {
  ASSERT_NE(0, CZipFile::CreateZIPArchive(folder.Path("c.zip"), 0, [&] {
    KStringArray files;
    files.Add(folder.Path("src/empty"));
    return files;
  }(), nullptr));
  std::string before = folder.Read("c.zip");

  CStopController stop;
  CProcessObject process;
  process.SetProcessLockName(folder.Path("cancel"));
  ASSERT_EQ(1, process.LockProcess(&stop));
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("c.zip")));
  zip.SetProcess(&process);
  ASSERT_NE(0, AddTree(zip));
  EXPECT_EQ(0, zip.Close());
  EXPECT_NE(0, zip.IsCanceled());
  EXPECT_EQ(before, folder.Read("c.zip"));
  EXPECT_EQ((std::vector<std::string>{"c.zip", "src"}), folder.Names()) << "no temporary file is left";

  // A new archive that is cancelled, or given up, leaves no file at all.
  CZipFile cancelled;
  ASSERT_NE(0, cancelled.Open(folder.Path("new.zip")));
  cancelled.SetProcess(&process);
  ASSERT_NE(0, AddTree(cancelled));
  EXPECT_EQ(0, cancelled.Close());
  CZipFile dropped;
  ASSERT_NE(0, dropped.Open(folder.Path("dropped.zip")));
  ASSERT_NE(0, AddTree(dropped));
  dropped.Discard();
  EXPECT_EQ((std::vector<std::string>{"c.zip", "src"}), folder.Names());
}

// A new archive has no file under its name until it is whole: a process
// killed while writing it leaves no empty or partial "archive". A folder
// that takes no new file still fails at Open.
TEST_F(ZipFileTest, ANewArchiveHasItsNameOnlyOnceWhole) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("whole.zip")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), _T("plain.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder.Native("whole.zip"))) << "a name before the archive is whole";
  ASSERT_NE(0, zip.Close());
  EXPECT_EQ(0, std::system(("unzip -tqq '" + folder.Native("whole.zip") + "' >/dev/null").c_str()));
  EXPECT_EQ(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::status(folder.Native("whole.zip")).permissions() & std::filesystem::perms::mask);

  if (geteuid() != 0) {
    std::filesystem::create_directories(folder.Native("locked"));
    std::filesystem::permissions(folder.Native("locked"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    CZipFile refused;
    EXPECT_EQ(0, refused.Open(folder.Path("locked/x.zip")));
    EXPECT_NE(-1, refused.GetLastErrorText().Find(_T("locked/x.zip")));
    std::filesystem::permissions(folder.Native("locked"), std::filesystem::perms::owner_all);
  }
}

TEST_F(ZipFileTest, VanishedAndChangedFilesAreReported) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("v.zip")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/plain.txt"), _T("plain.txt")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/empty"), _T("empty")));
  std::filesystem::remove(folder.Native("src/plain.txt"));
  folder.Write("src/empty", "written after it was listed");
  ASSERT_NE(0, zip.Close());
  EXPECT_EQ(2, zip.GetProblems().GetSize());
  ASSERT_EQ(1, zip.GetFailedEntries().GetSize());
  EXPECT_EQ(KString(_T("plain.txt")), zip.GetFailedEntries()[0]);

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("v.zip")));
  EXPECT_EQ(1, unz.GetEntryCount()) << "a file that could not be read is not stored as empty";
  EXPECT_EQ(-1, unz.LocateFile(_T("plain.txt"), 0));
}

TEST_F(ZipFileTest, MissingFileAndBadTargetFail) {
  CZipFile zip;
  if (zip.Open(folder.Path("no/such/folder/x.zip"))) {
    ASSERT_NE(0, zip.AddFile(folder.Path("src/empty"), _T("empty")));
    EXPECT_EQ(0, zip.Close()) << "an archive in a missing folder cannot be written";
    EXPECT_FALSE(zip.GetLastErrorText().IsEmpty());
  }
  ASSERT_NE(0, zip.Open(folder.Path("m.zip")));
  EXPECT_EQ(0, zip.AddFile(folder.Path("src/none"), _T("none")));
  EXPECT_FALSE(zip.GetLastErrorText().IsEmpty());
  EXPECT_EQ(0, zip.AddFile(folder.Path("src/empty"), _T("../..")));
}

// The parallel writer: files deflated on worker threads, big ones in blocks,
// and everything the single-threaded writer guaranteed still holding.
namespace {

// Compressible, varied bytes: words with numbers, seeded.
std::string TextLike(size_t size, unsigned seed) {
  static const char* const words[] = {"alpha", "beta", "set", "archive", "0", "\n", "file", "of", "the", "\t"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 10];
    if (random() % 7 == 0) text += std::to_string(random());
    text += ' ';
  }
  text.resize(size);
  return text;
}

// Whole-file reads, fast enough for megabytes in a sanitized build.
std::string Slurp(const std::string& path) {
  std::string bytes;
  if (FILE* file = fopen(path.c_str(), "rb")) {
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    fclose(file);
  }
  return bytes;
}

int CountThreads() {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The process's thread count once it has fallen to `limit`, or after ten
// seconds whatever it is then. A joined thread may still be listed for a
// moment, and a thread of an earlier case may still be ending, so a count is
// only compared once it had time to settle.
int ThreadsSettledAtMost(int limit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int count = CountThreads();
  while (count > limit && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    count = CountThreads();
  }
  return count;
}

// Small blocks and a small window, so that modest files are split and
// streamed the way big ones are with the default limits.
CParallelDeflater::CLimits SmallLimits() {
  CParallelDeflater::CLimits limits;
  limits.Threads = 4;
  limits.BlockBytes = 64 * 1024;
  limits.WindowBytes = 1 << 20;
  limits.WindowBlocks = 32;
  return limits;
}

// Deflating while adding: the workers start on the first file, so a change
// after the listing can only be seen in the files they have not reached. A
// window of one block holds them at the first file until Close.
CParallelDeflater::CLimits OneBlockWindow() {
  CParallelDeflater::CLimits limits = SmallLimits();
  limits.WindowBlocks = 1;
  return limits;
}

// Stops the run after a number of progress messages, recording them.
class CStopAfterProgress : public IProcessMessageController {
 public:
  explicit CStopAfterProgress(int limit) : m_limit(limit) {}
  int ProcessMessage(int type, void* data) override {
    if (type == PM_PROGRESS) done.push_back(static_cast<CProgressPair*>(data)->Done);
    if (type == PM_CONTINUE) return static_cast<int>(done.size()) < m_limit ? 1 : 0;
    return 1;
  }
  std::vector<uint64_t> done;

 private:
  int m_limit;
};

class ParallelZipTest : public ZipFileTest {
 protected:
  // 300 small files (some empty), one file that fits the small window in
  // several blocks and one that streams past it.
  void MakeTree() {
    std::filesystem::create_directories(folder.Native("many/deep"));
    for (int i = 0; i < 300; ++i) {
      const std::string name = (i % 3 ? "many/f" : "many/deep/f") + std::to_string(i);
      folder.Write(name, TextLike(static_cast<size_t>(i % 50) * 411, static_cast<unsigned>(i)));
      names.push_back(name);
    }
    folder.Write("many/window.bin", TextLike(700 * 1024 + 17, 1000));
    folder.Write("many/stream.bin", TextLike(3 * 1024 * 1024 + 5, 1001));
    names.push_back("many/window.bin");
    names.push_back("many/stream.bin");
  }
  int AddAll(CZipFile& zip) {
    for (const std::string& name : names)
      if (!zip.AddFile(folder.Path(name), K(name))) return 0;
    return 1;
  }
  // The archive holds every file but `failed` of them, and each of `sample`
  // comes out as it was read.
  void ExpectStoredAsRead(int failed, std::initializer_list<const char*> sample) {
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("v.zip")));
    EXPECT_EQ(static_cast<int64_t>(names.size()) - failed, unz.GetEntryCount());
    std::filesystem::create_directory(folder.Native("out"));
    for (const char* name : sample) {
      ASSERT_EQ(0, unz.LocateFile(K(name), 0)) << name;
      ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {})) << name;
      EXPECT_TRUE(Slurp(folder.Native(name)) == Slurp(folder.Native(std::string("out/") + name))) << name;
    }
  }
  std::vector<std::string> names;
};

}  // namespace

TEST_F(ParallelZipTest, ManyEntriesAndBigFilesRoundTripByteForByte) {
  MakeTree();
  struct {
    const char* label;
    const TCHAR* password;
    bool small;  // small blocks and window; otherwise the defaults
    int level;
    bool early;  // deflated while the files are added
  } const rows[] = {
      {"defaults", nullptr, false, 6, false},
      {"split and streamed", nullptr, true, 6, false},
      {"split, streamed and enciphered", _T("pa55word"), true, 9, false},
      {"fastest level", nullptr, true, 1, false},
      {"deflated while added", nullptr, false, 6, true},
      {"deflated while added, split, streamed and enciphered", _T("pa55word"), true, 6, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const int threadsBefore = CountThreads();
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("r.zip")));
    zip.SetCompressionLevel(row.level);
    if (row.small) zip.SetParallelLimits(SmallLimits());
    zip.SetDeflateWhileAdding(row.early);
    zip.SetPassword(row.password);
    ASSERT_NE(0, AddAll(zip));
    ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    EXPECT_EQ(0, zip.GetProblems().GetSize());
    EXPECT_LE(ThreadsSettledAtMost(threadsBefore), threadsBefore) << "the workers are joined";

    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("r.zip")));
    ASSERT_EQ(static_cast<int64_t>(names.size()), unz.GetEntryCount());
    if (row.password) unz.SetPassword(row.password);
    std::filesystem::remove_all(folder.Native("out"));
    std::filesystem::create_directory(folder.Native("out"));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
      CZipEntryInfo info;
      ASSERT_NE(0, unz.GetEntryInfo(i, info));
      EXPECT_EQ(row.password != nullptr, info.Encrypted);
      ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;
    }
    // And all at once on several threads, each with its own handle (and
    // the password).
    std::filesystem::remove_all(folder.Native("par"));
    std::filesystem::create_directory(folder.Native("par"));
    std::vector<CUnzFile::CExtractRequest> requests(names.size());
    for (size_t i = 0; i < requests.size(); ++i) requests[i].Index = static_cast<int64_t>(i);
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("par"), {}, {}, 4));
    for (const auto& request : requests) ASSERT_EQ(0, request.Result) << request.Index;
    for (const std::string& name : names) {
      const std::string original = Slurp(folder.Native(name));
      ASSERT_TRUE(original == Slurp(folder.Native("out/" + name))) << name;
      ASSERT_TRUE(original == Slurp(folder.Native("par/" + name))) << name;
    }
    CZipEntryInfo big;
    ASSERT_EQ(0, unz.LocateFile(_T("many/stream.bin"), 0));
    ASSERT_NE(0, unz.GetCurrentFileInfo(big));
    EXPECT_EQ(3u * 1024 * 1024 + 5, big.Size);
    EXPECT_LT(big.CompressedSize, big.Size / 2);
    if (!row.password && HaveUnzip()) {
      EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("r.zip") + "' >/dev/null"));
    }
    // 7-Zip checks every entry's CRC, enciphered ones with the password.
    if (Have7z()) {
      const std::string password = row.password ? " -p" + std::string(CImmutableANSIString(row.password, CP_UTF8)) : "";
      EXPECT_EQ(0, Shell("7z t" + password + " '" + folder.Native("r.zip") + "' >/dev/null"));
    }
  }
}

TEST_F(ParallelZipTest, AppendingAndReplacingEntriesKeepsTheWriteOrder) {
  MakeTree();
  CZipFile first;
  ASSERT_NE(0, first.Open(folder.Path("a.zip")));
  first.SetParallelLimits(SmallLimits());
  ASSERT_NE(0, AddAll(first));
  ASSERT_NE(0, first.Close());

  // Replaced entries keep their place in the archive, ahead of new ones;
  // an entry replaced twice is read once.
  folder.Write("many/stream.bin", TextLike(2 * 1024 * 1024, 77));
  CZipFile again;
  ASSERT_NE(0, again.Open(folder.Path("a.zip"), 1));
  again.SetParallelLimits(SmallLimits());
  ASSERT_NE(0, again.AddFile(folder.Path("src/plain.txt"), _T("new.txt")));
  ASSERT_NE(0, again.AddFile(folder.Path("many/f1"), _T("many/stream.bin")));
  ASSERT_NE(0, again.AddFile(folder.Path("many/stream.bin"), _T("many/stream.bin")));
  ASSERT_NE(0, again.AddFile(folder.Path("many/window.bin"), _T("many/f1")));
  ASSERT_EQ(1, again.DeleteEntry(_T("many/f2")));
  ASSERT_NE(0, again.Close());
  EXPECT_EQ(0, again.GetProblems().GetSize());

  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("a.zip")));
  EXPECT_EQ(static_cast<int64_t>(names.size()), unz.GetEntryCount());
  std::filesystem::create_directory(folder.Native("out"));
  for (const char* name : {"new.txt", "many/stream.bin", "many/f1", "many/f4"}) {
    ASSERT_EQ(0, unz.LocateFile(K(name), 0)) << name;
    ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {})) << name;
  }
  EXPECT_EQ(-1, unz.LocateFile(_T("many/f2"), 0));
  EXPECT_TRUE(Slurp(folder.Native("src/plain.txt")) == Slurp(folder.Native("out/new.txt")));
  EXPECT_TRUE(Slurp(folder.Native("many/stream.bin")) == Slurp(folder.Native("out/many/stream.bin")));
  EXPECT_TRUE(Slurp(folder.Native("many/window.bin")) == Slurp(folder.Native("out/many/f1")));
  EXPECT_TRUE(Slurp(folder.Native("many/f4")) == Slurp(folder.Native("out/many/f4")));
}

TEST_F(ParallelZipTest, CancelMidWayLeavesTheOldArchiveAndNoThreads) {
  MakeTree();
  ASSERT_NE(0, CZipFile::CreateZIPArchive(folder.Path("c.zip"), 0, [&] {
    KStringArray files;
    files.Add(folder.Path("src/plain.txt"));
    return files;
  }()));
  const std::string before = Slurp(folder.Native("c.zip"));
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small window" : "defaults");
    CStopAfterProgress stop(20);
    CProcessObject process;
    process.SetProcessLockName(folder.Path("cancel"));
    ASSERT_EQ(1, process.LockProcess(&stop));
    const int threadsBefore = CountThreads();
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("c.zip")));
    if (small) zip.SetParallelLimits(SmallLimits());
    zip.SetProcess(&process);
    ASSERT_NE(0, AddAll(zip));
    EXPECT_EQ(0, zip.Close());
    EXPECT_NE(0, zip.IsCanceled());
    EXPECT_LE(ThreadsSettledAtMost(threadsBefore), threadsBefore) << "the workers are stopped and joined";
    EXPECT_TRUE(before == Slurp(folder.Native("c.zip")));
    EXPECT_GE(stop.done.size(), 20u) << "it stopped mid-way, not at once";
    EXPECT_TRUE(std::is_sorted(stop.done.begin(), stop.done.end())) << "progress only goes forward";
    process.UnLockProcess();
  }
  EXPECT_EQ((std::vector<std::string>{"c.zip", "many", "src"}), folder.Names()) << "no temporary file is left";
}

TEST_F(ParallelZipTest, FilesChangedOrGoneAfterListingAreReportedForSmallAndSplitFiles) {
  MakeTree();
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("v.zip")));
  zip.SetParallelLimits(SmallLimits());
  ASSERT_NE(0, AddAll(zip));
  folder.Write("many/f5", "rewritten after it was listed");
  folder.Write("many/window.bin", TextLike(200 * 1024, 5));          // shrank
  folder.Write("many/stream.bin", TextLike(3 * 1024 * 1024 + 900, 6));  // grew
  std::filesystem::remove(folder.Native("many/f7"));
  std::filesystem::remove(folder.Native("many/deep/f9"));
  ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
  EXPECT_EQ(5, zip.GetProblems().GetSize());
  ASSERT_EQ(2, zip.GetFailedEntries().GetSize());
  EXPECT_EQ(KString(_T("many/f7")), zip.GetFailedEntries()[0]) << "reported in entry order";
  EXPECT_EQ(KString(_T("many/deep/f9")), zip.GetFailedEntries()[1]);

  // What was stored is what was read: whole and consistent.
  ExpectStoredAsRead(2, {"many/f5", "many/window.bin", "many/stream.bin"});
}

TEST_F(ParallelZipTest, AReadErrorInAWorkerFailsTheWriteCleanly) {
  MakeTree();
  const std::string before = Slurp(folder.Native("src/plain.txt"));
  // Deflated at Close, or while the files are added (then the workers are
  // held at the first file by a window of one block).
  for (const bool early : {false, true})
  for (const char* victim : {"many/f10", "many/stream.bin"}) {
    SCOPED_TRACE(::testing::Message() << victim << (early ? ", deflated while added" : ""));
    folder.Write("old.zip", before);
    const int threadsBefore = CountThreads();
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("old.zip")));
    zip.SetParallelLimits(early ? OneBlockWindow() : SmallLimits());
    zip.SetDeflateWhileAdding(early);
    ASSERT_NE(0, AddAll(zip));
    // A folder in the file's place opens, but reading it fails.
    std::filesystem::rename(folder.Native(victim), folder.Native("saved"));
    std::filesystem::create_directory(folder.Native(victim));
    EXPECT_EQ(0, zip.Close());
    EXPECT_EQ(0, zip.IsCanceled());
    const std::string error(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    EXPECT_NE(std::string::npos, error.find(victim)) << error;
    EXPECT_LE(ThreadsSettledAtMost(threadsBefore), threadsBefore) << "the workers are joined";
    EXPECT_TRUE(before == Slurp(folder.Native("old.zip"))) << "the old archive is untouched";
    std::filesystem::remove(folder.Native(victim));
    std::filesystem::rename(folder.Native("saved"), folder.Native(victim));
  }
  EXPECT_EQ((std::vector<std::string>{"many", "old.zip", "src"}), folder.Names()) << "no temporary file is left";
}

TEST_F(ParallelZipTest, DeflatingWhileAddingReportsFilesChangedOrGoneBeforeTheyAreRead) {
  MakeTree();
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("v.zip")));
  zip.SetParallelLimits(OneBlockWindow());
  zip.SetDeflateWhileAdding(true);
  ASSERT_NE(0, AddAll(zip));
  folder.Write("many/f5", "rewritten after it was listed");
  folder.Write("many/stream.bin", TextLike(3 * 1024 * 1024 + 900, 6));  // grew
  std::filesystem::remove(folder.Native("many/f7"));
  ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
  EXPECT_EQ(3, zip.GetProblems().GetSize());
  ASSERT_EQ(1, zip.GetFailedEntries().GetSize());
  EXPECT_EQ(KString(_T("many/f7")), zip.GetFailedEntries()[0]);

  ExpectStoredAsRead(1, {"many/f5", "many/stream.bin", "many/f1"});
}

// What the workers started on no longer matches the entries: they are
// deflated again at Close, each as its entry now stands.
TEST_F(ParallelZipTest, DeflatingWhileAddingCopesWithEntriesReplacedOrSettingsChangedAfterTheStart) {
  MakeTree();
  struct {
    const char* label;
    std::function<void(CZipFile&)> after;  // once every file is added
  } const rows[] = {
      {"an entry replaced", [&](CZipFile& zip) { zip.AddFile(folder.Path("many/window.bin"), _T("many/f1")); }},
      {"an entry deleted", [&](CZipFile& zip) { zip.DeleteEntry(_T("many/f1")); }},
      {"another level", [&](CZipFile& zip) { zip.SetCompressionLevel(1); }},
      {"other limits", [&](CZipFile& zip) { zip.SetParallelLimits(SmallLimits()); }},
      {"nothing", [&](CZipFile&) {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(folder.Native("e.zip"));
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("e.zip")));
    zip.SetParallelLimits(SmallLimits());
    zip.SetDeflateWhileAdding(true);
    ASSERT_NE(0, AddAll(zip));
    row.after(zip);
    ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    EXPECT_EQ(0, zip.GetProblems().GetSize());
    if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("e.zip") + "' >/dev/null"));
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("e.zip")));
    std::filesystem::remove_all(folder.Native("out"));
    std::filesystem::create_directory(folder.Native("out"));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;
    for (const std::string& name : names) {
      if (name == "many/f1") continue;
      EXPECT_TRUE(Slurp(folder.Native(name)) == Slurp(folder.Native("out/" + name))) << name;
    }
    const bool replaced = std::string(row.label) == "an entry replaced";
    const bool deleted = std::string(row.label) == "an entry deleted";
    EXPECT_EQ(!deleted, std::filesystem::exists(folder.Native("out/many/f1")));
    if (!deleted)
      EXPECT_TRUE(Slurp(folder.Native(replaced ? "many/window.bin" : "many/f1")) == Slurp(folder.Native("out/many/f1")));
  }
}

namespace {

// What a run's statistics are told, in order: the files named, done, and
// their bytes.
class CByteRecorder : public IProcessMessageController {
 public:
  struct CEvent {
    int type;
    std::string name;  // PM_FILE_NAME
    int64_t previous, current;  // PM_POSITION
  };
  int ProcessMessage(int type, void* data) override {
    if (type == PM_FILE_NAME) events.push_back({type, std::string(CImmutableANSIString(static_cast<const TCHAR*>(data), CP_UTF8)), 0, 0});
    if (type == PM_FILE_DONE) events.push_back({type, "", 0, 0});
    if (type == PM_POSITION) {
      const auto* pair = static_cast<const CPositionPair*>(data);
      events.push_back({type, "", pair->Previous, pair->Current});
    }
    return 1;
  }
  std::vector<CEvent> events;
};

}  // namespace

// A big file's bytes are counted as it is read, on every road into an
// archive: each file is named, then told in parts that follow each other
// from 0, and only its last part comes after it is done. A file read whole
// in one go is told of once, at its end, as before.
TEST_F(ParallelZipTest, ABigFilesBytesAreCountedAsItIsRead) {
  const uint64_t bigSize = 3 * 1024 * 1024 + 5;
  folder.Write("big.bin", TextLike(bigSize, 7));
  folder.Write("middle.bin", TextLike(700 * 1024, 8));
  folder.Write("small.txt", TextLike(5000, 9));
  // Blocks of a quarter megabyte in a window that holds the whole file:
  // it is deflated in full before it is written.
  CParallelDeflater::CLimits window = SmallLimits();
  window.BlockBytes = 256 * 1024;
  window.WindowBytes = 8 << 20;
  const struct {
    const char* label;
    int level;
    const TCHAR* password;
    const CParallelDeflater::CLimits* limits;  // null: the defaults
    bool append;  // added to an archive that is there (libzip writes it)
  } rows[] = {
      {"deflated, streamed past the window", 6, nullptr, nullptr, false},
      {"deflated within the window", 6, nullptr, &window, false},
      {"deflated and enciphered", 6, _T("pa55word"), nullptr, false},
      {"stored", 0, nullptr, nullptr, false},
      {"added to an archive, deflated", 6, nullptr, nullptr, true},
      {"added to an archive, stored", 0, nullptr, nullptr, true},
  };
  const CParallelDeflater::CLimits small = SmallLimits();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::filesystem::remove(folder.Native("b.zip"));
    if (row.append) ASSERT_NE(0, CZipFile::CreateZIPArchive(folder.Path("b.zip"), 0, [&] {
      KStringArray files;
      files.Add(folder.Path("src/plain.txt"));
      return files;
    }()));
    CByteRecorder recorder;
    CProcessObject process;
    process.SetProcessLockName(folder.Path("bytes"));
    ASSERT_EQ(1, process.LockProcess(&recorder));
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("b.zip"), row.append ? 1 : 0));
    zip.SetCompressionLevel(row.level);
    zip.SetParallelLimits(row.limits ? *row.limits : small);
    zip.SetPassword(row.password);
    zip.SetProcess(&process);
    for (const char* name : {"small.txt", "big.bin", "middle.bin"})
      ASSERT_NE(0, zip.AddFile(folder.Path(name), K(name)));
    ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    process.UnLockProcess();

    // Each file: its name, its parts, its end, its last part.
    struct CFileSeen {
      std::vector<std::pair<int64_t, int64_t>> before, after;  // parts before and after its end
      bool done = false;
    };
    std::map<std::string, CFileSeen> seen;
    CFileSeen* current = nullptr;
    for (const auto& event : recorder.events) {
      if (event.type == PM_FILE_NAME) {
        current = &seen[event.name];
        continue;
      }
      ASSERT_NE(nullptr, current) << "bytes or an end before any file was named";
      if (event.type == PM_FILE_DONE) current->done = true;
      else (current->done ? current->after : current->before).push_back({event.previous, event.current});
    }
    ASSERT_EQ(3u, seen.size());
    const std::map<std::string, uint64_t> sizes = {
        {folder.Native("small.txt"), 5000}, {folder.Native("middle.bin"), 700 * 1024}, {folder.Native("big.bin"), bigSize}};
    for (const auto& [name, size] : sizes) {
      SCOPED_TRACE(name);
      ASSERT_EQ(1u, seen.count(name));
      const CFileSeen& file = seen[name];
      EXPECT_TRUE(file.done);
      ASSERT_EQ(1u, file.after.size()) << "one last part, after the file is done";
      // The parts follow each other from 0 to the file's size.
      int64_t at = 0;
      for (const auto& [from, to] : file.before) {
        EXPECT_EQ(at, from);
        EXPECT_LT(from, to);
        at = to;
      }
      EXPECT_EQ(at, file.after[0].first);
      EXPECT_EQ(static_cast<int64_t>(size), file.after[0].second);
      if (size > (1u << 20)) {
        EXPECT_FALSE(file.before.empty()) << "counted as it is read";
      } else {
        EXPECT_TRUE(file.before.empty()) << "a file of less than a megabyte is told of at its end";
      }
    }
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("b.zip")));
    if (row.password) unz.SetPassword(row.password);
    std::filesystem::remove_all(folder.Native("out"));
    std::filesystem::create_directory(folder.Native("out"));
    ASSERT_EQ(0, unz.LocateFile(_T("big.bin"), 0));
    ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {}));
    EXPECT_TRUE(Slurp(folder.Native("big.bin")) == Slurp(folder.Native("out/big.bin")));
  }
}
