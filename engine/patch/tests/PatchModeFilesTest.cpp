#include "engine/patch/PatchModeFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/FilePatch.h"
#include "engine/archive/ArchiveChecksum.h"
#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFile.h"
#include "engine/archive/ZipFileInfo.h"
#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessObject.h"
#include "engine/base/QuickStringSearcher.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/core/ArchiveLocator.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "engine/patch/PatchChain.h"
#include "platform/win32/FileHandle.h"
#include "testing/TestHome.h"
#include "testing/ZipTestSupport.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t START = 2000000000;

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

class PatchModeFilesTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    fs::create_directories(scratch.Native("src"));
    set.m_strName = _T("patched");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    set.m_IncludeList.Add(TRUE, scratch.Path("src/"), _T(""), _T(""));
    set.m_nPatchMode = 1;
    set.m_nPatchThresholdKB = 16;
  }
  // Writes a source file with a modification time of its own, so that a
  // run sees every change whatever its size.
  void Put(const std::string& name, const std::string& bytes, int64_t time, long nanoseconds = 0) {
    scratch.Write("src/" + name, bytes);
    const struct timespec times[2] = {{time, nanoseconds}, {time, nanoseconds}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, scratch.Native("src/" + name).c_str(), times, 0));
  }
  int Run(int type, int64_t time) {
    CBackupExecutor run(set, 1);
    return run.Run(type, time);
  }
  // The record of a source file in the catalog of the backup at `time`.
  const CBackupCatalog::CRecord* Record(int64_t time, const std::string& name) {
    CBackedFilesList list;
    EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    for (int i = 0; i < list.GetBackupCount(); ++i) {
      if (list.GetBackup(i).BackupTime != time) continue;
      EXPECT_TRUE(catalog.Load(list.GetBackup(i).CatalogPath));
      // The catalog gives its records as a copy: the one returned is kept here.
      records = catalog.GetRecords();
      for (const CBackupCatalog::CRecord& record : records)
        if (record.Path == scratch.Native("src/" + name)) return &record;
    }
    return nullptr;
  }
  // Restores the versions of `names` at `point` below `target`: the
  // restore's result.
  int Restore(int64_t point, const std::string& target, const std::vector<std::string>& names) {
    CBackedFilesList list;
    EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path(target + "/");
    info.RestorePoint = point;
    for (const std::string& name : names) {
      const CBackedUpFileInfo* file = list.Find(scratch.Path("src/" + name));
      EXPECT_NE(nullptr, file) << name;
      if (file) info.AddLatestVersionToRestoreList(file, nullptr);
    }
    return set.RunRestore(info, nullptr);
  }
  std::string Restored(const std::string& target, const std::string& name) {
    return scratch.Read(target + scratch.Native("src/" + name));
  }
  std::string Log() {
    std::ifstream in(NativeText(set.GetLogFileName()));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Archives(const std::string& store = "store") {
    std::vector<std::string> found;
    for (auto& entry : fs::recursive_directory_iterator(scratch.Native(store)))
      if (entry.path().extension() == ".zip") found.push_back(entry.path().string());
    std::sort(found.begin(), found.end());
    return found;
  }

  // Flips a byte in the middle of the stored data of big.bin's entry (its
  // patch entry with `patch`) in the store's archive number `archive`
  // (oldest first).
  void FlipInEntry(const std::string& store, size_t archive, bool patch) {
    const std::string path = Archives(store)[archive];
    const std::string name =
        ZipMeta::MakeEntryName(scratch.Path("src/big.bin")) + (patch ? CFilePatch::PATCH_ENTRY_SUFFIX : "");
    std::string bytes;
    {
      std::ifstream in(path, std::ios::binary);
      bytes.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    auto u16 = [&](size_t at) { return static_cast<size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 1)) {
      if (u16(at + 26) != name.size() || bytes.compare(at + 30, name.size(), name) != 0) continue;
      const size_t data = at + 30 + name.size() + u16(at + 28);
      ASSERT_GT(u32(at + 18), 8u);
      bytes[data + u32(at + 18) / 2] ^= 0x5A;
      std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      return;
    }
    FAIL() << "no entry " << name;
  }

  ov::test::TempFolder scratch;
  CDirInfo set;
  CBackupCatalog catalog;
  std::vector<CBackupCatalog::CRecord> records;
  std::string store = "store";
};

}  // namespace

