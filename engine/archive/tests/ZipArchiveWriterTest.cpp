// New archives, written front to back by CZipArchiveWriter through
// CZipFile: what every reader sees in them, beside what libzip writes for
// the same files when it adds them to an archive.
#include "engine/archive/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "engine/base/ProcessObject.h"
#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFile.h"
#include "testing/ZipTestSupport.h"
#include "util/CharSet.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    pclose(pipe);
  }
  return text;
}

// What zipinfo tells of each entry that a restore or another tool goes by:
// method, flags, attributes, times, CRC, sizes and extra fields. Offsets
// and the version needed are left out: they depend on how the entries
// before were written.
std::vector<std::string> EntryFields(const std::string& archive) {
  static const char* const kept[] = {
      "Central directory entry", "compression method", "compression sub-type", "file security status",
      "extended local header", "file last modified on", "32-bit CRC value", "compressed size",
      "uncompressed size", "length of filename", "Unix file attributes", "MS-DOS file attributes",
      "The central-directory extra field", "- A subfield with ID", "There is no file comment",
      "file system or operating system of origin"};
  std::vector<std::string> fields;
  std::string text = Output("zipinfo -v '" + archive + "' 2>&1");
  size_t at = text.find("Central directory entry");
  if (at == std::string::npos) return {"no central directory: " + text};
  size_t start = at;
  bool nameNext = false;  // an entry's name is the first line after its rule
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(0, line.find_first_not_of(' '));
    // (zipinfo may first tell of bytes between the entries.)
    if (nameNext && !line.empty() && line[0] != '-' && line.rfind("There are an extra", 0) != 0) {
      fields.push_back("name: " + line);
      nameNext = false;
    }
    for (const char* prefix : kept)
      if (line.rfind(prefix, 0) == 0) fields.push_back(line);
    if (line.rfind("Central directory entry", 0) == 0) nameNext = true;
    start = end + 1;
  }
  return fields;
}

std::string TextLike(size_t size, unsigned seed) {
  static const char* const words[] = {"set", "archive", "7", "\n", "file", "of", "the", "\t", "backup", "entry"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += words[random() % 10];
    if (random() % 5 == 0) text += std::to_string(random());
    text += ' ';
  }
  text.resize(size);
  return text;
}

// The first field that differs, with the entry it belongs to. Buffers
// (catalogs) are deflated at the default level where libzip takes its
// highest, and their flags say so.
void ExpectSameFields(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
  std::string entry;
  for (size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    const std::string want = i < expected.size() ? expected[i] : "(none)";
    const std::string got = i < actual.size() ? actual[i] : "(none)";
    if (want.rfind("name: ", 0) == 0) entry = want;
    const bool deflatedOtherwise = entry == "name: catalog.dat" &&
                                   ((want.rfind("compression sub-type", 0) == 0 && got.rfind("compression sub-type", 0) == 0) ||
                                    (want.rfind("compressed size", 0) == 0 && got.rfind("compressed size", 0) == 0));
    if (deflatedOtherwise) continue;
    if (want != got) {
      ADD_FAILURE() << entry << "\n  libzip: " << want << "\n  ours:   " << got;
      return;
    }
  }
}

class NewArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("OVINDO_HOME", home.Native("").c_str(), 1);
    fs::create_directories(folder.Native("src/sub/empty folder"));
    for (int i = 0; i < 40; ++i) Add("src/f" + std::to_string(i) + ".txt", TextLike(static_cast<size_t>(i) * 997, i));
    Add("src/zero", "");
    Add("src/tiny", "0123456789");  // too small to deflate
    Add("src/sub/\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", TextLike(5000, 99));
    Add("src/sub/read-only", TextLike(3000, 98));
    chmod(folder.Native("src/sub/read-only").c_str(), 0444);
    // Bigger than the small window below: streamed, its sizes known at its end.
    Add("src/big.bin", TextLike(3 * 1024 * 1024 + 11, 97));
    names.push_back("src/sub/empty folder");
    symlink("../f1.txt", folder.Native("src/sub/link").c_str());
    names.push_back("src/sub/link");
    SetTimes(folder.Native("src/f3.txt"), 315532800 - 86400 * 400, 0);  // before DOS times begin
    SetTimes(folder.Native("src/f4.txt"), 4102444800LL, 500);           // past 2038
  }
  void TearDown() override { unsetenv("OVINDO_HOME"); }

  void Add(const std::string& name, const std::string& bytes) {
    folder.Write(name, bytes);
    names.push_back(name);
  }

  // Writes every file into `archive` after a first entry: in one go (a
  // new archive, our writer), or added to an archive holding that entry
  // (libzip).
  ::testing::AssertionResult Write(const std::string& archive, bool append, const TCHAR* password, int level) {
    CZipFile zip;
    if (append) {
      if (!zip.Open(folder.Path(archive)) || !zip.AddBuffer(_T("first"), "1", 1, 1700000000) || !zip.Close())
        return ::testing::AssertionFailure() << "first entry";
    }
    if (!zip.Open(folder.Path(archive), append ? 1 : 0))
      return ::testing::AssertionFailure() << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    if (!append && !zip.AddBuffer(_T("first"), "1", 1, 1700000000)) return ::testing::AssertionFailure() << "first entry";
    CParallelDeflater::CLimits limits;
    limits.Threads = 3;
    limits.BlockBytes = 256 * 1024;
    limits.WindowBytes = 1 << 20;
    zip.SetParallelLimits(limits);
    zip.SetCompressionLevel(level);
    zip.SetPassword(password);
    zip.SetComment(K("set Documents \xC3\xA9"));
    for (const std::string& name : names)
      if (!zip.AddFile(folder.Path(name), K(name))) return ::testing::AssertionFailure() << "add " << name;
    const std::string catalog = TextLike(20000, 5);
    if (!zip.AddBuffer(_T("catalog.dat"), catalog.data(), catalog.size(), 1700000000))
      return ::testing::AssertionFailure() << "buffer";
    if (!zip.Close())
      return ::testing::AssertionFailure() << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    if (zip.GetProblems().GetSize()) return ::testing::AssertionFailure() << "problems";
    return ::testing::AssertionSuccess();
  }

  ov::test::TempFolder home;
  ov::test::TempFolder folder;
  std::vector<std::string> names;
};

}  // namespace

TEST_F(NewArchiveTest, EveryReaderReadsItAndItsEntriesMatchWhatLibzipWrites) {
  struct {
    const char* label;
    const TCHAR* password;
    int level;
  } const rows[] = {
      {"deflated", nullptr, 6},
      {"stored", nullptr, 0},
      {"deflated and enciphered", _T("pa55 w\xF6rd"), 9},
      {"stored and enciphered", _T("pa55"), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove(folder.Native("ours.zip"));
    fs::remove(folder.Native("libzip.zip"));
    ASSERT_TRUE(Write("ours.zip", false, row.password, row.level));
    ASSERT_TRUE(Write("libzip.zip", true, row.password, row.level));
    EXPECT_EQ(0600u, StatOf(folder.Native("ours.zip")).st_mode & 0777);
    const std::string password = row.password ? std::string(CImmutableANSIString(row.password, CP_UTF8)) : "";

    if (HaveUnzip()) {
      // unzip has no AES; zipinfo tells the fields of both archives entry
      // by entry, enciphered or not.
      if (!row.password) EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("ours.zip") + "' >/dev/null"));
      ExpectSameFields(EntryFields(folder.Native("libzip.zip")), EntryFields(folder.Native("ours.zip")));
    }
    if (Have7z()) {
      const std::string option = row.password ? " '-p" + password + "'" : "";
      EXPECT_EQ(0, Shell("7z t" + option + " '" + folder.Native("ours.zip") + "' >/dev/null"));
      if (row.password)
        EXPECT_NE(0, Shell("7z t -pwrong '" + folder.Native("ours.zip") + "' >/dev/null 2>&1"));
    }

    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("ours.zip")));
    CZipFileInfo info;
    ASSERT_NE(0, unz.GetFileInfo(info));
    // The two buffers, and the names but the empty folder's.
    EXPECT_EQ(names.size() + 2 - 1, info.Entries);
    EXPECT_EQ(K("set Documents \xC3\xA9"), info.Comment);
    if (row.password) unz.SetPassword(row.password);
    fs::remove_all(folder.Native("out"));
    fs::create_directory(folder.Native("out"));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
      CZipEntryInfo entry;
      ASSERT_NE(0, unz.GetEntryInfo(i, entry));
      // The first entry was added before the password was set.
      EXPECT_EQ(row.password && i > 0 && !entry.IsDirectory() && !entry.IsSymbolicLink(), entry.Encrypted) << i;
      ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const struct stat original = StatOf(folder.Native(name)), restored = StatOf(folder.Native("out/" + name));
      EXPECT_EQ(original.st_mode, restored.st_mode);
      if (S_ISREG(original.st_mode)) {
        EXPECT_TRUE(folder.Read(name) == folder.Read("out/" + name));
        EXPECT_EQ(original.st_mtim.tv_sec, restored.st_mtim.tv_sec);
        EXPECT_EQ(original.st_mtim.tv_nsec / 100, restored.st_mtim.tv_nsec / 100) << "kept in 100 ns steps";
      }
    }
    EXPECT_EQ(fs::path("../f1.txt"), fs::read_symlink(folder.Native("out/src/sub/link")));
    EXPECT_EQ(TextLike(20000, 5), folder.Read("out/catalog.dat"));
  }
}

