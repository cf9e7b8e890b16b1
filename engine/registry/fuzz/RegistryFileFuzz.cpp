// libFuzzer target: saved registry files of a backup (CRegistryFile). Loading
// and saving are exact: a file that loads must give, saved and loaded again,
// the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/registry/RegistryFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRegistryFile file;
  if (!file.LoadFromText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const std::string text = file.ToText();
  CRegistryFile again;
  if (!again.LoadFromText(text) || again.ToText() != text) std::abort();
  if (again.GetKeyCount() != file.GetKeyCount() || again.GetValueCount() != file.GetValueCount()) std::abort();
  return 0;
}