// A regular run stores a changed file above the threshold as its
// differences to the version before, when those are smaller; every version
// of the chain comes back whole from a restore at its point.
TEST_F(PatchModeFilesTest, ChangedLargeFilesAreStoredAsTheirDifferencesAndEachVersionRestores) {
  const size_t threshold = 16 * 1024;
  std::map<std::string, std::string> now = {
      {"big.bin", Noise(200000, 1)},
      {"edge.bin", Noise(threshold, 2)},          // not larger than the threshold
      {"above.bin", Noise(threshold + 1, 3)},     // one byte larger
      {"small.txt", "a few words"},
  };
  for (const auto& [name, bytes] : now) Put(name, bytes, START - 1000);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  for (const auto& [name, bytes] : now) {
    ASSERT_NE(nullptr, Record(START, name)) << name;
    EXPECT_EQ(0u, Record(START, name)->Flags & CBackupCatalog::FLAG_PATCH) << "a full run stores " << name << " whole";
  }

  struct CStep {
    const char* what;
    std::string (*change)(const std::string&);
    bool patch;  // stored as a patch
  };
  const CStep steps[] = {
      {"changed in the middle",
       [](const std::string& b) { return b.substr(0, 90000) + std::string(500, 'x') + b.substr(90500); }, true},
      {"appended", [](const std::string& b) { return b + Noise(3000, 7); }, true},
      {"shrunk", [](const std::string& b) { return b.substr(0, 150000); }, true},
      {"changed throughout", [](const std::string& b) { return Noise(b.size(), 9); }, false},
      {"changed at its start", [](const std::string& b) { return "new start" + b.substr(9); }, true},
  };
  std::map<int64_t, std::map<std::string, std::string>> versions = {{START, now}};
  int64_t time = START;
  for (const CStep& step : steps) {
    SCOPED_TRACE(step.what);
    time += 100;
    now["big.bin"] = step.change(now["big.bin"]);
    Put("big.bin", now["big.bin"], time - 50);
    if (time == START + 100) {
      // The threshold's edges, and a small file: changed in one byte each.
      for (const char* name : {"edge.bin", "above.bin", "small.txt"}) {
        now[name][5] ^= 0x55;
        Put(name, now[name], time - 50);
      }
    }
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, time)) << Log();
    const CBackupCatalog::CRecord* big = Record(time, "big.bin");
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(step.patch, (big->Flags & CBackupCatalog::FLAG_PATCH) != 0);
    EXPECT_EQ(now["big.bin"].size(), big->Size);
    if (time == START + 100) {
      EXPECT_EQ(0u, Record(time, "edge.bin")->Flags & CBackupCatalog::FLAG_PATCH);
      EXPECT_NE(0u, Record(time, "above.bin")->Flags & CBackupCatalog::FLAG_PATCH);
      EXPECT_EQ(0u, Record(time, "small.txt")->Flags & CBackupCatalog::FLAG_PATCH);
    } else {
      EXPECT_EQ(nullptr, Record(time, "edge.bin")) << "an unchanged file is not stored";
    }
    versions[time] = now;
  }
  // The patch is an entry of its own name, beside the file's: the archive
  // stays one any unzip tool reads (and which writes the delta aside).
  const std::string patchEntry = ZipMeta::MakeEntryName(scratch.Path("src/big.bin")) + CFilePatch::PATCH_ENTRY_SUFFIX;
  CUnzFile unz;
  ASSERT_TRUE(unz.Open(FromNativeText(Archives()[1])));
  EXPECT_EQ(0, unz.LocateFile(FromNativeText(patchEntry), 1));
  CZipEntryInfo entry;
  ASSERT_TRUE(unz.GetCurrentFileInfo(entry));
  EXPECT_LT(entry.Size, 2000u) << "500 bytes changed in 200000";
  unz.Close();
  if (HaveUnzip()) EXPECT_EQ(0, Shell("unzip -tq '" + Archives()[1] + "' >/dev/null"));

  // Listed as versions like any other: one per backup that stored it, each
  // with the size of the file it makes.
  {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedUpFileInfo* file = list.Find(scratch.Path("src/big.bin"));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(static_cast<int>(versions.size()), file->GetVersionCount());
    auto expected = versions.begin();
    for (const CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version && expected != versions.end();
         version = version->GetNext(), ++expected) {
      EXPECT_EQ(expected->first, version->m_nBackupTime);
      EXPECT_EQ(static_cast<int64_t>(expected->second["big.bin"].size()), version->m_nSize);
    }
  }
  // The archive test follows every patched file's chain.
  {
    CArchiveFileTester tester(&set, &set);
    CArchiveLocator locator(set);
    EXPECT_EQ(0, tester.DoRestorePoint(set, locator));
  }
  // Each version, at its point.
  for (const auto& [point, files] : versions) {
    SCOPED_TRACE(point);
    const std::string target = "out-" + std::to_string(point);
    ASSERT_EQ(0, Restore(point, target, {"big.bin", "edge.bin", "above.bin", "small.txt"})) << Log();
    for (const auto& [name, bytes] : files) EXPECT_TRUE(Restored(target, name) == bytes) << name;
    struct stat state {};
    ASSERT_EQ(0, stat((scratch.Native(target) + scratch.Native("src/big.bin")).c_str(), &state));
  }
  // Made again in a private folder that is gone afterwards.
  EXPECT_TRUE(!fs::exists(HomeFolder().Native()) || fs::is_empty(HomeFolder().Native()) ||
              [&] {
                for (auto& e : fs::recursive_directory_iterator(HomeFolder().Native()))
                  if (e.path().filename().string().find("rebuilt") != std::string::npos) return false;
                return true;
              }());
}

