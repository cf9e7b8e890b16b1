// libFuzzer target: the XML answers of online storages (S3 listings and
// errors, Azure Blob listings), which come from the network. Whatever the
// bytes, the reader ends with a tree or an error, within its depth limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/storages/online/OnlineStorageXml.h"

namespace {

size_t Depth(const COnlineStorageXml::CElement& element) {
  size_t deepest = 0;
  for (const COnlineStorageXml::CElement& child : element.Children) {
    const size_t depth = Depth(child);
    if (depth > deepest) deepest = depth;
  }
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  COnlineStorageXml::CElement root;
  std::string error;
  const bool read = COnlineStorageXml::Parse(std::string_view(reinterpret_cast<const char*>(data), size), root, error);
  if (!read && error.empty()) std::abort();  // a refusal always says why
  if (read && (root.Name.empty() || Depth(root) > 64)) std::abort();
  return 0;
}
