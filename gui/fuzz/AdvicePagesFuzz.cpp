// libFuzzer target: advice pages (HTML files of the manual) as the adviser
// indexes them and takes each advice's text out of its page.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "gui/AdviseDatabase.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  std::filesystem::create_directories(folder.Native("advice"));
  folder.WriteNative("advice/page.htm", data, size);

  std::string_view page(reinterpret_cast<const char*>(data), size);
  CAdviseDatabase::CParsedAdvice advice;
  for (size_t from = 0; from != std::string_view::npos;) {
    if (!CAdviseDatabase::ParseNextAdvice(page, from, advice)) break;
    // A scan that does not move on would never end.
    if (advice.next != std::string_view::npos && advice.next <= from) std::abort();
    from = advice.next;
  }

  CAdviseDatabase database;
  if (!database.Load(folder.Path("advice"), nullptr)) return 0;
  for (INT_PTR p = 0; p < database.GetPageCount(); ++p)
    for (DWORD id : database.GetPage(p)->m_Ids) database.GetAdvice(id);
  return 0;
}
