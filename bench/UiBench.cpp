// Window layer speed, offscreen: a dialog of thirty controls made from its
// template, shown and destroyed; and full repaints of a 1,000-row list
// control that paints its own rows.

#include <benchmark/benchmark.h>

#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"

namespace {

// bench/resources/bench_dialog.rc
constexpr UINT kBenchDialog = 9600;
constexpr int kBenchList = 9630;

void BM_DialogCreateShowDestroy(benchmark::State& state) {
  ui::EnsureApplication();
  ui::AddResourceFolder(OV_BENCH_RESOURCES);
  for (auto _ : state) {
    CDialog dialog(kBenchDialog);
    if (!dialog.Create(kBenchDialog)) {
      state.SkipWithError("the bench dialog template was not found");
      return;
    }
    dialog.ShowWindow(SW_SHOW);
    // The window system exposes the dialog and it paints, as on a screen.
    for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
    dialog.DestroyWindow();
    // Deferred deletions belong to destroying the dialog.
    ui::test::Flush();
  }
}
BENCHMARK(BM_DialogCreateShowDestroy)->Unit(benchmark::kMillisecond);

// The list's parent: reflects WM_DRAWITEM to it, as a dialog does.
class ListParent : public CWnd {};

// Counts the rows it paints, so that a repaint that drew nothing shows.
class CountingList : public TListCtrl {
 public:
  long painted = 0;
  void OnSetRowColors(int, CRowColors&) override { ++painted; }
};

// Argument: height of the list in pixels (a dialog's list, or tall enough
// to show every row).
void BM_ListCtrlRepaint(benchmark::State& state) {
  ui::EnsureApplication();
  const int height = static_cast<int>(state.range(0));
  ListParent parent;
  CountingList list;
  parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 640, height), nullptr, 0);
  list.Create(WS_VISIBLE | LVS_REPORT | LVS_OWNERDRAWFIXED | LVS_SHOWSELALWAYS, CRect(0, 0, 640, height), &parent,
              kBenchList);
  const struct {
    const char16_t* title;
    int format;
    int width;
  } columns[] = {{u"Name", LVCFMT_LEFT, 220}, {u"Size", LVCFMT_RIGHT, 100}, {u"Modified", LVCFMT_CENTER, 160},
                 {u"Path", LVCFMT_LEFT, 300}};
  for (int c = 0; c < 4; ++c) list.InsertColumn(c, columns[c].title, columns[c].format, columns[c].width);
  for (int r = 0; r < 1000; ++r) {
    list.InsertItem(r, CString(u"file_") + CString(std::u16string(1, static_cast<char16_t>(u'a' + r % 26))));
    list.SetItemText(r, 1, r * 1024);
    list.SetItemText(r, 2, CString(u"2026-12-13 15:45"));
    list.SetItemText(r, 3, CString(u"C:\\Data\\Projects\\Ovindo\\backup\\sets"));
  }
  for (int r = 0; r < 1000; r += 7) list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
  parent.ShowWindow(SW_SHOW);
  // Let the window system expose the window; a window never exposed is not painted.
  for (MSG msg; PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&msg);
  list.painted = 0;
  for (auto _ : state) {
    list.Invalidate();
    list.UpdateWindow();
  }
  state.counters["rows_per_page"] = list.GetCountPerPage();
  state.counters["rows_painted"] = benchmark::Counter(static_cast<double>(list.painted), benchmark::Counter::kAvgIterations);
  if (list.painted == 0) state.SkipWithError("the list painted no rows");
  parent.DestroyWindow();
}
BENCHMARK(BM_ListCtrlRepaint)->Arg(400)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
