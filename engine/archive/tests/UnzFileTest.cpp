#include "engine/archive/UnzFile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/archive/Pbkdf2Lanes.h"
#include "testing/ZipTestSupport.h"
#include "testing/TestText.h"

namespace {

struct CEntry {
  std::string name;
  std::string data;
  bool link = false;  // a symbolic link whose target is `data`
};

// An archive as a hostile or foreign tool would write it: names taken as
// they are, no cleaning.
void WriteRawArchive(const std::string& path, const std::vector<CEntry>& entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, zip);
  for (const CEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << entry.name;
    if (entry.link)
      zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
  }
  ASSERT_EQ(0, zip_close(zip));
}

class UnzFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.Native("target"));
    std::filesystem::create_directories(folder.Native("outside"));
  }
  // Restores every entry; the results in entry order.
  std::vector<int> RestoreAll(const std::vector<CEntry>& entries, const CUnzFile::CExtractOptions& options = {}) {
    WriteRawArchive(folder.Native("x.zip"), entries);
    CUnzFile unz;
    EXPECT_NE(0, unz.Open(folder.Path("x.zip")));
    std::vector<int> results;
    for (int64_t i = 0; i < unz.GetEntryCount(); ++i)
      results.push_back(unz.ExtractEntry(i, folder.Path("target"), options));
    return results;
  }

  bool OutsideIsEmpty() const { return std::filesystem::is_empty(folder.Native("outside")); }
  // The restore target, empty again for the next round.
  void EmptyTarget() {
    std::filesystem::remove_all(folder.Native("target"));
    std::filesystem::create_directories(folder.Native("target"));
  }

  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(UnzFileTest, NamesThatLeaveTheTargetAreRefused) {
  struct {
    const char* name;
    int result;
    const char* lands;  // the file below target, for accepted names
  } const rows[] = {
      {"../outside/evil", EPERM, nullptr},
      {"a/../../outside/evil", EPERM, nullptr},
      {"a/../b", EPERM, nullptr},
      {"/abs/evil", EPERM, nullptr},
      {"..", EPERM, nullptr},
      {"./ok/./file", 0, "ok/file"},
      {"deep//file", 0, "deep/file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int> results = RestoreAll({{row.name, "payload"}});
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(row.result, results[0]);
    if (row.lands) {
      EXPECT_EQ("payload", folder.Read(std::string("target/") + row.lands));
    }
    EXPECT_TRUE(OutsideIsEmpty());
    EXPECT_FALSE(folder.Exists("abs"));
  }
}

TEST_F(UnzFileTest, LinksComeBackAsTheyWereAndAreNeverWrittenThrough) {
  std::string outside = folder.Native("outside");
  std::vector<int> results = RestoreAll({
      {"abs", outside, true},             // absolute, to a folder outside
      {"up", "../outside", true},         // climbs above the target
      {"sub/inner", "../file", true},     // stays inside
      {"trick", "sub/../..", true},       // ".." after a name
      {"dangling", "nowhere", true},
      {"up/evil", "x"},                   // through a link the archive made
      {"viasub", "sub", true},
      {"viasub/evil", "x"},               // the same, to a folder inside
  });
  ASSERT_EQ(8u, results.size());
  for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(0, results[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(EPERM, results[5]);
  EXPECT_EQ(EPERM, results[7]);
  EXPECT_TRUE(OutsideIsEmpty());
  const struct {
    const char* name;
    std::string target;
  } links[] = {{"abs", outside}, {"up", "../outside"}, {"sub/inner", "../file"}, {"trick", "sub/../.."},
               {"dangling", "nowhere"}, {"viasub", "sub"}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.name);
    EXPECT_EQ(std::filesystem::path(link.target), std::filesystem::read_symlink(folder.Native("target/") + link.name));
  }
}

// A link that comes before an entry below its name: the entry is written
// into a folder of that name, and the link, made after it, finds the folder
// and fails; nothing lands where the link points, also when the folders on
// the way are followed (a restore to the original place).
TEST_F(UnzFileTest, ALinkBeforeAnEntryBelowItsNameLeadsNowhere) {
  const std::string outside = folder.Native("outside");
  WriteRawArchive(folder.Native("h.zip"), {{"d", outside, true}, {"d/f", "planted"}, {"e/g", "fine"},
                                           {"e/l", outside, true}, {"e/l/m", "planted"}});
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following the links on the way" : "following none");
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("h.zip")));
    std::vector<CUnzFile::CExtractRequest> requests(5);
    for (int64_t i = 0; i < 5; ++i) requests[static_cast<size_t>(i)].Index = i;
    CUnzFile::CExtractOptions options;
    options.FollowExistingLinks = follow;
    EXPECT_EQ(5u, unz.ExtractEntries(requests, folder.Path("target"), options));
    EXPECT_TRUE(OutsideIsEmpty());
    EXPECT_EQ("planted", folder.Read("target/d/f"));
    EXPECT_EQ("planted", folder.Read("target/e/l/m"));
    EXPECT_EQ("fine", folder.Read("target/e/g"));
    EXPECT_EQ(EISDIR, requests[0].Result);
    EXPECT_EQ(EISDIR, requests[3].Result);
    EXPECT_FALSE(std::filesystem::is_symlink(folder.Native("target/d")));
  }
}

TEST_F(UnzFileTest, PlantedLinksInTheTargetAreNotFollowed) {
  symlink(folder.Native("outside").c_str(), folder.Native("target/planted").c_str());
  symlink(folder.Native("outside/secret").c_str(), folder.Native("target/file").c_str());
  std::vector<int> results = RestoreAll({{"planted/evil", "x"}, {"file", "replaced"}});
  EXPECT_EQ(EPERM, results[0]);
  EXPECT_EQ(0, results[1]);
  EXPECT_TRUE(OutsideIsEmpty()) << "the file's link is replaced, not written through";
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder.Native("target/file"))));

  // A restore to the original place follows the system's own links.
  CUnzFile::CExtractOptions original;
  original.FollowExistingLinks = true;
  results = RestoreAll({{"planted/mine", "y"}}, original);
  EXPECT_EQ(0, results[0]);
  EXPECT_EQ("y", folder.Read("outside/mine"));
}