// More entries than the end record's 16-bit count holds: the count is in
// the ZIP64 end records, which every reader finds.
TEST_F(NewArchiveTest, MoreThan65535EntriesAreCountedInZip64Records) {
  constexpr int kEntries = 70000;
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("many.zip")));
  for (int i = 0; i < kEntries; ++i) {
    const std::string text = "entry " + std::to_string(i);
    ASSERT_NE(0, zip.AddBuffer(K("d" + std::to_string(i % 100) + "/e" + std::to_string(i)), text.data(), text.size(),
                               1600000000 + i));
  }
  ASSERT_NE(0, zip.AddFile(folder.Path("src/big.bin"), _T("big.bin")));
  ASSERT_NE(0, zip.Close());
  const std::string bytes = folder.Read("many.zip");
  EXPECT_NE(std::string::npos, bytes.find("PK\x06\x06", bytes.size() - 200)) << "a ZIP64 end record";
  EXPECT_NE(std::string::npos, bytes.find("PK\x06\x07", bytes.size() - 200)) << "and its locator";

  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("many.zip") + "' >/dev/null"));
  if (Have7z()) EXPECT_EQ(0, Shell("7z t '" + folder.Native("many.zip") + "' >/dev/null"));
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("many.zip")));
  ASSERT_EQ(kEntries + 1, unz.GetEntryCount());
  fs::create_directory(folder.Native("out"));
  for (int i : {0, 65534, 65535, 65536, kEntries - 1}) {
    const std::string name = "d" + std::to_string(i % 100) + "/e" + std::to_string(i);
    ASSERT_EQ(0, unz.LocateFile(K(name), 0)) << name;
    ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {})) << name;
    EXPECT_EQ("entry " + std::to_string(i), folder.Read("out/" + name));
  }
  ASSERT_EQ(0, unz.LocateFile(_T("big.bin"), 0));
  ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {}));
  EXPECT_TRUE(folder.Read("src/big.bin") == folder.Read("out/big.bin"));
}

