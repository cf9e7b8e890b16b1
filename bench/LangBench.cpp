// Language manager speed: loading the shipped (packed) English file,
// translating a dialog of thirty controls with tooltips, and formatting a
// numbered message from one and from eight threads at once.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <string>

#include "gui/LangManager.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/ToolTipCtrl.h"
#include "util/PathUtil.h"

namespace {

// bench/resources/bench_dialog.rc: controls 9601-9630.
constexpr UINT kBenchDialog = 9600;
// With the first id above, the controls run from 9601 to 9630. The language file below is
// generated from the same two constants, and they must match the controls in bench_dialog.rc.
constexpr int kFirstControl = 9601, kControls = 30;
constexpr int kMessage = 90001;

// A language file of the texts the benchmarks ask for, written once and
// removed when the run ends.
class BenchLanguageFile {
 public:
  // The 4 passed to mkstemps is the length of ".lng", so the six X before it are what gets
  // replaced. If no file can be made, both names stay empty.
  BenchLanguageFile() {
    char name[] = "/tmp/ovlangbenchXXXXXX.lng";
    const int fd = mkstemps(name, 4);
    if (fd < 0) return;
    std::string text = "UTF8=TRUE\r\nBLOCK MessageStrings\r\n";
    text += std::to_string(kMessage) + "=Copied %d of %s files to the storage\r\n";
    text += "BLOCK BenchDialog\r\nCAPTION=Options of the backup set\r\n";
    for (int id = kFirstControl; id < kFirstControl + kControls; ++id) {
      text += std::to_string(id) + "=Translated text of control " + std::to_string(id) + "\r\n";
      // Only the first ten controls, 9601 to 9610, get a tooltip line beside their text.
      if (id < kFirstControl + 10) text += "TT_" + std::to_string(id) + "=What control " + std::to_string(id) + " does\r\n";
    }
    // A short write leaves m_path empty, but m_narrow is set either way, so the destructor still
    // removes the partial file.
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    m_narrow = name;
    if (written) m_path.assign(m_narrow.begin(), m_narrow.end());
  }
  ~BenchLanguageFile() {
    if (!m_narrow.empty()) unlink(m_narrow.c_str());
  }
  const char16_t* Path() const { return m_path.c_str(); }

  // The static object is built on the first call, even when threads race for it, and its
  // destructor unlinks the file at normal program exit.
  static const BenchLanguageFile& Get() {
    static const BenchLanguageFile file;
    return file;
  }

 private:
  std::string m_narrow;
  std::u16string m_path;  // empty when the file could not be written
};

void BM_LoadPackedEnglishFile(benchmark::State& state) {
  const KString path = GetProgramFolderFileName(_T("ENGLISH.lng"));
  for (auto _ : state) {
    // A fresh manager for each pass keeps records of an earlier load out of the measurement. Its
    // construction and destruction are timed too.
    CLangManager lang;
    if (!lang.Load(path)) {
      state.SkipWithError("the packed ENGLISH.lng beside the program cannot be loaded");
      return;
    }
    benchmark::DoNotOptimize(lang.GetRecords().GetSize());
  }
}
BENCHMARK(BM_LoadPackedEnglishFile)->Unit(benchmark::kMillisecond);

void BM_TranslateDialogOf30Controls(benchmark::State& state) {
  ui::EnsureApplication();
  ui::AddResourceFolder(OV_BENCH_RESOURCES);
  CLangManager lang;
  if (!lang.Load(BenchLanguageFile::Get().Path())) {
    state.SkipWithError("the benchmark's language file cannot be loaded");
    return;
  }
  CDialog dialog(kBenchDialog);
  if (!dialog.Create(kBenchDialog)) {
    state.SkipWithError("the bench dialog template was not found");
    return;
  }
  CToolTipCtrl tips;
  // The same dialog is translated on every pass, so from the second pass on the controls already
  // carry the translated texts.
  for (auto _ : state) lang.TranslateDialog(dialog.m_hWnd, _T("BenchDialog"), &tips);
  // Control 9630 (9601 + 30 - 1), the last one in the language file, is read back to show that the
  // translation got as far as the end of the dialog.
  CString text;
  dialog.GetDlgItemText(kFirstControl + kControls - 1, text);
  if (text.Find(u"Translated") < 0) state.SkipWithError("the dialog was not translated");
  dialog.DestroyWindow();
  ui::test::Flush();
}
BENCHMARK(BM_TranslateDialogOf30Controls)->Unit(benchmark::kMicrosecond);

// Eight benchmark threads may arrive here together; the static initialisation lets one of them
// load the file while the others wait.
CLangManager& MessageManager() {
  static CLangManager* lang = [] {
    auto* manager = new CLangManager;  // shared by the benchmark's threads for the whole run
    manager->Load(BenchLanguageFile::Get().Path());
    return manager;
  }();
  return *lang;
}

void BM_GetMessageWithTwoArguments(benchmark::State& state) {
  CLangManager& lang = MessageManager();
  const KString files = _T("412");
  for (auto _ : state) benchmark::DoNotOptimize(lang.GetMessage(kMessage, 17, files));
  // One thread checks the result, after the timed loop. The arguments fill the message in order:
  // 17 goes to %d and "412" to %s.
  if (state.thread_index() == 0 && lang.GetMessage(kMessage, 17, files) != KString(_T("Copied 17 of 412 files to the storage")))
    state.SkipWithError("the message was not formatted");
}
BENCHMARK(BM_GetMessageWithTwoArguments)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