TEST_F(UnzFileTest, ExistingFilesAreKeptUnlessOverwriting) {
  folder.Write("target/keep", "old");
  CUnzFile::CExtractOptions keep;
  keep.Overwrite = false;
  EXPECT_EQ(EEXIST, RestoreAll({{"keep", "new"}}, keep)[0]);
  EXPECT_EQ("old", folder.Read("target/keep"));
  EXPECT_EQ(0, RestoreAll({{"keep", "new"}})[0]);
  EXPECT_EQ("new", folder.Read("target/keep"));
}

TEST_F(UnzFileTest, DamagedAndForeignArchivesFailCleanly) {
  folder.Write("garbage.zip", "PK\3\4 this is no archive at all");
  CUnzFile unz;
  EXPECT_EQ(0, unz.Open(folder.Path("garbage.zip")));
  EXPECT_FALSE(unz.GetLastErrorText().IsEmpty());
  EXPECT_EQ(0, unz.Open(folder.Path("missing.zip")));

  // Stored data with one byte changed: the CRC no longer matches.
  int error = 0;
  zip_t* zip = zip_open(folder.Native("d.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  std::string data(4000, 'q');
  zip_int64_t index = zip_file_add(zip, "f", zip_source_buffer(zip, data.data(), data.size(), 0), 0);
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  ASSERT_EQ(0, zip_close(zip));
  std::string bytes = folder.Read("d.zip");
  size_t at = bytes.find(std::string(100, 'q'));
  ASSERT_NE(std::string::npos, at);
  bytes[at + 50] = 'Z';
  folder.Write("d.zip", bytes);

  ASSERT_NE(0, unz.Open(folder.Path("d.zip")));
  EXPECT_EQ(0, unz.TestEntry(0));
  EXPECT_NE(0, unz.ExtractEntry(0, folder.Path("target"), {}));
  EXPECT_TRUE(std::filesystem::is_empty(folder.Native("target"))) << "no half-written file";
}

// A deflated entry is inflated in one piece: the stream must fill exactly
// the size the directory gives and match its CRC. Each kind of damage (in
// both the local and the central header where it is a header field) fails
// the entry and leaves no file.
TEST_F(UnzFileTest, DamagedDeflatedEntriesFailAndLeaveNothing) {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  WriteRawArchive(folder.Native("good.zip"), {{"t.txt", text}});
  const std::string good = folder.Read("good.zip");
  const size_t local = good.find("PK\3\4"), central = good.find("PK\1\2");
  ASSERT_EQ(0u, local);
  ASSERT_NE(std::string::npos, central);
  auto patch32 = [](std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  auto read32 = [&](size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(good[at + static_cast<size_t>(i)]);
    return value;
  };
  const uint32_t crc = read32(local + 14), size = read32(local + 22);
  ASSERT_EQ(text.size(), size);
  const size_t data = local + 30 + static_cast<unsigned char>(good[local + 26]) + static_cast<unsigned char>(good[local + 28]);
  struct CRow {
    const char* Damage;
    std::function<void(std::string&)> Apply;
  } const rows[] = {
      {"a byte of the stream changed", [&](std::string& bytes) { bytes[data + read32(local + 18) / 2] ^= 0x5A; }},
      {"another CRC", [&](std::string& bytes) { patch32(bytes, local + 14, crc ^ 1); patch32(bytes, central + 16, crc ^ 1); }},
      {"a size one byte bigger", [&](std::string& bytes) { patch32(bytes, local + 22, size + 1); patch32(bytes, central + 24, size + 1); }},
      {"a size one byte smaller", [&](std::string& bytes) { patch32(bytes, local + 22, size - 1); patch32(bytes, central + 24, size - 1); }},
      // The headers disagree: an archive opened without comparing them
      // still fails the entry when it is read.
      {"another CRC in the directory only", [&](std::string& bytes) { patch32(bytes, central + 16, crc ^ 1); }},
      {"a bigger size in the directory only", [&](std::string& bytes) { patch32(bytes, central + 24, size + 1); }},
      {"a longer name in the local header", [&](std::string& bytes) { bytes[local + 26] = static_cast<char>(bytes[local + 26] + 3); }},
  };
  for (const CRow& row : rows) {
    std::string bytes = good;
    row.Apply(bytes);
    folder.Write("bad.zip", bytes);
    for (const bool checkHeaders : {true, false}) {
      SCOPED_TRACE(std::string(row.Damage) + (checkHeaders ? ", headers compared" : ", headers not compared"));
      CUnzFile unz;
      if (!unz.Open(folder.Path("bad.zip"), checkHeaders)) {
        EXPECT_TRUE(checkHeaders) << "the directory itself is sound";
        continue;
      }
      EXPECT_EQ(0, unz.TestEntry(0));
      EXPECT_NE(0, unz.ExtractEntry(0, folder.Path("target"), {}));
      EXPECT_FALSE(unz.GetLastErrorText().IsEmpty());
      EXPECT_TRUE(std::filesystem::is_empty(folder.Native("target"))) << "no half-written file";
    }
  }
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("good.zip")));
  ASSERT_EQ(0, unz.ExtractEntry(0, folder.Path("target"), {}));
  EXPECT_TRUE(folder.Read("target/t.txt") == text);
}

TEST_F(UnzFileTest, LocateAndSaveCurrentFile) {
  WriteRawArchive(folder.Native("l.zip"), {{"Dir/Name.txt", "contents"}});
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("l.zip")));
  EXPECT_EQ(-1, unz.LocateFile(_T("dir/name.txt"), 1));
  EXPECT_EQ(0, unz.LocateFile(_T("dir/name.txt"), 2));
  EXPECT_EQ(0, unz.LocateFile(_T("Dir/Name.txt"), 0));
  ASSERT_NE(0, unz.SaveCurrentFileOnDisk(folder.Path("saved"), nullptr, 0));
  EXPECT_EQ("contents", folder.Read("saved"));
}