// Files that vanish or change after they were listed, on each way a new
// archive reads them: stored, deflated at Close, deflated while added.
TEST_F(NewArchiveTest, FilesGoneOrChangedAfterListingAreLeftOutOrReportedOnEveryPath) {
  struct {
    const char* label;
    int level;
    bool early;
    const TCHAR* password;
  } const rows[] = {
      {"stored", 0, false, nullptr},
      {"stored and enciphered", 0, false, _T("pw")},
      {"deflated at Close", 6, false, nullptr},
      {"deflated while added", 6, true, _T("pw")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(folder.Native("v"));
    fs::create_directories(folder.Native("v"));
    for (const char* name : {"v/keep", "v/gone", "v/changed", "v/grown.bin"})
      folder.Write(name, TextLike(std::string(name) == "v/grown.bin" ? 2 << 20 : 4000, 3));
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path("v.zip")));
    zip.SetCompressionLevel(row.level);
    zip.SetPassword(row.password);
    CParallelDeflater::CLimits limits;
    limits.Threads = 2;
    limits.BlockBytes = 64 * 1024;
    limits.WindowBytes = 256 * 1024;
    limits.WindowBlocks = 1;  // holds the early workers at the first file
    zip.SetParallelLimits(limits);
    zip.SetDeflateWhileAdding(row.early);
    for (const char* name : {"v/keep", "v/gone", "v/changed", "v/grown.bin"})
      ASSERT_NE(0, zip.AddFile(folder.Path(name), K(name)));
    fs::remove(folder.Native("v/gone"));
    folder.Write("v/changed", "written after it was listed");
    folder.Write("v/grown.bin", TextLike(2 << 20, 3) + "and more");
    ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    EXPECT_EQ(3, zip.GetProblems().GetSize());
    ASSERT_EQ(1, zip.GetFailedEntries().GetSize());
    EXPECT_EQ(KString(_T("v/gone")), zip.GetFailedEntries()[0]);

    if (Have7z()) {
      const std::string option = row.password ? " -ppw" : "";
      EXPECT_EQ(0, Shell("7z t" + option + " '" + folder.Native("v.zip") + "' >/dev/null"));
    }
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("v.zip")));
    EXPECT_EQ(3, unz.GetEntryCount()) << "a file that could not be read is not in the archive";
    EXPECT_EQ(-1, unz.LocateFile(_T("v/gone"), 0));
    if (row.password) unz.SetPassword(row.password);
    fs::remove_all(folder.Native("out"));
    fs::create_directory(folder.Native("out"));
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i) ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;
    // What was stored is what was read, whole.
    for (const char* name : {"v/keep", "v/changed", "v/grown.bin"})
      EXPECT_TRUE(folder.Read(name) == folder.Read(std::string("out/") + name)) << name;
  }
}

// Entries given again under one name keep their first place with what was
// given last; a deleted one leaves no trace; a folder cannot be added twice.
TEST_F(NewArchiveTest, ReplacedAndDeletedEntriesOfANewArchive) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("r.zip")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/f1.txt"), _T("a")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/f2.txt"), _T("b")));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/sub"), _T("sub")));
  ASSERT_NE(0, zip.AddBuffer(_T("c"), "buffer", 6, 1700000000));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/f5.txt"), _T("a")));
  ASSERT_EQ(1, zip.DeleteEntry(_T("b")));
  ASSERT_EQ(0, zip.DeleteEntry(_T("b")));
  EXPECT_EQ(0, zip.AddFile(folder.Path("src/sub"), _T("sub")));
  ASSERT_NE(0, zip.AddBuffer(_T("b"), "again", 5, 1700000000));
  ASSERT_NE(0, zip.Close());

  EXPECT_EQ((std::vector<std::string>{"a", "sub/", "c", "b"}), EntryNames(folder.Path("r.zip")));
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("r.zip")));
  fs::create_directory(folder.Native("out"));
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) ASSERT_EQ(0, unz.ExtractEntry(i, folder.Path("out"), {})) << i;
  EXPECT_EQ(folder.Read("src/f5.txt"), folder.Read("out/a"));
  EXPECT_EQ("again", folder.Read("out/b"));
}