// A full run stores the files whole again and so starts new chains; the
// next regular run's patch is made against the full run's version.
TEST_F(PatchModeFilesTest, AFullRunStartsNewChains) {
  std::string big = Noise(100000, 4);
  Put("big.bin", big, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  big[500] ^= 1;
  Put("big.bin", big, START + 50);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100));
  EXPECT_NE(0u, Record(START + 100, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  big[600] ^= 1;
  Put("big.bin", big, START + 150);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START + 200));
  EXPECT_EQ(0u, Record(START + 200, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  big[700] ^= 1;
  Put("big.bin", big, START + 250);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 300));
  EXPECT_NE(0u, Record(START + 300, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);

  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const CBackedUpFileInfo* file = list.Find(scratch.Path("src/big.bin"));
  ASSERT_NE(nullptr, file);
  KString error;
  const std::vector<uint32_t> chain = CPatchChain::GetBackups(list, *file, *file->GetLastVersionInfo(), error);
  ASSERT_EQ(2u, chain.size());
  EXPECT_EQ(START + 200, list.GetBackup(static_cast<int>(chain[0])).BackupTime) << "the chain starts at the full run";
  ASSERT_EQ(0, Restore(0, "out", {"big.bin"}));
  EXPECT_TRUE(Restored("out", "big.bin") == big);
  // A copy of the newest archive takes the full run's along.
  CArchiveLocator locator(set);
  KStringArray needed;
  KString missing;
  ASSERT_TRUE(set.GetArchivesNeededByNewest(locator, needed, missing)) << NativeText(missing);
  ASSERT_EQ(1, needed.GetSize());
  EXPECT_EQ(Archives()[2], NativeText(needed[0]));

  // Patch mode off: whole again.
  set.m_nPatchMode = 0;
  big[800] ^= 1;
  Put("big.bin", big, START + 350);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 400));
  EXPECT_EQ(0u, Record(START + 400, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  ASSERT_TRUE(set.GetArchivesNeededByNewest(locator, needed, missing));
  EXPECT_EQ(0, needed.GetSize()) << "the newest archive holds every file whole";
}

// A chain whose patch or base is damaged, or that misses a backup, is not
// made into a wrong file: the restore fails for it and says why.
TEST_F(PatchModeFilesTest, ADamagedChainIsFoundAndNamed) {
  struct CCase {
    const char* what;
    // Damages the store after three runs (full, patch, patch).
    std::function<void()> damage;
    const char* told;  // in the log
  };
  const CCase cases[] = {
      {"a patch entry's bytes", [this] { FlipInEntry(store, 1, true); }, "cannot be read"},
      {"the base entry's bytes", [this] { FlipInEntry(store, 0, false); }, "cannot be read"},
      {"the middle backup gone",
       [this] {
         CBackedFilesList list;
         ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
         const KString catalogPath = list.GetBackup(1).CatalogPath;
         const std::string bare = fs::path(NativeText(catalogPath)).filename().string();
         for (auto& e : fs::recursive_directory_iterator(scratch.Native(store)))
           if (e.path().filename() == bare) fs::remove(e.path());
         fs::remove(NativeText(catalogPath));
       },
       "another version of the file"},
  };
  int number = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.what);
    // A set and a storage of its own for each case.
    ++number;
    store = "store-" + std::to_string(number);
    set.m_strName = FromNativeText("damaged-" + std::to_string(number));
    set.m_strStoragePath = scratch.Path(store + "/");
    const std::string out = "out-" + std::to_string(number);
    std::string big = Noise(120000, 5);
    Put("big.bin", big, START - 10);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
    for (int i = 1; i <= 2; ++i) {
      big[1000 * i] ^= 0x0F;
      Put("big.bin", big, START + 100 * i - 50);
      ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100 * i));
    }
    {
      CArchiveFileTester tester(&set, &set);
      CArchiveLocator locator(set);
      EXPECT_EQ(0, tester.DoRestorePoint(set, locator)) << "intact before the damage";
    }
    row.damage();
    {
      CArchiveFileTester tester(&set, &set);
      CArchiveLocator locator(set);
      EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.DoRestorePoint(set, locator));
      EXPECT_NE(0, tester.GetFailedArchives().GetSize());
    }
    EXPECT_EQ(1, Restore(0, out, {"big.bin"}));
    EXPECT_FALSE(fs::exists(scratch.Native(out) + scratch.Native("src/big.bin"))) << "nothing half made";
    EXPECT_NE(std::string::npos, Log().find(row.told)) << Log();
  }
}