// Many entries restored on several threads: the same files, the same
// refusals and the same winners as one after the other.
namespace {

std::vector<CEntry> WithFiller(const std::vector<CEntry>& middle) {
  std::vector<CEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"fill/a" + std::to_string(i), std::string(i * 37, 'a' + i % 26)});
  entries.insert(entries.end(), middle.begin(), middle.end());
  for (int i = 0; i < 40; ++i) entries.push_back({"fill/z" + std::to_string(i), std::string(i * 53, 'z' - i % 26)});
  return entries;
}

std::vector<CUnzFile::CExtractRequest> AllEntries(CUnzFile& unz) {
  std::vector<CUnzFile::CExtractRequest> requests;
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
    CUnzFile::CExtractRequest request;
    request.Index = i;
    requests.push_back(request);
  }
  return requests;
}

}  // namespace

TEST_F(UnzFileTest, ParallelRestoreGivesWhatOneByOneGives) {
  const std::string outside = folder.Native("outside");
  const std::vector<CEntry> entries = WithFiller({
      {"abs", outside, true},
      {"up", "../outside", true},
      {"sub/inner", "../file", true},
      {"up/evil", "x"},
      {"viasub", "sub", true},
      {"viasub/evil", "x"},
      {"twice1", "first"},
      {"../escape", "x"},
      {"twice2", "second"},     // restored as "twice" too: the later one wins
      {"clash", "a file"},
      {"clash/inside", "x"},    // a file stands where its folder belongs
      {"dir/", ""},
      {"dir", "x"},             // a folder has this name
  });
  WriteRawArchive(folder.Native("x.zip"), entries);
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("x.zip")));
  std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
  // One by one: the files in their order, then the links, the deepest
  // first.
  std::vector<int> sequential(requests.size(), -1);
  std::vector<std::pair<size_t, size_t>> links;  // depth, request
  std::filesystem::create_directories(folder.Native("sequential"));
  auto one = [&](size_t i) {
    CUnzFile::CExtractRequest& request = requests[i];
    sequential[i] = unz.ExtractEntry(request.Index, folder.Path("sequential"), {},
                                     request.RelativeName.IsEmpty() ? nullptr
                                                                    : static_cast<const TCHAR*>(request.RelativeName));
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    CZipEntryInfo info;
    ASSERT_NE(0, unz.GetEntryInfo(requests[i].Index, info));
    if (info.Name.Find(_T("twice")) == 0) requests[i].RelativeName = _T("twice");
    if (info.IsSymbolicLink())
      links.emplace_back(std::count(entries[i].name.begin(), entries[i].name.end(), '/'), i);
    else
      one(i);
  }
  std::stable_sort(links.begin(), links.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& link : links) one(link.second);
  EXPECT_EQ("second", folder.Read("sequential/twice"));
  EXPECT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
  ASSERT_EQ(sequential.size(), requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_EQ(sequential[i], requests[i].Result);
    EXPECT_EQ(requests[i].Result != 0, !requests[i].ErrorText.IsEmpty());
  }
  EXPECT_TRUE(OutsideIsEmpty());
  EXPECT_EQ("second", folder.Read("target/twice"));
  EXPECT_EQ(std::filesystem::path("../file"), std::filesystem::read_symlink(folder.Native("target/sub/inner")));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::symlink_status(folder.Native("target/viasub"))));
  for (int i = 0; i < 40; ++i) {
    const std::string name = "fill/z" + std::to_string(i);
    ASSERT_EQ(folder.Read("sequential/" + name), folder.Read("target/" + name)) << name;
  }
}

