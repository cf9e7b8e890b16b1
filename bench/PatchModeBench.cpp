// Patch mode against whole copies: a 1 GiB file (random bytes, which no
// deflate shrinks, as media and disk images are) with 1 MiB of it changed
// in one place, backed up by a regular run of a set in patch mode and of
// the same set without it. Each iteration changes the file once and runs
// both sets, the one going first in turn; the counters are the seconds of
// each run and the bytes each stored, and the seconds of restoring the
// patched version (its whole version and its patches applied in order).
// OV_BENCH_PATCH_MIB=<n> makes the file n MiB (1024 by default).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/restore/RestoreInfo.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kChange = size_t(1) << 20;

size_t FileSize() {
  const char* mib = getenv("OV_BENCH_PATCH_MIB");
  const long value = mib ? atol(mib) : 0;
  return (value > 0 ? static_cast<size_t>(value) : 1024) << 20;
}

// Random bytes from a fast generator, written in 8 MiB pieces.
void WriteNoise(const std::string& path, size_t size, uint64_t seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<uint64_t> block((size_t(8) << 20) / sizeof(uint64_t));
  uint64_t state = seed | 1;
  for (size_t done = 0; done < size;) {
    for (uint64_t& word : block) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      word = state;
    }
    const size_t piece = std::min(size - done, block.size() * sizeof(uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(piece));
    done += piece;
  }
}

uint64_t FolderBytes(const std::string& folder) {
  uint64_t bytes = 0;
  for (auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".zip") bytes += entry.file_size();
  return bytes;
}

struct PatchHost {
  ov::test::TempFolder home;
  CDirInfo patched, whole;
  size_t size = FileSize();
  int64_t time = 2000000000;

  PatchHost() {
    setenv("OVINDO_HOME", home.Native("home").c_str(), 1);
    fs::create_directories(home.Native("src"));
    WriteNoise(home.Native("src/disk.img"), size, 42);
    for (CDirInfo* set : {&patched, &whole}) {
      set->m_strName = set == &patched ? u"patched" : u"whole";
      set->m_strStoragePath = home.Path(set == &patched ? "store-patched/" : "store-whole/");
      set->m_IncludeList.Add(TRUE, home.Path("src/"), u"", u"");
      set->m_nPatchMode = set == &patched ? 1 : 0;
      set->m_nPatchThresholdKB = 1024;
      CBackupExecutor full(*set, 1);
      full.Run(CReserveSet::BACKUP_FULL, time);
    }
  }
  // 1 MiB of new bytes in one place, at another place each time.
  void Change(int iteration) {
    std::mt19937_64 random(static_cast<uint64_t>(iteration) * 7919);
    std::string bytes(kChange, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::fstream file(home.Native("src/disk.img"), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>((size / 3 + static_cast<size_t>(iteration) * 5 * kChange) % (size - kChange)));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    time += 100;
    const struct timespec times[2] = {{time - 50, 0}, {time - 50, 0}};
    utimensat(AT_FDCWD, home.Native("src/disk.img").c_str(), times, 0);
  }
  // Seconds of a regular run of `set`; `stored` gets the bytes it added.
  double Run(CDirInfo& set, const std::string& store, uint64_t& stored) {
    const uint64_t before = FolderBytes(home.Native(store));
    const auto start = std::chrono::steady_clock::now();
    CBackupExecutor regular(set, 1);
    regular.Run(CReserveSet::BACKUP_REGULAR, time);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stored = FolderBytes(home.Native(store)) - before;
    return seconds;
  }
};

void BM_PatchModeAgainstWholeCopy(benchmark::State& state) {
  PatchHost host;
  double patchSeconds = 0, wholeSeconds = 0, restoreSeconds = 0;
  uint64_t patchBytes = 0, wholeBytes = 0;
  int iteration = 0;
  for (auto _ : state) {
    host.Change(++iteration);
    uint64_t patchStored = 0, wholeStored = 0;
    double patch = 0, whole = 0;
    if (iteration % 2) {
      patch = host.Run(host.patched, "store-patched", patchStored);
      whole = host.Run(host.whole, "store-whole", wholeStored);
    } else {
      whole = host.Run(host.whole, "store-whole", wholeStored);
      patch = host.Run(host.patched, "store-patched", patchStored);
    }
    patchSeconds += patch;
    wholeSeconds += whole;
    patchBytes += patchStored;
    wholeBytes += wholeStored;
    state.SetIterationTime(patch + whole);
    // The newest version, made again from its chain.
    fs::remove_all(host.home.Native("restored"));
    CBackedFilesList list;
    host.patched.CreateListOfBackedUpFiles(list, 0);
    CRestoreInfo info;
    info.Target = host.home.Path("restored/");
    for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
    const auto start = std::chrono::steady_clock::now();
    host.patched.RunRestore(info, nullptr);
    restoreSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["patch_s"] = patchSeconds / runs;
  state.counters["whole_s"] = wholeSeconds / runs;
  state.counters["patch_MiB"] = static_cast<double>(patchBytes) / runs / (1 << 20);
  state.counters["whole_MiB"] = static_cast<double>(wholeBytes) / runs / (1 << 20);
  state.counters["restore_patched_s"] = restoreSeconds / runs;
  state.counters["file_MiB"] = static_cast<double>(host.size >> 20);
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(BM_PatchModeAgainstWholeCopy)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(3);

}  // namespace
