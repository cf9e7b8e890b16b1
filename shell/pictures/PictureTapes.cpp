#include "shell/pictures/PictureTapes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/storages/media/TapeVolume.h"

namespace pictures {

OfficeTapeUnits MakeOfficeTapeUnits(tapetest::CTapeUnitFixture& fixture) {
  // Never outside the staged run: the units go beside Anna's home.
  const std::string folder = "/home/var/lib/tape-units";
  std::filesystem::create_directories(folder);
  OfficeTapeUnits units;
  units.First = fixture.Make(tapetest::UnitKind::Kernel, folder + "/nst0", CFileTapeDevice::DEFAULT_CAPACITY,
                             "TERNWAY LTO-6 TW6H");
  units.Second = fixture.Make(tapetest::UnitKind::Kernel, folder + "/nst1", CFileTapeDevice::DEFAULT_CAPACITY,
                              "TERNWAY LTO-5 TW5H");
  CFileTapeDevice second;
  if (second.Open(folder + "/nst1") == 0) second.Unload();
  return units;
}

bool WriteTapeArchives(const std::string& file, const KString& label, const std::vector<KString>& names,
                       const std::string& bytes) {
  CFileTapeDevice device;
  if (device.Open(file) != 0) return false;
  CTapeVolume volume(device);
  if (volume.WriteLabel(label) != 0) return false;
  for (const KString& name : names) {
    size_t at = 0;
    CTapeVolume::CEntry entry;
    const DWORD written = volume.AppendFile(name, bytes.size(), [&](void* buffer, DWORD capacity, DWORD& got) -> DWORD {
      got = static_cast<DWORD>(std::min<size_t>(capacity, bytes.size() - at));
      std::memcpy(buffer, bytes.data() + at, got);
      at += got;
      return 0;
    }, entry);
    if (written != 0) return false;
  }
  return device.Close() == 0;
}

}  // namespace pictures