namespace {

// The peak resident memory (VmHWM, KiB) of a child that restores every
// entry of an archive of `files` small files on six threads; 0 when the
// restore failed. The child starts from this process's memory, so that two
// of them differ by what the restore of the entries itself holds.
long ParallelRestorePeakKiB(ov::test::TempFolder& folder, int files) {
  const std::string archive = folder.Native("peak" + std::to_string(files) + ".zip");
  {
    std::vector<CEntry> entries;
    for (int i = 0; i < files; ++i)
      entries.push_back({"folder" + std::to_string(i / 1000) + "/file" + std::to_string(i), std::to_string(i)});
    WriteRawArchive(archive, entries);
  }
  const std::string target = folder.Native("peak" + std::to_string(files));
  std::filesystem::create_directories(target);
  int pipes[2];
  if (pipe(pipes) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    close(pipes[0]);
    long peak = 0;
    CUnzFile unz;
    if (unz.Open(ov::test::FromUtf8(archive), false)) {
      std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
      const size_t done = unz.ExtractEntries(requests, ov::test::FromUtf8(target), {}, {}, 6);
      const bool whole = done == requests.size() &&
                         std::all_of(requests.begin(), requests.end(), [](const auto& r) { return r.Result == 0; });
      std::ifstream status("/proc/self/status");
      for (std::string line; whole && std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) peak = std::stol(line.substr(6));
    }
    _exit(write(pipes[1], &peak, sizeof peak) == sizeof peak ? 0 : 1);
  }
  close(pipes[1]);
  long peak = 0;
  if (child < 0 || read(pipes[0], &peak, sizeof peak) != sizeof peak) peak = 0;
  close(pipes[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  std::filesystem::remove_all(target);
  std::filesystem::remove(archive);
  return peak;
}

}  // namespace

// The threads of a restore share one reading of the archive's directory:
// a restore of many entries on six threads grows by about what one reader
// holds of each entry, not six times that (libzip keeps some 300 bytes an
// entry, which for a million files on six threads made gigabytes).
TEST_F(UnzFileTest, ParallelRestoresPeakGrowsByOneDirectoryNotOneAThread) {
#if defined(OV_ADDRESS_SANITIZER)
  // The sanitizer's red zones and its quarantine of freed blocks are what
  // such a build holds beside each entry: the figure is the release build's.
  GTEST_SKIP() << "memory per entry is measured without the address sanitizer";
#endif
  const long small = ParallelRestorePeakKiB(folder, 10000);
  const long large = ParallelRestorePeakKiB(folder, 50000);
  ASSERT_GT(small, 0);
  ASSERT_GT(large, 0);
  const double perEntry = static_cast<double>(large - small) * 1024 / 40000;
  RecordProperty("bytes_per_entry", std::to_string(static_cast<long>(perEntry)));
  EXPECT_LT(perEntry, 1000) << "peak " << small << " KiB for 10,000 entries, " << large << " KiB for 50,000";
}

TEST_F(UnzFileTest, ParallelRestoreKeepsModesTimesAndStopsWhenAsked) {
  std::vector<CEntry> entries = WithFiller({});
  WriteRawArchive(folder.Native("m.zip"), entries);
  {
    // Modes and times as our own writer keeps them.
    int error = 0;
    zip_t* zip = zip_open(folder.Native("m.zip").c_str(), 0, &error);
    ASSERT_NE(nullptr, zip);
    for (zip_uint64_t i = 0; i < entries.size(); ++i) {
      zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0604) << 16);
      zip_file_set_mtime(zip, i, 1400000000 + 2 * static_cast<time_t>(i), 0);  // DOS times: even seconds
    }
    ASSERT_EQ(0, zip_close(zip));
  }
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("m.zip")));
  std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
  ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    ASSERT_EQ(0, requests[i].Result);
    EXPECT_EQ(entries[i].data, folder.Read("target/" + entries[i].name));
    struct stat status = StatOf(folder.Native("target/" + entries[i].name));
    EXPECT_EQ(0604u, status.st_mode & 07777);
    EXPECT_EQ(1400000000 + 2 * static_cast<time_t>(i), status.st_mtim.tv_sec);
  }

  // Stopped after ten: what was not started is marked so, and nothing
  // half-written is left.
  EmptyTarget();
  requests = AllEntries(unz);
  size_t asked = 0;
  const size_t done =
      unz.ExtractEntries(requests, folder.Path("target"), {}, [&](size_t count) { return ++asked, count < 10; }, 3);
  EXPECT_GE(done, 10u);
  EXPECT_LE(done, 10u + 2) << "every thread stops when asked, not only the one that asks";
  size_t restored = 0, notStarted = 0;
  for (const auto& request : requests) {
    restored += request.Result == 0;
    notStarted += request.Result == -1;
  }
  EXPECT_EQ(done, restored);
  EXPECT_EQ(requests.size(), restored + notStarted);
  size_t files = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder.Native("target"))) {
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".ovrestore")) << "no half-written file";
    files += entry.is_regular_file();
  }
  EXPECT_EQ(done, files);

  CUnzFile closed;
  std::vector<CUnzFile::CExtractRequest> none(1);
  EXPECT_EQ(0u, closed.ExtractEntries(none, folder.Path("target"), {}));
  EXPECT_NE(0, none[0].Result);
}

namespace {

// A 32-bit field of an entry's local header (at `localAt`) and directory
// record (at `centralAt`), changed to `value` in both (so that the
// archive's headers agree).
void PatchBothHeaders(std::string& bytes, const std::string& name, size_t localAt, size_t centralAt, uint32_t value) {
  auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  auto patch32 = [&](size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  int patched = 0;
  for (size_t at = bytes.find("PK\3\4"); at != std::string::npos; at = bytes.find("PK\3\4", at + 4))
    if (bytes.compare(at + 30, name.size(), name) == 0 && u16(at + 26) == name.size()) patch32(at + localAt), ++patched;
  for (size_t at = bytes.find("PK\1\2"); at != std::string::npos; at = bytes.find("PK\1\2", at + 4))
    if (bytes.compare(at + 46, name.size(), name) == 0 && u16(at + 28) == name.size())
      patch32(at + centralAt), ++patched;
  ASSERT_EQ(2, patched) << name;
}

// The uncompressed size both headers give.
void DeclareSize(std::string& bytes, const std::string& name, uint32_t size) {
  PatchBothHeaders(bytes, name, 22, 24, size);
}

struct CAesEntry {
  std::string name;
  std::string data;
  zip_int32_t method;       // ZIP_CM_DEFLATE or ZIP_CM_STORE
  zip_uint16_t encryption;  // ZIP_EM_AES_128 or ZIP_EM_AES_256
};

// An archive whose entries libzip enciphers, as any tool that writes AES
// entries does.
void WriteAesArchive(const std::string& path, const std::vector<CAesEntry>& entries, const char* password) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(nullptr, zip);
  for (const CAesEntry& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.data.data(), entry.data.size(), 0);
    const zip_int64_t index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << entry.name;
    ASSERT_EQ(0, zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), entry.method, 0));
    ASSERT_EQ(0, zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), entry.encryption, password));
  }
  ASSERT_EQ(0, zip_close(zip));
}

