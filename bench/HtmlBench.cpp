// The markup renderer, offscreen: setting a message-box sized document
// (parse and layout), and repainting it, which must do no measuring.

#include <benchmark/benchmark.h>

#include <string>

#include "gui/HTMLCtrl.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApi.h"

namespace {

// Two benchmarks share this fixed text, which mixes a heading, a link, a table, twenty list items
// and a justified paragraph that opens with an unbroken 40-letter word. Both put the control into
// a 400 by 600 popup host made ahead of the loop, so creating windows is not timed. One sets the
// text on each pass; the other sets it once and then only paints.
std::u16string Document() {
  std::u16string text =
      u"<BODY LEFTMARGIN=6 TOPMARGIN=6><H2>Backup finished</H2><P>The set <B>Documents</B> was saved with "
      u"<I>no errors</I>. Read the <A HREF=\"#NOTIFY_3\">log</A>.<HR SIZE=2>"
      u"<TABLE BORDER=1><TR><TD WIDTH=40%>Files<TD ALIGN=RIGHT>1,234</TR><TR><TD WIDTH=40%>Size<TD>56 MB</TR></TABLE>"
      u"<OL>";
  for (int i = 0; i < 20; ++i) text += u"<LI>a list item with a few words in it</LI>";
  return text + u"</OL><P ALIGN=JUSTIFY>" + std::u16string(40, u'x') + u" closing paragraph of plain words.";
}

class Window : public CWnd {};

void BM_HtmlSetText(benchmark::State& state) {
  ui::EnsureApplication();
  Window host;
  host.CreateEx(0, AfxRegisterWndClass(0), u"host", WS_POPUP, CRect(0, 0, 400, 600), nullptr, 0);
  CHTMLCtrl renderer(RGB(255, 255, 255), 0);
  renderer.Create(CRect(0, 0, 400, 600), &host, 1, WS_VISIBLE);
  const std::u16string text = Document();
  // Using the result keeps the compiler from discarding it.
  for (auto _ : state) benchmark::DoNotOptimize(renderer.SetHTMLText(text.c_str()));
  // The control is a child of host, so it is destroyed first.
  renderer.DestroyWindow();
  host.DestroyWindow();
}
BENCHMARK(BM_HtmlSetText)->Unit(benchmark::kMicrosecond);

void BM_HtmlRepaint(benchmark::State& state) {
  ui::EnsureApplication();
  Window host;
  host.CreateEx(0, AfxRegisterWndClass(0), u"host", WS_POPUP, CRect(0, 0, 400, 600), nullptr, 0);
  host.ShowWindow(SW_SHOW);
  CHTMLCtrl renderer(RGB(255, 255, 255), 0);
  renderer.Create(CRect(0, 0, 400, 600), &host, 1, WS_VISIBLE);
  renderer.SetHTMLText(Document().c_str());
  for (auto _ : state) {
    // Marks the whole control for repainting on each pass, while the text set above stays
    // unchanged.
    renderer.Invalidate();
    benchmark::DoNotOptimize(ui::test::Render(renderer));
  }
  renderer.DestroyWindow();
  host.DestroyWindow();
}
BENCHMARK(BM_HtmlRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
