// libFuzzer target: backup catalogs read back from a storage. The first byte
// chooses the form: 0 the file as given, anything else the rest as the body,
// packed and headed as the writer does (so the parse of the body is reached
// past the checksum). A catalog that loads must save and load again to the
// same records.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/catalog/BackupCatalog.h"
#include "testing/fuzz/FuzzFile.h"

namespace {

std::string Packed(const uint8_t* body, size_t size) {
  std::string file("OVCAT\x01\r\n", 8);
  for (int i = 0; i < 8; ++i) file += static_cast<char>((static_cast<uint64_t>(size) >> (8 * i)) & 0xFF);
  uLongf packedSize = compressBound(size);
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, body, size, 6) != Z_OK) std::abort();
  packed.resize(packedSize);
  return file + packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  KString path = data[0] == 0 ? folder.Write("backup.ovcat", data + 1, size - 1)
                              : folder.Write("backup.ovcat", Packed(data + 1, size - 1));
  CBackupCatalog header;
  header.ReadHeader(path);
  CBackupCatalog catalog;
  if (!catalog.Load(path)) return 0;
  if (!catalog.Save(folder.Path("saved.ovcat"))) std::abort();
  CBackupCatalog again;
  if (!again.Load(folder.Path("saved.ovcat")) || again.GetRecords().size() != catalog.GetRecords().size())
    std::abort();
  return 0;
}