// What libzip itself deciphers of the entry.
std::string ReadThroughLibzip(const std::string& path, zip_uint64_t index, const char* password) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!zip) return "<not opened>";
  std::string data;
  if (zip_file_t* file = zip_fopen_index_encrypted(zip, index, 0, password)) {
    char buffer[65536];
    for (zip_int64_t got; (got = zip_fread(file, buffer, sizeof buffer)) > 0;)
      data.append(buffer, static_cast<size_t>(got));
    zip_fclose(file);
  } else {
    data = "<not deciphered>";
  }
  zip_discard(zip);
  return data;
}

}  // namespace

// Many files in several folders, restored on several threads, one of them
// with a CRC that its bytes do not have: that one fails with its error and
// is nowhere under its name, every other file is whole, and no temporary
// file is left. Rows put the damaged file at the start, in the middle, at
// the end, and among files big enough to be taken one by one.
TEST_F(UnzFileTest, ParallelRestoreFailsOnlyTheFileWithABadCrc) {
  std::vector<CEntry> entries;
  for (int d = 0; d < 5; ++d)
    for (int f = 0; f < 30; ++f) {
      std::string data;
      for (int line = 0; line < (d * 30 + f) % 90; ++line)
        data += "folder " + std::to_string(d) + " file " + std::to_string(f) + " line " + std::to_string(line) + "\n";
      entries.push_back({"d" + std::to_string(d) + "/f" + std::to_string(f), data});
    }
  for (int b = 0; b < 3; ++b) {
    std::string data;
    for (int line = 0; data.size() < (3u << 19); ++line)
      data += "big " + std::to_string(b) + " line " + std::to_string(line * 7919 % 100003) + "\n";
    entries.push_back({"big/b" + std::to_string(b), data});
  }
  WriteRawArchive(folder.Native("good.zip"), entries);
  const std::string good = folder.Read("good.zip");
  // A damaged local header (where the data are read from by their offset)
  // fails its entry alike.
  struct {
    const char* damaged;
    bool header;
  } rows[] = {{"d0/f1", false}, {"d2/f17", false}, {"d4/f29", false}, {"big/b1", false},
              {"d1/f3", true},  {"d4/f29", true},  {"big/b2", true}};
  for (const auto& row : rows) {
    const char* damaged = row.damaged;
    const bool header = row.header;
    SCOPED_TRACE(std::string(damaged) + (header ? " (local header)" : " (CRC)"));
    std::string bytes = good;
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const CEntry& e) { return e.name == damaged; });
    ASSERT_NE(entries.end(), entry);
    if (header) {
      const std::string local = std::string("PK\x03\x04", 4);
      size_t at = 0;
      auto nameLength = [&](size_t header) {
        return static_cast<size_t>(static_cast<unsigned char>(bytes[header + 26]) |
                                   static_cast<unsigned char>(bytes[header + 27]) << 8);
      };
      while ((at = bytes.find(local, at)) != std::string::npos &&
             (nameLength(at) != entry->name.size() || bytes.compare(at + 30, entry->name.size(), entry->name) != 0))
        ++at;
      ASSERT_NE(std::string::npos, at);
      bytes[at + 2] = 'X';
    } else {
      PatchBothHeaders(bytes, damaged, 14, 16, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry->data.data()),
                                                                            static_cast<uInt>(entry->data.size()))) ^ 1);
    }
    folder.Write("bad.zip", bytes);
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("bad.zip"), false));
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
    for (size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      if (entries[i].name == damaged) {
        EXPECT_NE(0, requests[i].Result);
        EXPECT_NE(std::string::npos, ov::test::ToUtf8(requests[i].ErrorText).find(damaged)) << ov::test::ToUtf8(requests[i].ErrorText);
        EXPECT_FALSE(std::filesystem::exists(folder.Native("target/" + entries[i].name)));
      } else {
        ASSERT_EQ(0, requests[i].Result) << ov::test::ToUtf8(requests[i].ErrorText);
        EXPECT_TRUE(entries[i].data == folder.Read("target/" + entries[i].name));
      }
    }
    for (auto& file : std::filesystem::recursive_directory_iterator(folder.Native("target")))
      EXPECT_EQ(std::string::npos, file.path().filename().string().find(".ovrestore")) << file.path();
  }
}

// Archives other tools write, restored on several threads (which read the
// entries' data by the offsets they find in the directory themselves): a
// ZIP64 directory whose entries give their offsets in the ZIP64 field (some
// beside full sizes), entries with data descriptors (written to a pipe), and
// an archive with a comment, each entry stored or deflated, empty or large.
TEST_F(UnzFileTest, ForeignArchivesRestoreWholeOnManyThreads) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  folder.Write("write.py", R"(import os, sys, zipfile
out, kind, expected = sys.argv[1], sys.argv[2], sys.argv[3]
if kind == "zip64":
    zipfile.ZIP64_LIMIT = 0
stream = sys.stdout.buffer if kind == "descriptors" else open(out, "wb")
with zipfile.ZipFile(stream, "w") as z:
    if kind == "comment":
        z.comment = b"written elsewhere " * 20
    for i in range(48):
        name = "f%d/n%d.txt" % (i % 3, i)
        data = b"".join(b"line %d of entry %d\n" % (l, i) for l in range(i * 37 % 200))
        if i == 47:
            data = bytes((j * 7919 + j // 251) % 256 for j in range(300000))
        info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED if i % 4 == 0 else zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=kind == "zip64") as entry:
            entry.write(data)
        os.makedirs(os.path.dirname(os.path.join(expected, name)), exist_ok=True)
        with open(os.path.join(expected, name), "wb") as f:
            f.write(data)
)");
  for (const char* kind : {"zip64", "descriptors", "comment"}) {
    SCOPED_TRACE(kind);
    const std::string archive = folder.Native(std::string(kind) + ".zip");
    const std::string expected = folder.Native(std::string("expected-") + kind);
    ASSERT_EQ(0, Shell("python3 '" + folder.Native("write.py") + "' '" + archive + "' " + kind + " '" + expected +
                                 "'" + (std::string(kind) == "descriptors" ? " | cat > '" + archive + "'" : "")));
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(ov::test::FromUtf8(archive), false)) << ov::test::ToUtf8(unz.GetLastErrorText());
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    ASSERT_EQ(48u, requests.size());
    // What each kind is about is in the archive.
    const std::string bytes = folder.Read(std::string(kind) + ".zip");
    if (std::string(kind) == "zip64") EXPECT_NE(std::string::npos, bytes.find(std::string("PK\x06\x06", 4)));
    if (std::string(kind) == "descriptors") EXPECT_NE(std::string::npos, bytes.find(std::string("PK\x07\x08", 4)));
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
    for (const CUnzFile::CExtractRequest& request : requests) {
      CZipEntryInfo info;
      ASSERT_NE(0, unz.GetEntryInfo(request.Index, info));
      const std::string name = ov::test::ToUtf8(info.Name);
      SCOPED_TRACE(name);
      ASSERT_EQ(0, request.Result) << ov::test::ToUtf8(request.ErrorText);
      EXPECT_TRUE(folder.Read(std::string("expected-") + kind + "/" + name) == folder.Read("target/" + name));
    }
  }
}