// Retention removes sessions whole and a patch is only ever made against a
// version of its own session: whatever retention removes, every patch kept
// keeps its chain, and every kept version restores.
TEST_F(PatchModeFilesTest, RetentionKeepsEveryBackupAKeptPatchNeeds) {
  set.m_nVersionsToKeep = 3;
  std::string big = Noise(80000, 6);
  Put("big.bin", big, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  int patches = 0;
  for (int i = 1; i <= 8; ++i) {
    SCOPED_TRACE(i);
    big[997 * i] ^= 0x33;
    Put("big.bin", big, START + 100 * i - 50);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100 * i)) << Log();
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedUpFileInfo* file = list.Find(scratch.Path("src/big.bin"));
    ASSERT_NE(nullptr, file);
    for (const CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version; version = version->GetNext()) {
      if (!version->m_bPatch) continue;
      ++patches;
      KString error;
      const std::vector<uint32_t> chain = CPatchChain::GetBackups(list, *file, *version, error);
      ASSERT_FALSE(chain.empty()) << NativeText(error);
      for (const uint32_t backup : chain) {
        const CBackedFilesList::CBackupEntry& entry = list.GetBackup(static_cast<int>(backup));
        EXPECT_TRUE(fs::exists(scratch.Native("store") + "/" + NativeText(set.GetStorageSetName()) + "/" +
                               NativeText(entry.SessionFolder) + "/" + NativeText(entry.ArchiveName)));
      }
    }
    ASSERT_EQ(0, Restore(0, "out-" + std::to_string(i), {"big.bin"})) << Log();
    EXPECT_TRUE(Restored("out-" + std::to_string(i), "big.bin") == big);
  }
  EXPECT_GT(patches, 8) << "the runs made patches, and sessions were removed meanwhile";
  EXPECT_LT(Archives().size(), 9u) << "retention removed sessions";
}

