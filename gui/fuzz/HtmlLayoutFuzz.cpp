// libFuzzer target: HTML-subset markup (advice pages, tour files, message
// texts, downloaded pages) through the renderer's parse and layout. The
// first byte chooses the renderer's width, the rest is the markup as UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/FormatTextOutCtrl.h"
#include "platform/ui/Wnd.h"
#include "testing/fuzz/FuzzGui.h"

namespace {

struct Page {
  CWnd host;
  CFormatTextOutCtrl renderer{RGB(255, 255, 255), RGB(0, 0, 0)};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ov::fuzz::StartOffscreenGui();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Page* page = [] {
    auto* made = new Page;
    made->host.CreateEx(0, AfxRegisterWndClass(0), u"host", WS_POPUP, CRect(0, 0, 1100, 400), nullptr, 0);
    made->renderer.Create(CRect(0, 0, 400, 300), &made->host, 7, WS_VISIBLE);
    return made;
  }();
  if (size < 1) return 0;
  const int width = 40 + data[0] * 4;
  page->renderer.MoveWindow(0, 0, width, 300);
  std::string markup(reinterpret_cast<const char*>(data + 1), size - 1);
  KString text = ov::test::FromUtf8(markup);
  page->renderer.SetHTMLText(text);
  page->renderer.GetContentHeight();
  return 0;
}