// Written while added: the archive is being written before Close (the
// entries added long before are on the disk, and what was held of them is
// gone), its central directory passes the megabyte that is held in memory,
// and every reader reads it whole. A late replacement and a deletion of
// entries still held stop the early writing; Close writes the rest, in
// their places.
TEST_F(NewArchiveTest, AnArchiveWrittenWhileItsFilesAreAddedReadsWholeEverywhere) {
  constexpr int kFiles = 12000;
  fs::create_directories(folder.Native("many"));
  std::vector<std::string> many;
  for (int i = 0; i < kFiles; ++i) {
    many.push_back("many/d" + std::to_string(i % 50) + "-a-longer-folder-name-for-a-bigger-directory/file" +
                   std::to_string(i) + ".txt");
    fs::create_directories(folder.Native(many.back()).substr(0, folder.Native(many.back()).rfind('/')));
    folder.Write(many.back(), "file " + std::to_string(i) + (i % 7 ? "" : TextLike(3000, i)));
  }
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "with a late replacement and deletion" : "added once each");
    const std::string archive = replaced ? "late.zip" : "early.zip";
    CZipFile zip;
    ASSERT_NE(0, zip.Open(folder.Path(archive)));
    zip.SetDeflateWhileAdding(true);
    zip.SetWriteWhileAdding(true);
    for (int i = 0; i < kFiles; ++i) ASSERT_NE(0, zip.AddFile(folder.Path(many[i]), K(many[i]))) << i;
    ASSERT_NE(0, zip.AddFile(folder.Path("src/big.bin"), _T("big.bin")));
    // Before Close: the work file beside the archive holds the first entries.
    uint64_t early = 0;
    for (const auto& entry : fs::directory_iterator(folder.Native("")))
      if (CZipArchiveWriter::IsWorkFileName(entry.path().filename().string(), archive)) early = entry.file_size();
    EXPECT_GT(early, 100000u) << "written while the files were added";
    if (replaced) {
      ASSERT_NE(0, zip.AddBuffer(K(many[kFiles - 1]), "replaced", 8, 1700000000));
      ASSERT_EQ(1, zip.DeleteEntry(K(many[kFiles - 2])));
      ASSERT_EQ(0, zip.DeleteEntry(K(many[0]))) << "written already";
    }
    ASSERT_NE(0, zip.Close()) << std::string(CImmutableANSIString(zip.GetLastErrorText(), CP_UTF8));
    EXPECT_EQ(0, zip.GetProblems().GetSize());

    if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native(archive) + "' >/dev/null"));
    if (Have7z()) EXPECT_EQ(0, Shell("7z t '" + folder.Native(archive) + "' >/dev/null"));
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path(archive)));
    ASSERT_EQ(kFiles + 1 - (replaced ? 1 : 0), unz.GetEntryCount());
    const fs::path out = folder.Native("out-" + archive);
    fs::create_directory(out);
    std::vector<CUnzFile::CExtractRequest> requests(static_cast<size_t>(unz.GetEntryCount()));
    for (size_t i = 0; i < requests.size(); ++i) requests[i].Index = static_cast<int64_t>(i);
    EXPECT_EQ(requests.size(), unz.ExtractEntries(requests, K(out.string()), {}));
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "out-" + archive + "/" + many[i];
      if (replaced && i == kFiles - 2) {
        EXPECT_FALSE(fs::exists(folder.Native(name)));
        continue;
      }
      const std::string want = replaced && i == kFiles - 1 ? std::string("replaced") : folder.Read(many[i]);
      ASSERT_TRUE(want == folder.Read(name)) << many[i];
    }
    EXPECT_TRUE(folder.Read("src/big.bin") == folder.Read("out-" + archive + "/big.bin"));
  }
}

// The central directory of many entries goes to its temporary file as the
// entries end, not into memory, and comes back whole behind them.
TEST(ZipArchiveWriterDirectoryTest, TheDirectoryOfManyEntriesIsSpilledAndReadBack) {
  ov::test::TempFolder folder;
  CZipArchiveWriter writer;
  ASSERT_TRUE(writer.Open(folder.Native("d.zip")));
  constexpr int kEntries = 30000;
  for (int i = 0; i < kEntries; ++i) {
    CZipArchiveWriter::CEntry entry;
    entry.Name = "folder" + std::to_string(i % 100) + "/entry-with-a-name-of-some-length-" + std::to_string(i);
    const std::string bytes = std::to_string(i);
    entry.Size = entry.Compressed = bytes.size();
    entry.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    entry.ModificationTime = 1700000000;
    entry.ExternalAttributes = (0100644u << 16);
    ASSERT_TRUE(writer.BeginEntry(entry, true) && writer.Write(bytes.data(), bytes.size()) && writer.EndEntry(entry)) << i;
  }
  EXPECT_GT(writer.GetSpilledCentralBytes(), uint64_t(kEntries) * 60) << "the directory is not held in memory";
  ASSERT_TRUE(writer.Finish("comment"));
  ASSERT_TRUE(writer.Commit());
  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + folder.Native("d.zip") + "' >/dev/null"));
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("d.zip")));
  ASSERT_EQ(kEntries, unz.GetEntryCount());
  fs::create_directory(folder.Native("out"));
  for (int i : {0, 1, kEntries / 2, kEntries - 1}) {
    const std::string name = "folder" + std::to_string(i % 100) + "/entry-with-a-name-of-some-length-" + std::to_string(i);
    ASSERT_EQ(0, unz.LocateFile(K(name), 0)) << name;
    ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {})) << name;
    EXPECT_EQ(std::to_string(i), folder.Read("out/" + name));
  }
}

