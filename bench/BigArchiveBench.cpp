// An archive whose offsets pass 4 GiB, through a full backup of a set:
// two files of 2.1 GiB of random bytes (which do not deflate, so the
// archive is as big as they are) and a small one written after them. The
// small file's local header lies past 4 GiB: its central header must carry
// the offset in its ZIP64 field, and the central directory, which starts
// past 4 GiB too, is found through the ZIP64 end record. Times the backup,
// `unzip -t` and the restore, then compares the restored files.
//
// About 14 GB of disk (the files, the archive, the restore): it runs only
// with OV_BENCH_BIG=1, in the folder OV_BENCH_BIG_ROOT names (else the
// temporary folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/archive/ZipFileInfo.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TempFolder.h"
#include "testing/ZipRecords.h"
#include "util/CharSet.h"

namespace {

namespace fs = std::filesystem;

KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file of `size` random bytes.
bool WriteRandom(const std::string& path, uint64_t size, uint32_t seed) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::mt19937_64 random(seed);
  std::vector<uint64_t> block(1 << 17);  // 1 MiB
  bool written = true;
  for (uint64_t done = 0; written && done < size;) {
    for (uint64_t& word : block) word = random();
    const size_t part = static_cast<size_t>(std::min<uint64_t>(size - done, block.size() * sizeof(uint64_t)));
    written = write(fd, block.data(), part) == static_cast<ssize_t>(part);
    done += part;
  }
  return close(fd) == 0 && written;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// Skipped with the reason (the state's loop must still be entered once).
void Skip(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
  for (auto _ : state) {
  }
}

void BigArchiveOffsetsPast4GiB(benchmark::State& state) {
  const char* big = getenv("OV_BENCH_BIG");
  if (!big || std::string(big) != "1") return Skip(state, "set OV_BENCH_BIG=1 to run (about 14 GB of disk)");
  const char* where = getenv("OV_BENCH_BIG_ROOT");
  if (where && *where) setenv("TMPDIR", where, 1);
  ov::test::TempFolder folder;
  struct statvfs disk {};
  const uint64_t part = 2100ull << 20;
  if (statvfs(folder.Native("").c_str(), &disk) != 0 ||
      static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize < 7 * part)
    return Skip(state, "not enough free disk in " + folder.Native(""));
  setenv("OVINDO_HOME", folder.Native("home").c_str(), 1);
  fs::create_directories(folder.Native("src"));
  // A set writes its big files first: the small one comes after both.
  const std::string sources[] = {folder.Native("src/a.bin"), folder.Native("src/b.bin"), folder.Native("src/c.txt")};
  if (!WriteRandom(sources[0], part, 1) || !WriteRandom(sources[1], part, 2) || !WriteRandom(sources[2], 1000, 3))
    return Skip(state, "the source files could not be written");
  for (auto _ : state) {
    CDirInfo set;
    set.m_strName = _T("big");
    set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    set.m_strStoragePath = Wide(folder.Native("store/"));
    set.m_IncludeList.Add(TRUE, Wide(folder.Native("src/")), _T(""), _T(""));
    auto start = std::chrono::steady_clock::now();
    const int result = set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
    const double backup = Since(start);
    std::string archive;
    for (const auto& entry : fs::recursive_directory_iterator(folder.Native("store")))
      if (entry.path().extension() == ".zip") archive = entry.path().string();
    if (result != CBackupExecutor::RESULT_OK || archive.empty()) {
      state.SkipWithError("the backup failed");
      break;
    }
    // The last entry lies past 4 GiB; the directory starts past it.
    const ziprecords::CZipRecords records =
        ziprecords::CZipRecords::Read(archive, ZipMeta::MakeEntryName(Wide(sources[2])));
    const bool zip64 = records.Error.empty() && records.Found && records.LocalFound &&
                       records.CentralOffset32 == ziprecords::MAX32 && records.LocalOffset > (4ull << 30) &&
                       records.HasEnd64 && records.EndDirectoryOffset == ziprecords::MAX32 &&
                       records.End64DirectoryOffset > (4ull << 30) && records.End64Count == records.CentralHeaders;
    if (!zip64) {
      state.SkipWithError("the archive's offsets past 4 GiB are not in its ZIP64 records");
      break;
    }
    start = std::chrono::steady_clock::now();
    const bool tested = Shell("unzip -tqq '" + archive + "' >/dev/null 2>&1") == 0;
    const double unzip = Since(start);
    start = std::chrono::steady_clock::now();
    fs::remove_all(folder.Native("restored"));
    CBackedFilesList list;
    CRestoreInfo info;
    info.Target = Wide(folder.Native("restored/"));
    if (set.CreateListOfBackedUpFiles(list, 0))
      for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    const bool restored = set.RunRestore(info, nullptr) == 0;
    const double restore = Since(start);
    bool same = restored;
    for (const std::string& source : sources)
      same = same && Shell("cmp -s '" + source + "' '" + folder.Native("restored") + source + "'") == 0;
    if (!tested || !same) {
      state.SkipWithError(!tested ? "unzip -t fails on the archive" : "the restore differs from the source");
      break;
    }
    state.SetIterationTime(backup);
    state.counters["archive_GiB"] = static_cast<double>(fs::file_size(archive)) / (1 << 30);
    state.counters["backup_s"] = backup;
    state.counters["unzip_t_s"] = unzip;
    state.counters["restore_s"] = restore;
    state.counters["load"] = ovbench::LoadAverage();
    fs::remove_all(folder.Native("restored"));
    fs::remove_all(folder.Native("store"));
    set.DeleteCatalogFiles();
  }
  unsetenv("OVINDO_HOME");
}

}  // namespace

BENCHMARK(BigArchiveOffsetsPast4GiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