// An enciphered set's entries record no CRC (their authentication code
// vouches for them): its patches are made and restored all the same, and
// the archive test follows their chains.
TEST_F(PatchModeFilesTest, AnEncipheredSetStoresAndRestoresPatches) {
  set.m_strKeyName = _T("default");
  set.m_strPassword = _T("s3cret");
  std::string big = Noise(90000, 8);
  Put("big.bin", big, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START)) << Log();
  std::map<int64_t, std::string> versions = {{START, big}};
  for (int i = 1; i <= 2; ++i) {
    big[2000 * i] ^= 0x77;
    Put("big.bin", big, START + 100 * i - 50);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100 * i)) << Log();
    EXPECT_NE(0u, Record(START + 100 * i, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH) << i;
    versions[START + 100 * i] = big;
  }
  {
    // As the run window tests a set.
    CArchiveFileTester tester(&set, &set);
    tester.SetPassword(set.m_strPassword);
    CArchiveLocator locator(set);
    EXPECT_EQ(0, tester.DoRestorePoint(set, locator)) << Log();
  }
  for (const auto& [point, bytes] : versions) {
    SCOPED_TRACE(point);
    const std::string target = "enciphered-" + std::to_string(point);
    ASSERT_EQ(0, Restore(point, target, {"big.bin"})) << Log();
    EXPECT_TRUE(Restored(target, "big.bin") == bytes);
  }
}

// The first change after patch mode is turned on has no signature to be
// made against: the file is stored whole, and the log has no more to say of
// it than of any file stored whole. A version made again from its chain
// gets the time it was backed up with, to the fraction of a second, as any
// other file does.
TEST_F(PatchModeFilesTest, AFirstChangeIsStoredWholeAndARebuiltVersionKeepsItsTime) {
  set.m_nPatchMode = 0;
  std::string big = Noise(100000, 10);
  Put("big.bin", big, START - 10, 123456700);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  set.m_nPatchMode = 1;
  big[700] ^= 1;
  Put("big.bin", big, START + 50, 200000000);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100));
  EXPECT_EQ(0u, Record(START + 100, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  const std::string log = Log().substr(Log().rfind("BEGIN"));
  EXPECT_EQ(std::string::npos, log.find("Patch mode")) << log;

  big[900] ^= 1;
  Put("big.bin", big, START + 150, 315700000);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 200));
  ASSERT_NE(0u, Record(START + 200, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH) << "the next change is a patch";
  ASSERT_EQ(0, Restore(0, "out", {"big.bin"})) << Log();
  EXPECT_TRUE(Restored("out", "big.bin") == big);
  struct stat state {};
  ASSERT_EQ(0, stat((scratch.Native("out") + scratch.Native("src/big.bin")).c_str(), &state));
  EXPECT_EQ(START + 150, state.st_mtim.tv_sec);
  EXPECT_EQ(315700000, state.st_mtim.tv_nsec);
}

// Deleting a file from the archives deletes its data, patches included.
TEST_F(PatchModeFilesTest, DeletingAPatchedFileDeletesItsPatchEntries) {
  std::string big = Noise(100000, 11);
  Put("big.bin", big, START - 10);
  Put("other.txt", "stays", START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  for (int i = 1; i <= 2; ++i) {
    big[1000 * i] ^= 1;
    Put("big.bin", big, START + 100 * i - 50);
    Put("other.txt", "stays " + std::to_string(i), START + 100 * i - 50);
    ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100 * i));
    ASSERT_NE(0u, Record(START + 100 * i, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  }
  CQuickStringSearcher names(0);
  names.Add(scratch.Path("src/big.bin"));
  ASSERT_TRUE(set.DeleteFilesFromZIP(names)) << Log();
  const std::string entry = ZipMeta::MakeEntryName(scratch.Path("src/big.bin"));
  const std::vector<std::string> archives = Archives();
  ASSERT_EQ(3u, archives.size());
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    CUnzFile unz;
    ASSERT_TRUE(unz.Open(FromNativeText(archive)));
    EXPECT_NE(0, unz.LocateFile(FromNativeText(entry), 1));
    EXPECT_NE(0, unz.LocateFile(FromNativeText(entry + CFilePatch::PATCH_ENTRY_SUFFIX), 1));
    EXPECT_EQ(0, unz.LocateFile(FromNativeText(ZipMeta::MakeEntryName(scratch.Path("src/other.txt"))), 1));
  }
  CArchiveFileTester tester(&set, &set);
  CArchiveLocator locator(set);
  EXPECT_EQ(0, tester.DoRestorePoint(set, locator)) << Log();
}

