// Big inputs through a real run of a set (ctest label "bigfiles", the
// release build only): a sparse file of 5 GiB, and a tree of a million tiny
// files. Each goes through a full backup to a storage folder; its archive
// passes `unzip -t` and `7z t`, its records are the ZIP64 ones the format
// asks for (an entry over 4 GiB: the ZIP64 extra field in its local and
// central headers; over 65,535 entries: the ZIP64 end record and its
// locator), and a restore gives back every byte (`cmp` for the big file).
//
// Each case says the disk it needs and skips with the reason where it is
// not there (outside CI). An archive whose offsets pass 4 GiB needs
// incompressible data of that size: the benchmarks make it, not this test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive/ZipFileInfo.h"
#include "engine/core/BackupExecutor.h"
#include "engine/sync/tests/faults/FaultsTestSupport.h"
#include "testing/RequiredInCI.h"
#include "testing/StorageTestSupport.h"
#include "testing/ZipRecords.h"

namespace fs = std::filesystem;
using faultstest::Quoted;

namespace {

constexpr uint64_t GiB = 1ull << 30;
using ziprecords::CZipRecords;
using ziprecords::Get64;
using ziprecords::MAX32;

// The archives a storage folder holds.
std::vector<std::string> ArchivesIn(const std::string& folder) {
  std::vector<std::string> archives;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".zip") archives.push_back(entry.path().string());
  return archives;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "<what> <seconds> s", also written at once: a slow step shows while the
// case still runs.
std::string Took(const std::string& what, std::chrono::steady_clock::time_point start) {
  char text[64];
  snprintf(text, sizeof text, "%.1f", SecondsSince(start));
  std::cout << "  " << what << ": " << text << " s" << std::endl;
  return what + " " + text + " s";
}

// Calls `work` with 0..count-1, eight at a time: a million files made,
// read or removed one after the other wait on the disk file by file, and
// took longer than the rest of the case.
void InParallel(int count, const std::function<void(int)>& work) {
  std::atomic<int> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; ++w)
    workers.emplace_back([&] {
      for (int i; (i = next++) < count;) work(i);
    });
  for (std::thread& worker : workers) worker.join();
}

// Removes a folder that holds files alone, and its files.
void RemoveFolderOfFiles(const std::string& folder) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  if (DIR* listing = fdopendir(dup(dir))) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    closedir(listing);
    for (const std::string& name : names) unlinkat(dir, name.c_str(), 0);
  }
  close(dir);
  rmdir(folder.c_str());
}

class BigInputsTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = scratch.Path("store/");
    // Only the big input: the support's sample files are no part of it.
    fs::remove_all(scratch.Native("src"));
    m_Expected.clear();
    fs::create_directories(scratch.Native("src"));
  }

  // Empty when the scratch folder's disk has `bytes` and `inodes` free,
  // else what is missing.
  std::string MissingDisk(uint64_t bytes, uint64_t inodes) {
    struct statvfs disk {};
    if (statvfs(scratch.Native("").c_str(), &disk) != 0) return "the scratch folder's disk cannot be measured";
    const uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    std::string missing;
    if (free < bytes)
      missing = "it needs " + std::to_string(bytes >> 20) + " MiB free on " + scratch.Native("") + ", which has " +
                std::to_string(free >> 20) + " MiB";
    if (disk.f_favail < inodes)
      missing += (missing.empty() ? "it needs " : "; and ") + std::to_string(inodes) + " free inodes, which it has " +
                 std::to_string(disk.f_favail);
    return missing;
  }

  // Restores the newest version of everything the set saved into `target`;
  // the files restored.
  int RestoreAll(const std::string& target) {
    fs::remove_all(scratch.Native(target));
    CBackedFilesList list;
    EXPECT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
    CRestoreInfo info;
    info.Target = scratch.Path(target + "/");
    for (int i = 0; i < list.GetSize(); ++i)
      if (!list.GetAt(i)->GetLastVersionInfo()->m_bDeleted) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    EXPECT_EQ(0, set.RunRestore(info, nullptr)) << Log();
    return info.RestoredFiles.GetSize();
  }

  // The set's one archive after a full backup, which `unzip -t` and `7z t` pass.
  std::string BackUpAndTestTheArchive() {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
    m_Times += Took("backup", start);
    const std::vector<std::string> archives = ArchivesIn(scratch.Native("store"));
    EXPECT_EQ(1u, archives.size());
    if (archives.size() != 1) return std::string();
    const std::string& archive = archives[0];
    auto tested = std::chrono::steady_clock::now();
    EXPECT_EQ("", faultstest::UnzipTestFailure(archive)) << "unzip -t";
    m_Times += ", " + Took("unzip -t", tested);
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) {
      ADD_FAILURE() << "7z is not installed (p7zip-full)";
    } else {
      tested = std::chrono::steady_clock::now();
      std::string said;
      const int status = faultstest::RunCommand("7z t -bd " + Quoted(archive), said);
      EXPECT_EQ(0, status) << "7z t:\n" << said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
      EXPECT_NE(std::string::npos, said.find("Everything is Ok")) << said.substr(said.size() > 4000 ? said.size() - 4000 : 0);
      m_Times += ", " + Took("7z t", tested);
    }
    return archive;
  }

  std::string m_Times;
};

}  // namespace