// Each entry is enciphered with the password set when it was added, as
// when libzip writes it: a password changed or cleared later applies to the
// entries added after.
TEST_F(NewArchiveTest, EachEntryKeepsThePasswordItWasAddedWith) {
  CZipFile zip;
  ASSERT_NE(0, zip.Open(folder.Path("p.zip")));
  zip.SetPassword(_T("first"));
  ASSERT_NE(0, zip.AddFile(folder.Path("src/f1.txt"), _T("one")));
  zip.SetPassword(_T("second"));
  ASSERT_NE(0, zip.AddBuffer(_T("two"), "buffer two", 10, 1700000000));
  zip.SetPassword(nullptr);
  ASSERT_NE(0, zip.AddFile(folder.Path("src/f2.txt"), _T("three")));
  ASSERT_NE(0, zip.Close());

  struct {
    const char* name;
    const TCHAR* password;  // null: not enciphered
    const TCHAR* other;     // another entry's
    std::string bytes;
  } const rows[] = {
      {"one", _T("first"), _T("second"), folder.Read("src/f1.txt")},
      {"two", _T("second"), _T("first"), "buffer two"},
      {"three", nullptr, nullptr, folder.Read("src/f2.txt")},
  };
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("p.zip")));
  fs::create_directory(folder.Native("out"));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0, unz.LocateFile(K(row.name), 0));
    CZipEntryInfo entry;
    ASSERT_NE(0, unz.GetCurrentFileInfo(entry));
    EXPECT_EQ(row.password != nullptr, entry.Encrypted);
    if (row.password) {
      unz.SetPassword(row.other);
      EXPECT_NE(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {})) << "another entry's password";
      unz.SetPassword(row.password);
    }
    ASSERT_EQ(0, unz.ExtractEntry(unz.GetCurrentIndex(), folder.Path("out"), {}));
    EXPECT_TRUE(row.bytes == folder.Read(std::string("out/") + row.name));
  }
}

// A later run removes an archive's work file only when it has the writer's
// form and no writer holds it: a live writer's (in another process) is
// held, a killed one's is not.
TEST(ZipArchiveWriterWorkFileTest, AWorkFileIsKnownByItsNameAndHeldWhileItsWriterLives) {
  const struct {
    const char* Name;
    const char* Archive;
    bool Work;
  } names[] = {
      {"a.zip.ovwork-Ab12Cd", "a.zip", true},   {"a.zip.ovwork-Ab12Cd", "", true},
      {"a.zip.ovwork-Ab12C", "a.zip", false},   {"b.zip.ovwork-Ab12Cd", "a.zip", false},
      {"a.zip.ovwork-Ab_2Cd", "", false},       {".ovwork-Ab12Cd", "", false},
      {"a.zip.XyZ123", "a.zip", false},         {"a.zip", "a.zip", false},
  };
  for (const auto& row : names)
    EXPECT_EQ(row.Work, CZipArchiveWriter::IsWorkFileName(row.Name, row.Archive)) << row.Name << " of " << row.Archive;

  ov::test::TempFolder folder;
  const std::string target = folder.Native("a.zip");
  auto workFile = [&] {
    for (const auto& entry : fs::directory_iterator(folder.Native("")))
      if (CZipArchiveWriter::IsWorkFileName(entry.path().filename().string(), "a.zip")) return entry.path().string();
    return std::string();
  };
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  if (child == 0) {
    CZipArchiveWriter writer;
    const char byte = writer.Open(target) && writer.Write("x", 1) ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();  // killed here, the work file open
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  ASSERT_EQ('y', byte);
  const std::string work = workFile();
  ASSERT_FALSE(work.empty()) << "no work file beside the archive";
  EXPECT_FALSE(CZipArchiveWriter::IsAbandonedWorkFile(work)) << "a live writer's work file taken for abandoned";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(fs::exists(work));
  EXPECT_TRUE(CZipArchiveWriter::IsAbandonedWorkFile(work)) << "a killed writer's work file still held";
  // Nothing but a regular file is ever taken for one.
  fs::remove(work);
  fs::create_directory(work);
  EXPECT_FALSE(CZipArchiveWriter::IsAbandonedWorkFile(work));
  EXPECT_FALSE(CZipArchiveWriter::IsAbandonedWorkFile(folder.Native("missing.zip.ovwork-Ab12Cd")));
}