// An entry that declares 4,294,967,294 bytes and holds 5 is no whole file:
// every road that reads entries says so for that entry (deflated or stored),
// and leaves nothing of it.
TEST_F(UnzFileTest, AnEntryThatHoldsLessThanItDeclaresFailsOnEveryRoad) {
  WriteRawArchive(folder.Native("good.zip"), WithFiller({{"lie.txt", "hello"}, {"stored.txt", "world"}}));
  {
    int error = 0;
    zip_t* zip = zip_open(folder.Native("good.zip").c_str(), 0, &error);
    ASSERT_NE(nullptr, zip);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "stored.txt", 0)), ZIP_CM_STORE, 0);
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "lie.txt", 0)), ZIP_CM_DEFLATE, 9);
    ASSERT_EQ(0, zip_close(zip));
  }
  std::string bytes = folder.Read("good.zip");
  DeclareSize(bytes, "lie.txt", 4294967294u);
  DeclareSize(bytes, "stored.txt", 4294967294u);
  folder.Write("lie.zip", bytes);
  for (const char* name : {"lie.txt", "stored.txt"}) {
    SCOPED_TRACE(name);
    const std::string declares = "the entry declares 4294967294 bytes but holds 5";
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("lie.zip")));
    ASSERT_EQ(0, unz.LocateFile(K(name), 1));
    const int64_t index = unz.GetCurrentIndex();
    // The test of an archive.
    EXPECT_EQ(0, unz.TestEntry(index));
    EXPECT_NE(-1, unz.GetLastErrorText().Find(K(declares))) << ov::test::ToUtf8(unz.GetLastErrorText());
    // One entry restored.
    EXPECT_EQ(EIO, unz.ExtractEntry(index, folder.Path("target"), {}));
    EXPECT_NE(-1, unz.GetLastErrorText().Find(K(declares))) << ov::test::ToUtf8(unz.GetLastErrorText());
    // The saved copy of one entry.
    EXPECT_EQ(0, unz.SaveCurrentFileOnDisk(folder.Path("saved"), nullptr, 0));
    EXPECT_FALSE(folder.Exists("saved"));
    // Many entries on several threads: only that one fails.
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
    for (const CUnzFile::CExtractRequest& request : requests) {
      CZipEntryInfo info;
      ASSERT_NE(0, unz.GetEntryInfo(request.Index, info));
      const bool lying = info.Name == K("lie.txt") || info.Name == K("stored.txt");
      EXPECT_EQ(lying ? EIO : 0, request.Result) << ov::test::ToUtf8(info.Name);
      if (lying) EXPECT_NE(-1, request.ErrorText.Find(K(declares))) << ov::test::ToUtf8(request.ErrorText);
    }
    EXPECT_FALSE(folder.Exists("target/lie.txt"));
    EXPECT_FALSE(folder.Exists("target/stored.txt"));
  }
}

// A folder entry that asks for 07777: restored elsewhere it loses setuid,
// setgid, the sticky bit and write for everyone (no archive makes a drop box
// of a folder away from its place); at its original place it keeps them.
// One entry at a time and many at once alike.
TEST_F(UnzFileTest, AFolderAskingFor07777IsNoSharedFolderElsewhere) {
  WriteRawArchive(folder.Native("d.zip"), WithFiller({{"shared/", ""}, {"shared/file", "x"}}));
  {
    int error = 0;
    zip_t* zip = zip_open(folder.Native("d.zip").c_str(), 0, &error);
    ASSERT_NE(nullptr, zip);
    zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(zip_name_locate(zip, "shared/", 0)), 0,
                                     ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFDIR | 07777) << 16);
    ASSERT_EQ(0, zip_close(zip));
  }
  const struct {
    const char* what;
    bool original;
    bool many;
    mode_t mode;
  } rows[] = {
      {"elsewhere, one entry", false, false, 0775},
      {"elsewhere, many entries", false, true, 0775},
      {"original place, one entry", true, false, 07777},
      {"original place, many entries", true, true, 07777},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("d.zip")));
    CUnzFile::CExtractOptions options;
    options.KeepSpecialModes = row.original;
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    if (row.many) {
      ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), options, {}, 4));
    } else {
      for (CUnzFile::CExtractRequest& request : requests)
        request.Result = unz.ExtractEntry(request.Index, folder.Path("target"), options);
    }
    for (const CUnzFile::CExtractRequest& request : requests) EXPECT_EQ(0, request.Result);
    EXPECT_EQ(row.mode, StatOf(folder.Native("target/shared")).st_mode & 07777);
    EXPECT_EQ("x", folder.Read("target/shared/file"));
  }
}