// A chain is what runs make: a whole version and one patch for each later
// backup of its session. A catalog that names a patch many times, or a
// patch after a whole version of another session, breaks the chain before
// anything is applied.
TEST_F(PatchModeFilesTest, AChainStaysInsideTheBackupsOfItsSession) {
  // Rewrites the records of big.bin in the catalog of the backup at `time`.
  const auto rewrite = [this](int64_t time, const std::function<void(std::vector<CBackupCatalog::CRecord>&)>& change) {
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    for (int i = 0; i < list.GetBackupCount(); ++i) {
      if (list.GetBackup(i).BackupTime != time) continue;
      CBackupCatalog edited;
      ASSERT_TRUE(edited.Load(list.GetBackup(i).CatalogPath));
      std::vector<CBackupCatalog::CRecord> all = edited.GetRecords();
      change(all);
      edited.Clear();
      for (const CBackupCatalog::CRecord& record : all) edited.Add(record);
      const std::string local = NativeText(list.GetBackup(i).CatalogPath);
      ASSERT_TRUE(edited.Save(FromNativeText(local)));
      // The storage's copy too: the local one is taken again from it.
      for (auto& e : fs::recursive_directory_iterator(NativeText(set.m_strStoragePath)))
        if (e.path().filename() == fs::path(local).filename())
          fs::copy_file(local, e.path(), fs::copy_options::overwrite_existing);
      return;
    }
    FAIL() << "no backup at " << time;
  };
  const std::string path = scratch.Native("src/big.bin");
  struct CCase {
    const char* what;
    std::vector<int> runs;  // the run types, one backup each 100 seconds
    std::function<void()> damage;
  };
  const CCase cases[] = {
      {"a patch named 50 times",
       {CReserveSet::BACKUP_FULL, CReserveSet::BACKUP_REGULAR},
       [&] {
         rewrite(START + 100, [&](std::vector<CBackupCatalog::CRecord>& all) {
           const std::vector<CBackupCatalog::CRecord> read = all;
           for (const CBackupCatalog::CRecord& record : read)
             if (record.Path == path) all.insert(all.end(), 49, record);
         });
       }},
      {"a patch after the whole version of another session",
       {CReserveSet::BACKUP_FULL, CReserveSet::BACKUP_FULL, CReserveSet::BACKUP_REGULAR},
       [&] {
         rewrite(START + 100, [&](std::vector<CBackupCatalog::CRecord>& all) {
           std::erase_if(all, [&](const CBackupCatalog::CRecord& record) { return record.Path == path; });
         });
       }},
  };
  int number = 0;
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.what);
    ++number;
    set.m_strName = FromNativeText("bounded-" + std::to_string(number));
    set.m_strStoragePath = scratch.Path("store-" + std::to_string(number) + "/");
    std::string big = Noise(100000, 12);
    for (size_t i = 0; i < row.runs.size(); ++i) {
      big[1000 + i] ^= 1;
      Put("big.bin", big, START + 100 * static_cast<int64_t>(i) - 50);
      ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(row.runs[i], START + 100 * static_cast<int64_t>(i))) << Log();
    }
    ASSERT_NE(0u, Record(START + 100 * static_cast<int64_t>(row.runs.size() - 1), "big.bin")->Flags &
                      CBackupCatalog::FLAG_PATCH);
    row.damage();
    CBackedFilesList list;
    ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    const CBackedUpFileInfo* file = list.Find(scratch.Path("src/big.bin"));
    ASSERT_NE(nullptr, file);
    KString error;
    EXPECT_TRUE(CPatchChain::GetBackups(list, *file, *file->GetLastVersionInfo(), error).empty());
    EXPECT_FALSE(error.IsEmpty());
    const std::string out = "bounded-out-" + std::to_string(number);
    EXPECT_EQ(1, Restore(0, out, {"big.bin"}));
    EXPECT_NE(std::string::npos, Log().find("no whole version")) << Log();
    EXPECT_FALSE(fs::exists(scratch.Native(out) + path));
  }
}