// A sparse file of 5 GiB with a few bytes of its own at its start, across
// the 4 GiB line and at its end: one entry that takes the ZIP64 sizes.
TEST_F(BigInputsTest, AFileOf5GiBTakesZip64SizesAndComesBackWhole) {
  const uint64_t size = 5 * GiB;
  // The restore writes the file whole (it keeps no holes); the archive of
  // zeros is a few megabytes.
  const std::string missing = MissingDisk(size + (256ull << 20), 1000);
  if (!missing.empty()) OV_SKIP_UNLESS_CI() << "a file of 5 GiB is restored: " << missing;
  const std::string source = scratch.Native("src/huge.bin");
  {
    const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(size))) << strerror(errno);
    const std::pair<uint64_t, std::string> marks[] = {
        {0, "start"}, {4 * GiB - 3, "across 4 GiB"}, {4 * GiB + 12345, "past 4 GiB"}, {size - 3, "end"}};
    for (const auto& [at, text] : marks)
      ASSERT_EQ(static_cast<ssize_t>(text.size()), pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)));
    close(fd);
  }
  const std::string archive = BackUpAndTestTheArchive();
  ASSERT_FALSE(archive.empty());

  const std::string entry = ZipMeta::MakeEntryName(ov::test::FromUtf8(source));
  const CZipRecords records = CZipRecords::Read(archive, entry);
  ASSERT_EQ("", records.Error);
  ASSERT_TRUE(records.Found) << entry << " is not in the central directory";
  // The central header: the size does not fit and is in the ZIP64 field;
  // what fits stays in its own field, and the ZIP64 field holds only what
  // does not.
  EXPECT_EQ(MAX32, records.CentralSize32);
  EXPECT_GE(records.CentralVersionNeeded, 45);
  ASSERT_GE(records.CentralZip64.size(), 8u);
  EXPECT_EQ(size, Get64(records.CentralZip64, 0));
  const size_t centralFields = 1 + (records.CentralCompressed32 == MAX32 ? 1 : 0);
  EXPECT_EQ(centralFields * 8, records.CentralZip64.size()) << "the ZIP64 field holds more than what does not fit";
  // The local header: both sizes in its ZIP64 field, both 32-bit fields at
  // their maximum.
  ASSERT_TRUE(records.LocalFound) << "no local header of the entry where the central one points";
  EXPECT_EQ(MAX32, records.LocalSize32);
  EXPECT_EQ(MAX32, records.LocalCompressed32);
  EXPECT_GE(records.LocalVersionNeeded, 45);
  ASSERT_EQ(16u, records.LocalZip64.size()) << "the local ZIP64 field must hold both sizes";
  EXPECT_EQ(size, Get64(records.LocalZip64, 0));
  const uint64_t compressed = records.CentralCompressed32 == MAX32 ? Get64(records.CentralZip64, 8) : records.CentralCompressed32;
  EXPECT_EQ(compressed, Get64(records.LocalZip64, 8));

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(1, RestoreAll("restored"));
  const std::string restored = scratch.Native("restored") + source;
  std::string said;
  EXPECT_EQ(0, faultstest::RunCommand("cmp " + Quoted(source) + " " + Quoted(restored), said)) << said;
  m_Times += ", " + Took("restore and cmp", start);
  std::cout << "5 GiB file: " << fs::file_size(archive) << " bytes of archive; " << m_Times << "\n";
}

