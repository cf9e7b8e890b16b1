// Writing a backup archive to a tape: a 1 GiB archive sent to a file-backed
// unit through the tape storage (label, header, 64 KiB records, filemark),
// beside dd copying the same file into a file with the same block size.
// The tape should run at least 0.8 times as fast as dd.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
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

// Both sides in each iteration, each going first in turn, with the ratio
// dd / tape (the tape's speed as a share of dd's) and its spread.
void TapeWriteBesideDd(benchmark::State& state) {
  const CTapeBenchFiles& files = TapeFiles();
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
  info.m_strStoragePath = TapeBenchText(files.Unit());
  const std::string command = "dd if='" + files.Archive() + "' of='" + files.Copy() + "' bs=" +
                              std::to_string(CTapeVolume::BLOCK_SIZE) + " status=none";
  auto tape = [&] {
    if (CFileTapeDevice::Create(files.Unit()) != 0) return false;
    CBackupStorageTape storage(info);
    KStringArray errors;
    const bool sent =
        storage.Open(errors) &&
        storage.SendFile(TapeBenchText(files.Archive()), _T("docs/docs_01-01-2027_10-00/docs_20270101100000.zip"), _T(""),
                         errors);
    storage.Close();
    return sent;
  };
  auto dd = [&] {
    std::filesystem::remove(files.Copy());
    return std::system(command.c_str()) == 0;
  };
  ovbench::CRatioSpread share("tape_speed_per_dd");
  ovbench::CSideBySide sides;
  double tapeTotal = 0, ddTotal = 0;
  for (auto _ : state) {
    bool tapeOk = false;
    double tapeSeconds = 0, ddSeconds = 0;
    if (!sides.Run(tape, dd, tapeSeconds, ddSeconds, tapeOk)) {
      state.SkipWithError(!tapeOk ? "the archive was not written" : "dd failed");
      break;
    }
    state.SetIterationTime(tapeSeconds);
    tapeTotal += tapeSeconds;
    ddTotal += ddSeconds;
    share.Add(ddSeconds / tapeSeconds);
  }
  std::filesystem::remove(files.Unit());
  std::filesystem::remove(files.Copy());
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["tape_s"] = tapeTotal / n;
  state.counters["dd_s"] = ddTotal / n;
  share.Report(state);
  state.counters["load"] = ovbench::LoadAverage();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kArchiveSize));
}

}  // namespace

BENCHMARK(TapeWriteBesideDd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
