// The check tree at a million items, offscreen: building the tree (a root,
// 1,000 folders of 999 files each), checking and unchecking the root (which
// runs down every item), and the heap it takes per item.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>

#include "gui/CheckTreeCtrl.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "testing/ui/TestHelper.h"

namespace {

constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 999;
constexpr int kItems = 1 + kFolders + kFolders * kFilesPerFolder;

size_t HeapInUse() { return mallinfo2().uordblks; }

// A window holding a check tree with its check and icon pictures.
struct Host {
  CWnd parent;
  CCheckTreeCtrl tree;
  CImageList checks, icons;
  HTREEITEM root = nullptr;

  Host() {
    ui::EnsureApplication();
    parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 400, 600), nullptr, 0);
    tree.Create(TVS_HASBUTTONS | TVS_LINESATROOT | WS_VISIBLE, CRect(0, 0, 400, 600), &parent, 1);
    CBitmap strip;
    strip.LoadBitmap(u"IDB_CHECKS");
    checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0);
    checks.Add(&strip, RGB(255, 0, 255));
    icons.Create(16, 16, ILC_COLOR32 | ILC_MASK, 3, 0);
    CClientDC screen(nullptr);
    for (COLORREF colour : {RGB(200, 160, 40), RGB(230, 200, 90), RGB(120, 120, 120)}) {
      CBitmap icon;
      icon.CreateCompatibleBitmap(&screen, 16, 16);
      CDC dc;
      dc.CreateCompatibleDC(&screen);
      CBitmap* old = dc.SelectObject(&icon);
      dc.FillSolidRect(0, 0, 16, 16, colour);
      dc.SelectObject(old);
      icons.Add(&icon, RGB(255, 0, 255));
    }
    tree.SetImageLists(&checks, &icons, 16, 16, RGB(255, 255, 255));
    parent.ShowWindow(SW_SHOW);
  }
  ~Host() { parent.DestroyWindow(); }

  void Fill() {
    root = tree.InsertItem(u"Computer", 0, 1);
    for (int folder = 0; folder < kFolders; ++folder) {
      HTREEITEM f = tree.InsertItem(u"Folder with files", 0, 1, root);
      for (int file = 0; file < kFilesPerFolder; ++file) tree.InsertItem(u"report.txt", 2, 2, f);
    }
    tree.Expand(root, TVE_EXPAND);
  }
};

void BM_CheckTreeBuildMillion(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<Host>();
    ui::test::Flush();
    const size_t before = HeapInUse();
    state.ResumeTiming();
    host->Fill();
    state.PauseTiming();
    const size_t after = HeapInUse();
    state.counters["bytes_per_item"] = static_cast<double>(after - before) / kItems;
    state.counters["items"] = kItems;
    host.reset();
    ui::test::Flush();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CheckTreeBuildMillion)->Unit(benchmark::kMillisecond)->Iterations(1);

// Each iteration checks the root, then unchecks it: both walk all items.
void BM_CheckTreeCheckRootMillion(benchmark::State& state) {
  Host host;
  host.Fill();
  int next = 1;
  for (auto _ : state) {
    host.tree.SetCheck(host.root, next, 1);
    next = 1 - next;
  }
  state.counters["checked"] = host.tree.GetCheckedCount();
  state.counters["items"] = kItems;
}
BENCHMARK(BM_CheckTreeCheckRootMillion)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