TEST_F(UnzFileTest, AesEntriesAreDecipheredAndTheirCodesChecked) {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  std::string noise(70000, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  // Larger than what is deciphered in one piece: this one streams.
  const std::string large(size_t(33) << 20, 'z');
  const std::vector<CAesEntry> entries = {
      {"text.txt", text, ZIP_CM_DEFLATE, ZIP_EM_AES_256},
      {"noise.bin", noise, ZIP_CM_STORE, ZIP_EM_AES_256},
      {"empty", "", ZIP_CM_DEFLATE, ZIP_EM_AES_256},
      {"tiny", "x", ZIP_CM_DEFLATE, ZIP_EM_AES_256},
      {"older.txt", text.substr(0, 5000), ZIP_CM_DEFLATE, ZIP_EM_AES_128},
      {"large.txt", large, ZIP_CM_DEFLATE, ZIP_EM_AES_256},
  };
  const char* password = "Fq3-a_random_archive_password_of_43_chars";
  WriteAesArchive(folder.Native("aes.zip"), entries, password);
  CUnzFile unz;
  ASSERT_NE(0, unz.Open(folder.Path("aes.zip")));
  unz.SetPassword(K(password));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    EXPECT_NE(0, unz.TestEntry(static_cast<int64_t>(i))) << ov::test::ToUtf8(unz.GetLastErrorText());
    ASSERT_EQ(0, unz.ExtractEntry(static_cast<int64_t>(i), folder.Path("target"), {}));
    EXPECT_TRUE(folder.Read("target/" + entries[i].name) == entries[i].data);
    if (entries[i].data.size() < 1000000)
      EXPECT_TRUE(ReadThroughLibzip(folder.Native("aes.zip"), i, password) == entries[i].data);
  }
  // Several threads at once, as a restore reads.
  EmptyTarget();
  std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
  ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(0, requests[i].Result) << ov::test::ToUtf8(requests[i].ErrorText);
    EXPECT_TRUE(folder.Read("target/" + entries[i].name) == entries[i].data) << entries[i].name;
  }

  // A wrong password, and damage anywhere in an entry's stored bytes, fail
  // the entry and leave no file.
  CUnzFile wrong;
  ASSERT_NE(0, wrong.Open(folder.Path("aes.zip")));
  wrong.SetPassword(_T("not the password"));
  EXPECT_EQ(0, wrong.TestEntry(0));
  EXPECT_NE(std::string::npos, ov::test::ToUtf8(wrong.GetLastErrorText()).find("assword"));
  const std::string good = folder.Read("aes.zip");
  const size_t local = good.find("PK\3\4");
  ASSERT_EQ(0u, local);
  auto read16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(good[at]) | (static_cast<unsigned char>(good[at + 1]) << 8));
  };
  const size_t data = local + 30 + read16(local + 26) + read16(local + 28);
  const size_t stored = read16(local + 18) | (read16(local + 20) << 16);
  const struct {
    const char* damage;
    size_t at;
    const char* reason;  // part of the error text
  } rows[] = {
      {"the salt", data + 3, ""},
      {"the enciphered data", data + 18 + 100, "authentication code"},
      {"the authentication code", data + stored - 5, "authentication code"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.damage);
    std::string bytes = good;
    bytes[row.at] ^= 0x21;
    folder.Write("bad.zip", bytes);
    EmptyTarget();
    CUnzFile bad;
    ASSERT_NE(0, bad.Open(folder.Path("bad.zip"), false));
    bad.SetPassword(K(password));
    EXPECT_EQ(0, bad.TestEntry(0));
    EXPECT_NE(0, bad.ExtractEntry(0, folder.Path("target"), {}));
    EXPECT_FALSE(bad.GetLastErrorText().IsEmpty());
    EXPECT_NE(std::string::npos, ov::test::ToUtf8(bad.GetLastErrorText()).find(row.reason));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Native("target"))) << "no half-written file";
  }
}

namespace {

// 90 AES entries in three folders, of both key sizes, deflated and
// stored, each with a mode and a time of its own: what a restore of an
// enciphered set reads, whose keys are derived ahead.
struct CKeyedArchive {
  static constexpr const char* kPassword = "Fq3-a_random_archive_password_of_43_chars";
  std::vector<CAesEntry> entries;
  std::vector<mode_t> modes;
  std::vector<time_t> times;

  explicit CKeyedArchive(const std::string& path) {
    for (int i = 0; i < 90; ++i) {
      std::string data;
      for (int line = 0; line < (i * 37) % 400; ++line) data += "file " + std::to_string(i) + " line " + std::to_string(line) + "\n";
      entries.push_back({"d" + std::to_string(i % 3) + "/f" + std::to_string(i), data,
                         i % 5 == 4 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, static_cast<zip_uint16_t>(i % 7 == 3 ? ZIP_EM_AES_128 : ZIP_EM_AES_256)});
      modes.push_back(i % 2 ? 0640 : 0755);
      times.push_back(1500000000 + i * 86402);  // DOS times count in two seconds
    }
    WriteAesArchive(path, entries, kPassword);
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), 0, &error);
    for (size_t i = 0; zip && i < entries.size(); ++i) {
      zip_file_set_external_attributes(zip, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | modes[i]) << 16);
      zip_file_set_mtime(zip, i, times[i], 0);
    }
    if (zip) zip_close(zip);
  }
};

}  // namespace