// The archive test makes every patched version it checks (into nothing):
// a patch whose entry reads back intact but which does not make the
// version backed up fails the test, not a restore later.
TEST_F(PatchModeFilesTest, TheArchiveTestAppliesEachChain) {
  std::string big = Noise(100000, 13);
  Put("big.bin", big, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  big.replace(40000, 300, std::string(300, 'q'));
  Put("big.bin", big, START + 50);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100));
  ASSERT_NE(0u, Record(START + 100, "big.bin")->Flags & CBackupCatalog::FLAG_PATCH);

  // The patch entry written again with one byte of its literal data
  // changed: a sound entry of a patch that makes other bytes.
  const std::string archive = Archives()[1];
  const KString entry = CPatchModeFiles::GetPatchEntryName(scratch.Path("src/big.bin"));
  {
    CUnzFile unz;
    ASSERT_TRUE(unz.Open(FromNativeText(archive)));
    ASSERT_EQ(0, unz.LocateFile(FromNativeText(ZipMeta::MakeEntryName(entry)), 1));
    ASSERT_TRUE(unz.SaveCurrentFileOnDisk(scratch.Path("patch"), nullptr, 0));
  }
  std::string patch = scratch.Read("patch");
  const size_t literal = patch.find(std::string(300, 'q'));
  ASSERT_NE(std::string::npos, literal);
  patch[literal + 150] = 'r';
  scratch.Write("patch", patch);
  {
    CZipFile zip;
    ASSERT_TRUE(zip.Open(FromNativeText(archive), 1));
    ASSERT_TRUE(zip.DeleteEntry(FromNativeText(ZipMeta::MakeEntryName(entry))));
    ASSERT_TRUE(zip.AddFile(scratch.Path("patch"), entry));
    ASSERT_TRUE(zip.Close()) << NativeText(zip.GetLastErrorText());
    ASSERT_TRUE(CArchiveChecksum::Refresh(FromNativeText(archive), nullptr));
  }
  CArchiveFileTester tester(&set, &set);
  CArchiveLocator locator(set);
  set.OpenLog(_T("Archive test"));
  EXPECT_EQ(ARCHIVE_TEST_DAMAGED, tester.DoRestorePoint(set, locator));
  set.CloseLog();
  EXPECT_NE(std::string::npos, Log().find("is not the version backed up")) << Log();
}