// A million files of a few bytes, a thousand to a folder: an archive of
// more entries than the end record counts, which the ZIP64 end record and
// its locator count instead.
TEST_F(BigInputsTest, AMillionFilesTakeTheZip64EndRecordAndComeBackWhole) {
  constexpr int FOLDERS = 1000, PER_FOLDER = 1000, FILES = FOLDERS * PER_FOLDER;
  struct statvfs disk {};
  ASSERT_EQ(0, statvfs(scratch.Native("").c_str(), &disk));
  // Two copies (the source and the restore), a block each, and an archive
  // of about 200 bytes an entry.
  const uint64_t block = std::max<uint64_t>(disk.f_bsize, 4096);
  const std::string missing = MissingDisk(2 * FILES * block + FILES * 256ull, 2ull * (FILES + FOLDERS) + 1000);
  if (!missing.empty()) OV_SKIP_UNLESS_CI() << "two copies of a million files: " << missing;

  auto contents = [](int folder, int file) { return std::to_string(folder) + "/" + std::to_string(file) + "\n"; };
  auto start = std::chrono::steady_clock::now();
  const std::string root = scratch.Native("src/million");
  std::atomic<int> failed{0};
  InParallel(FOLDERS, [&](int f) {
    const std::string folder = root + "/d" + std::to_string(f);
    std::error_code error;
    fs::create_directories(folder, error);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; dir >= 0 && i < PER_FOLDER; ++i) {
      const std::string text = contents(f, i);
      const int fd = openat(dir, ("f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ++failed;
      if (fd >= 0) close(fd);
    }
    if (dir < 0) ++failed;
    else close(dir);
  });
  ASSERT_EQ(0, failed.load()) << "the source tree could not be made";
  m_Times = Took("made", start) + ", ";

  const std::string archive = BackUpAndTestTheArchive();
  ASSERT_FALSE(archive.empty());
  // Nothing reads the source again: it is removed while the restore runs.
  // Removing a million files written back to the disk took longer than all
  // the other steps together (on a disk that trims each freed block as it
  // is freed: eleven of seventeen minutes on two cores); beside the
  // restore it is done before the restore is.
  std::jthread sourceRemoval(
      [&] { InParallel(FOLDERS, [&](int f) { RemoveFolderOfFiles(root + "/d" + std::to_string(f)); }); });
  const std::string last = ZipMeta::MakeEntryName(ov::test::FromUtf8(root + "/d999/f999"));
  const CZipRecords records = CZipRecords::Read(archive, last);
  ASSERT_EQ("", records.Error);
  // The end record says "see the ZIP64 one"; the locator points at it and
  // it counts every entry (the files, and whatever folders the set stores).
  EXPECT_EQ(0xFFFFu, records.EndCount);
  ASSERT_TRUE(records.HasLocator) << "no ZIP64 end of central directory locator";
  ASSERT_TRUE(records.HasEnd64) << "the locator does not point at a ZIP64 end record";
  EXPECT_GE(records.End64VersionNeeded, 45);
  EXPECT_GE(records.End64Count, static_cast<uint64_t>(FILES));
  EXPECT_EQ(records.End64Count, records.CentralHeaders) << "the directory does not hold as many headers as counted";
  EXPECT_TRUE(records.Found) << last << " is not in the central directory";
  // What fits in the end record is in it.
  if (records.End64DirectorySize < MAX32) EXPECT_EQ(records.End64DirectorySize, records.EndDirectorySize);
  if (records.End64DirectoryOffset < MAX32) EXPECT_EQ(records.End64DirectoryOffset, records.EndDirectoryOffset);

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(FILES, RestoreAll("restored"));
  m_Times += ", " + Took("restore", start);
  start = std::chrono::steady_clock::now();
  std::atomic<int> wrong{0};
  std::atomic<int> first{-1};
  const std::string back = scratch.Native("restored") + root;
  // Each restored folder is removed once its files were compared, most of
  // them before they were written back to the disk.
  InParallel(FOLDERS, [&](int f) {
    char buffer[64];
    const std::string folder = back + "/d" + std::to_string(f);
    for (int i = 0; i < PER_FOLDER; ++i) {
      const std::string path = folder + "/f" + std::to_string(i);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const ssize_t got = fd < 0 ? -1 : read(fd, buffer, sizeof buffer);
      if (fd >= 0) close(fd);
      if (got < 0 || std::string(buffer, static_cast<size_t>(got)) != contents(f, i)) {
        int none = -1;
        if (!wrong++) first.compare_exchange_strong(none, f * PER_FOLDER + i);
      }
    }
    RemoveFolderOfFiles(folder);
  });
  EXPECT_EQ(0, wrong.load()) << "files not restored as they were, the first d" << first / PER_FOLDER << "/f"
                             << first % PER_FOLDER;
  m_Times += ", " + Took("compare and removal of the restored files", start);
  start = std::chrono::steady_clock::now();
  sourceRemoval.join();
  m_Times += ", " + Took("rest of the source's removal", start);
  std::cout << "1,000,000 files: " << records.End64Count << " entries, " << fs::file_size(archive) << " bytes of archive; "
            << m_Times << "\n";
}
