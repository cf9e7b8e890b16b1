// A message by language text number whose text is HTML: the HTML message
// box is built, shown and closed (offscreen; the modal hook presses OK).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/Dialog.h"
#include "testing/ui/TestHelper.h"

namespace {

void BM_ShowMessageByIdHtml(benchmark::State& state) {
  ui::EnsureApplication();
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "ovbench-messages.lng";
  {
    std::ofstream out(file);
    out << "UTF8=TRUE\r\nBLOCK MessageStrings\r\n"
           "77=<b>The backup set could not be saved.</b><br>The storage folder <i>/media/backup</i> is not "
           "mounted.<ul><li>Connect the disk and try again, or</li><li>choose another storage.</li></ul>"
           "<a href=\"#MANUAL_stdwin\\\\bs_props.htm\">Read about storages</a>\r\n";
  }
  CLangManager lang;
  lang.Load(KString::GetStringFromANSI(file.string().c_str(), CP_UTF8));
  CLangManager* saved = g_pLangManager;
  g_pLangManager = &lang;
  for (auto _ : state) {
    ui::SetModalHook([](HWND box) { ui::test::Click(box, IDOK); });
    benchmark::DoNotOptimize(ShowMessageById(77, MB_OK | MB_ICONINFORMATION));
  }
  ui::SetModalHook(nullptr);
  g_pLangManager = saved;
}
BENCHMARK(BM_ShowMessageByIdHtml)->Unit(benchmark::kMillisecond);

}  // namespace