// Many AES entries restored on several threads while their keys are
// derived ahead: every file comes back byte for byte with its mode and
// time, whatever order the entries are asked for in and whatever order
// their keys were queued in (a key given to the wrong entry would fail its
// password check or its code), and on the lanes or without them.
TEST_F(UnzFileTest, KeysDerivedAheadRestoreEveryEntryInAnyOrder) {
  CKeyedArchive archive(folder.Native("keyed.zip"));
  const struct {
    const char* order;
    bool queueBackwards;  // the keys queued before, the other way round
    bool lanes;
  } rows[] = {
      {"forwards", false, true},
      {"backwards", true, true},
      {"shuffled", true, true},
      {"shuffled", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.order) + (row.queueBackwards ? ", queued backwards" : "") + (row.lanes ? "" : ", no lanes"));
    AllowPbkdf2Lanes(row.lanes);
    EmptyTarget();
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("keyed.zip"), false));
    unz.SetPassword(K(CKeyedArchive::kPassword));
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    if (std::string(row.order) == "backwards") std::reverse(requests.begin(), requests.end());
    if (std::string(row.order) == "shuffled")
      for (size_t i = 0; i < requests.size(); ++i) std::swap(requests[i], requests[(i * 7919) % requests.size()]);
    if (row.queueBackwards)
      for (size_t i = requests.size(); i-- > 0;) unz.DeriveKeysAhead(requests[i].Index);
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
    for (const CUnzFile::CExtractRequest& request : requests) {
      const size_t i = static_cast<size_t>(request.Index);
      SCOPED_TRACE(archive.entries[i].name);
      ASSERT_EQ(0, request.Result) << ov::test::ToUtf8(request.ErrorText);
      EXPECT_TRUE(archive.entries[i].data == folder.Read("target/" + archive.entries[i].name));
      const struct stat status = StatOf(folder.Native("target/" + archive.entries[i].name));
      EXPECT_EQ(archive.modes[i], status.st_mode & 07777);
      EXPECT_EQ(archive.times[i], status.st_mtime);
    }
  }
  AllowPbkdf2Lanes(true);
}

// A wrong password and a damaged entry fail with the text the entry gives
// when restored alone, and leave no file, while the keys of the other
// entries are derived ahead; a stop after some entries leaves the rest
// unwritten (Result -1) and no temporary file behind.
TEST_F(UnzFileTest, KeysDerivedAheadFailAndStopAsOneEntryAlone) {
  CKeyedArchive archive(folder.Native("keyed.zip"));
  const std::string good = folder.Read("keyed.zip");
  // The salt of entry 40, and a byte of its enciphered data.
  std::string saltDamaged = good, dataDamaged = good;
  const std::string name = archive.entries[40].name;
  size_t local = std::string::npos;
  for (size_t at = good.find("PK\3\4"); at != std::string::npos; at = good.find("PK\3\4", at + 4))
    if (good.compare(at + 30, name.size(), name) == 0) local = at;
  ASSERT_NE(std::string::npos, local);
  auto read16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(good[at]) | (static_cast<unsigned char>(good[at + 1]) << 8));
  };
  const size_t data = local + 30 + read16(local + 26) + read16(local + 28);
  saltDamaged[data + 2] ^= 0x40;
  dataDamaged[data + 18 + 20] ^= 0x40;
  const struct {
    const char* what;
    const std::string* bytes;
    const char* password;
    bool allFail;
  } rows[] = {
      {"a wrong password", &good, "not the password", true},
      {"a damaged salt", &saltDamaged, CKeyedArchive::kPassword, false},
      {"damaged data", &dataDamaged, CKeyedArchive::kPassword, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    folder.Write("bad.zip", *row.bytes);
    // The text of the entry restored alone, without keys derived ahead.
    EmptyTarget();
    CUnzFile alone;
    ASSERT_NE(0, alone.Open(folder.Path("bad.zip"), false));
    alone.SetPassword(K(row.password));
    ASSERT_NE(0, alone.ExtractEntry(40, folder.Path("target"), {}));
    const KString expected = alone.GetLastErrorText();
    EXPECT_FALSE(folder.Exists("target/" + name));

    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("bad.zip"), false));
    unz.SetPassword(K(row.password));
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    ASSERT_EQ(requests.size(), unz.ExtractEntries(requests, folder.Path("target"), {}, {}, 4));
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(archive.entries[i].name);
      const bool fails = row.allFail || i == 40;
      if (fails) {
        EXPECT_NE(0, requests[i].Result);
        EXPECT_FALSE(folder.Exists("target/" + archive.entries[i].name));
      } else {
        EXPECT_EQ(0, requests[i].Result) << ov::test::ToUtf8(requests[i].ErrorText);
        EXPECT_TRUE(archive.entries[i].data == folder.Read("target/" + archive.entries[i].name));
      }
    }
    EXPECT_TRUE(requests[40].ErrorText == expected)
        << ov::test::ToUtf8(requests[40].ErrorText) << " / " << ov::test::ToUtf8(expected);
  }

  // Stopped after 30 entries, with the keys of all queued.
  EmptyTarget();
  {
    CUnzFile unz;
    ASSERT_NE(0, unz.Open(folder.Path("keyed.zip"), false));
    unz.SetPassword(K(CKeyedArchive::kPassword));
    std::vector<CUnzFile::CExtractRequest> requests = AllEntries(unz);
    const size_t done = unz.ExtractEntries(requests, folder.Path("target"), {}, [](size_t count) { return count < 30; }, 4);
    EXPECT_GE(done, 30u);
    EXPECT_LT(done, requests.size());
    size_t written = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      SCOPED_TRACE(archive.entries[i].name);
      if (requests[i].Result == 0) {
        ++written;
        EXPECT_TRUE(archive.entries[i].data == folder.Read("target/" + archive.entries[i].name));
      } else {
        EXPECT_EQ(-1, requests[i].Result);
        EXPECT_FALSE(folder.Exists("target/" + archive.entries[i].name));
      }
    }
    EXPECT_EQ(done, written);
  }
  for (auto& file : std::filesystem::recursive_directory_iterator(folder.Native("target")))
    EXPECT_EQ(std::string::npos, file.path().filename().string().find(".ovrestore")) << file.path();
}
