#include "gui/MainIcon.h"

#include <atomic>

#include "platform/ui/WinApi.h"

namespace {
std::atomic<HICON> g_hMainIcon{nullptr};
}  // namespace

HICON GetMainIcon() {
  if (HICON icon = g_hMainIcon.load()) return icon;
  // No lock around the load: loading hops to the GUI thread, which may be
  // waiting for the same icon. Two threads racing load it twice, and the
  // loser gives its copy back.
  HICON loaded = LoadIconW(AfxGetInstanceHandle(), u"IDI_1");
  if (!loaded) return nullptr;
  HICON expected = nullptr;
  if (!g_hMainIcon.compare_exchange_strong(expected, loaded)) {
    DestroyIcon(loaded);
    return expected;
  }
  return loaded;
}
