// libFuzzer target: patch entries of patch mode read back from an archive.
// The first byte chooses the form: 0 the rest as the whole entry, anything
// else the rest as the delta behind a header that names the fuzzer's base
// as it is (so librsync's reading of the delta is reached past the base
// check). A patch that applies must have made what its header names.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/archive/FilePatch.h"
#include "testing/fuzz/FuzzFile.h"

namespace {

// The base every patch is applied to: 64 KiB that repeat with a period no
// block length divides.
const std::string& BaseFile(CFilePatch::CVersion& version) {
  static CFilePatch::CVersion known;
  static const std::string path = [] {
    std::string bytes(64 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    const std::string written = ov::fuzz::FuzzFolder::Get().WriteNative("base", bytes);
    if (!CFilePatch::Measure(written, known)) std::abort();
    return written;
  }();
  version = known;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CFilePatch::CVersion base;
  const std::string& basePath = BaseFile(base);
  std::string patch;
  if (data[0] == 0) {
    patch.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    unsigned char header[CFilePatch::HEADER_SIZE] = {'O', 'V', 'P', 'A', 'T', 'C', 'H', 1};
    CFilePatch::PutLittleEndian(header + 8, base.Size, 8);
    CFilePatch::PutLittleEndian(header + 16, base.Crc, 4);
    patch.assign(reinterpret_cast<const char*>(header), sizeof(header));
    patch.append(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const std::string patchPath = ov::fuzz::FuzzFolder::Get().WriteNative("patch", patch);
  const std::string result = ov::fuzz::FuzzFolder::Get().Native("result");
  CFilePatch::CVersion made;
  std::string error;
  if (CFilePatch::Apply(basePath, base, patchPath, result, made, error)) {
    CFilePatch::CVersion measured;
    if (!CFilePatch::Measure(result, measured) || !(measured == made)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
