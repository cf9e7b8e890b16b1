// libFuzzer target: name=value settings files (CDataFile). A file that loads
// and saves must read back as it was saved: the same entries, and the same
// bytes when saved again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "testing/fuzz/FuzzFile.h"
#include "util/DataFile.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  CDataFile file;
  if (!file.Load(folder.Write("input.dat", data, size))) return 0;
  file.GetValue(_T("Name"));
  file.GetIntValue(_T("Port"));
  if (!file.Save(folder.Path("saved.dat"))) return 0;

  CDataFile again;
  if (!again.Load(folder.Path("saved.dat")) || again.GetSize() != file.GetSize()) std::abort();
  if (!again.Save(folder.Path("resaved.dat"))) std::abort();
  if (Bytes(folder.Native("saved.dat")) != Bytes(folder.Native("resaved.dat"))) std::abort();
  return 0;
}
