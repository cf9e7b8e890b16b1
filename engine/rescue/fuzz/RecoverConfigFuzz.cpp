// libFuzzer target: recover.cfg, read by the recovery program from the
// medium. Whatever the lines, a configuration that parses plans partitions
// that lie one after the other within the disk, none empty, and never
// wrap around.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/rescue/recover/RecoverProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CRecoverProgram::CVolume> volumes;
  std::string error;
  if (!CRecoverProgram::ParseConfig(std::string(reinterpret_cast<const char*>(data), size), volumes, error)) {
    if (error.empty() && size) std::abort();  // the refused line is named
    return 0;
  }
  for (const auto& v : volumes)
    if (v.Index <= 0 || v.Sectors == 0 || v.Sectors > 0xFFFFFFFFull) std::abort();
  for (uint64_t disk : {uint64_t{1} << 21, uint64_t{1} << 33, UINT64_MAX}) {
    const auto parts = CRecoverProgram::PlanPartitions(volumes, disk);
    if (parts.empty()) continue;
    if (parts.size() != volumes.size()) std::abort();
    uint64_t next = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
      const auto& p = parts[i];
      if (p.Start < next || p.Sectors < volumes[i].Sectors || p.Start + p.Sectors > disk ||
          p.Start + p.Sectors > 0xFFFFFFFFull)
        std::abort();
      next = p.Start + p.Sectors;
    }
    if (CRecoverProgram::MakeMbr(std::string(), parts).size() != 512) std::abort();
  }
  return 0;
}
