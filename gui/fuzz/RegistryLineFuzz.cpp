// libFuzzer target: registry text lines ("name=dword:n", "name=bin:ddd...",
// "name=text") imported into a key of a private registry, one line after
// another, inside a write batch that is rolled back after each input.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gui/RegistryKey.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::FuzzFolder::Get();  // the private registry
  CRegistryKey key;
  if (!key.Open(_T("Ovindo\\Import"))) return 0;
  key.BeginBatch();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    KString wide = ov::test::FromUtf8(line);
    try {
      key.ImportValueLine(wide);
    } catch (const TCHAR*) {
      continue;
    }
    int equals = wide.Find(TCHAR('='));
    key.GetStringValue(wide.Left(equals));
    key.GetIntValue(wide.Left(equals));
  }
  key.EndBatch(FALSE);
  return 0;
}
