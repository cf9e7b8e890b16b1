// Writing a backup archive to a tape: a 1 GiB archive sent to a file-backed
// unit through the tape storage (label, header, 64 KiB records, filemark),
// beside dd copying the same file into a file with the same block size.
// The tape should run at least 0.8 times as fast as dd.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storages/media/BackupStorageTape.h"
#include "engine/devices/TapeUnitList.h"
#include "engine/storages/media/TapeVolume.h"
#include "platform/win32/FileTapeDevice.h"
#include "testing/TempFolder.h"

namespace {

constexpr uint64_t kArchiveSize = 1ull << 30;

class CTapeBenchFiles {
 public:
  CTapeBenchFiles() {
    // Bytes that do not compress (an archive's), made quickly.
    std::ofstream out(Archive(), std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uint64_t written = 0; written < kArchiveSize; written += block.size() * sizeof(uint64_t)) {
      for (uint64_t& word : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        word = state;
      }
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(uint64_t)));
    }
    setenv(CTapeUnitList::FILE_UNITS_VARIABLE, Unit().c_str(), 1);
  }
  std::string Archive() const { return m_Folder.Native("archive.zip"); }
  std::string Unit() const { return m_Folder.Native("unit.tape"); }
  std::string Copy() const { return m_Folder.Native("copy.bin"); }

 private:
  ov::test::TempFolder m_Folder;
};

CTapeBenchFiles& TapeFiles() {
  static CTapeBenchFiles files;
  return files;
}

KString TapeBenchText(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

void TapeWriteArchive(benchmark::State& state) {
  const CTapeBenchFiles& files = TapeFiles();
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  info.m_strStoragePath = TapeBenchText(files.Unit());
  for (auto _ : state) {
    state.PauseTiming();
    if (CFileTapeDevice::Create(files.Unit()) != 0) state.SkipWithError("no unit file");
    state.ResumeTiming();
    CBackupStorageTape storage(info);
    KStringArray errors;
    if (!storage.Open(errors) ||
        !storage.SendFile(TapeBenchText(files.Archive()), _T("docs/docs_01-01-2027_10-00/docs_20270101100000.zip"),
                          _T(""), errors))
      state.SkipWithError("the archive was not written");
    storage.Close();
  }
  std::filesystem::remove(files.Unit());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kArchiveSize));
}

void DdSameArchive(benchmark::State& state) {
  const CTapeBenchFiles& files = TapeFiles();
  const std::string command = "dd if='" + files.Archive() + "' of='" + files.Copy() + "' bs=" +
                              std::to_string(CTapeVolume::BLOCK_SIZE) + " status=none";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(files.Copy());
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
  }
  std::filesystem::remove(files.Copy());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kArchiveSize));
}

}  // namespace

BENCHMARK(TapeWriteArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(DdSameArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