// Patch mode takes a file of this computer larger than the threshold
// (kilobytes) the set gives it, and nothing while the set has it off.
TEST(PatchModeFilesTakesTest, TakesOnlyFilesLargerThanTheThresholdWhileOn) {
  struct CRow {
    const char* what;
    bool on;
    int thresholdKB;
    const TCHAR* name;
    mode_t mode;
    uint64_t size;
    bool takes;
  };
  const CRow rows[] = {
      {"off", false, 16, _T("/src/big.bin"), S_IFREG | 0644, 1 << 20, false},
      {"at the threshold", true, 16, _T("/src/edge.bin"), S_IFREG | 0644, 16 * 1024, false},
      {"a byte above it", true, 16, _T("/src/above.bin"), S_IFREG | 0644, 16 * 1024 + 1, true},
      {"kilobytes, not bytes", true, 16, _T("/src/mid.bin"), S_IFREG | 0644, 16 * 1000 + 1, false},
      {"no threshold", true, 0, _T("/src/one.bin"), S_IFREG | 0644, 1, true},
      {"a negative threshold is none", true, -5, _T("/src/one.bin"), S_IFREG | 0644, 1, true},
      {"an empty file", true, 0, _T("/src/empty.bin"), S_IFREG | 0644, 0, false},
      {"a folder", true, 0, _T("/src/folder"), S_IFDIR | 0755, 4096, false},
      {"a symbolic link", true, 0, _T("/src/link"), S_IFLNK | 0777, 4096, false},
      {"a registry key", true, 0, _T("HKEY_CURRENT_USER\\Software\\Big"), S_IFREG | 0644, 1 << 20, false},
  };
  for (const CRow& row : rows) {
    SCOPED_TRACE(row.what);
    CPatchModeFiles::CSettings settings;
    settings.On = row.on;
    settings.ThresholdKB = row.thresholdKB;
    settings.CatalogFolder = _T("/nowhere/conf/set/");
    const CPatchModeFiles patchMode(settings);
    EXPECT_EQ(row.on, patchMode.IsOn());
    CFileSearcher::CFileInfo info;
    info.m_strName = row.name;
    info.m_nAttributes = S_ISDIR(row.mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    info.m_stat.st_mode = row.mode;
    info.m_stat.st_size = static_cast<off_t>(row.size);
    EXPECT_EQ(row.takes, patchMode.Takes(CFileToBackupInfo(info)));
  }
}

namespace {

// Stops the process at its first look once `folder` holds something: once
// the archive test has made its work folder there.
class CStopAtWork : public IProcessMessageController {
 public:
  explicit CStopAtWork(std::string folder) : m_strFolder(std::move(folder)) {}
  int ProcessMessage(int type, void* data) override {
    if (type != PM_CONTINUE) return CProcessObject::DefaultAnswer(type, data);
    std::error_code error;
    if (fs::is_directory(m_strFolder, error) && !fs::is_empty(m_strFolder, error)) Stopped = true;
    return Stopped ? 0 : 1;
  }
  bool Stopped = false;

 private:
  std::string m_strFolder;
};

}  // namespace

// An archive test stopped while it follows the patched files' chains
// leaves no work folder behind.
TEST_F(PatchModeFilesTest, AStoppedArchiveTestLeavesNoWorkFolder) {
  std::string one = Noise(100000, 19), two = Noise(100000, 23);
  Put("one.bin", one, START - 10);
  Put("two.bin", two, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START));
  one[500] ^= 1;
  two[500] ^= 1;
  Put("one.bin", one, START + 50);
  Put("two.bin", two, START + 50);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100));
  ASSERT_NE(0u, Record(START + 100, "one.bin")->Flags & CBackupCatalog::FLAG_PATCH);
  ASSERT_NE(0u, Record(START + 100, "two.bin")->Flags & CBackupCatalog::FLAG_PATCH);

  const std::string work = NativeText(GetFNFromSessionBackupHome(_T("patch-restores"), 1));
  CStopAtWork controller(work);
  ASSERT_TRUE(set.LockProcess(&controller));
  CArchiveFileTester tester(&set, &set);
  CArchiveLocator locator(set);
  EXPECT_EQ(ARCHIVE_TEST_CANCELED, tester.DoRestorePoint(set, locator));
  set.UnLockProcess();
  EXPECT_TRUE(controller.Stopped) << "stopped before the chains";
  EXPECT_TRUE(fs::is_empty(work));
}

// A storage that keeps only a copy of the set's files holds no backup to
// make a version again from: the set runs without patch mode there, storing
// every version whole and keeping no signatures.
TEST_F(PatchModeFilesTest, ASetKeepingACopyStoresEveryVersionWhole) {
  set.m_nStorageType = CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER;
  std::string big = Noise(100000, 17);
  Put("big.bin", big, START - 10);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_FULL, START)) << Log();
  big[500] ^= 1;
  Put("big.bin", big, START + 50);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, Run(CReserveSet::BACKUP_REGULAR, START + 100)) << Log();
  const CBackupCatalog::CRecord* record = Record(START + 100, "big.bin");
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0u, record->Flags & CBackupCatalog::FLAG_PATCH);
  EXPECT_FALSE(fs::exists(NativeText(set.GetRootCatalogFolder() + _T("signatures"))));
  ASSERT_EQ(0, Restore(0, "out", {"big.bin"})) << Log();
  EXPECT_TRUE(Restored("out", "big.bin") == big);
}
