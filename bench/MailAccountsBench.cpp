// The mail page's list of the mail programs' sending accounts filled from
// a prefs.js of the largest size the reader takes (4 MB: 61,107
// identities), into a sorted combo box as the page's: a few seconds at
// most, where a fill that looked up and placed each address among all
// before it took minutes. Offscreen, in a private OVINDO_HOME.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/ComboBox.h"
#include "platform/ui/WinApi.h"
#include "sets/MailAccounts.h"
#include "testing/TempFolder.h"
#include "util/KStringArray.h"

namespace {

void BM_MailAccountsFill(benchmark::State& state) {
  ov::test::TempFolder home;
  const char* old = std::getenv("OVINDO_HOME");
  const std::string kept = old ? old : "";
  setenv("OVINDO_HOME", home.Native().c_str(), 1);
  ui::EnsureApplication();
  const int identities = static_cast<int>(state.range(0));
  {
    std::filesystem::create_directories(home.Native("home/.thunderbird/p.default"));
    std::ofstream prefs(home.Native("home/.thunderbird/p.default/prefs.js"), std::ios::binary);
    // In the order a profile keeps them: by identity, not by address.
    for (int k = 0; k < identities; ++k)
      prefs << "user_pref(\"mail.identity.id" << k << ".useremail\", \"u" << (k * 7919) % identities
            << "@example.org\");\n";
  }
  CWnd parent;
  if (!parent.CreateEx(0, AfxRegisterWndClass(0), u"Mail", WS_POPUP, CRect(0, 0, 400, 300), nullptr, 0)) {
    state.SkipWithError("no window");
    return;
  }
  for (auto _ : state) {
    CComboBox combo;
    combo.Create(u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWN | CBS_SORT, CRect(0, 0, 300, 20), &parent, 1);
    KStringArray paths;
    ImportMailAccountSettings(combo, paths);
    if (combo.GetCount() != identities || paths.GetSize() != identities) state.SkipWithError("not every identity was listed");
    combo.DestroyWindow();
  }
  parent.DestroyWindow();
  if (kept.empty())
    unsetenv("OVINDO_HOME");
  else
    setenv("OVINDO_HOME", kept.c_str(), 1);
}
BENCHMARK(BM_MailAccountsFill)->Arg(16000)->Arg(61107)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
