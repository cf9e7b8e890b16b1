// The tab control's window class: a Qt tab bar over a framed display area.

#include "platform/ui/TabCtrl.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Implements the tab control as a window procedure over a Qt tab bar and registers it with its
// wrapper class. MakeTab builds the widget and stores a TabState on the window record; TabProc
// finds both again for each message and keeps them in step. A click travels from the bar's signal
// to the parent, which may refuse it, whereas changes made by message are kept from the parent by
// a flag.
struct TabState {
  // One value per tab in the bar's order; a tab added or removed without its entry here would
  // shift the values of the tabs after it.
  std::vector<LPARAM> params;
  HIMAGELIST images{};
  // True only while code moves the bar, which silences the currentChanged handler.
  bool quiet = false;
  // The page to return to when the parent refuses a change; -1 when there are no tabs.
  int current = -1;
};

class TabWidget : public QWidget {
 public:
  explicit TabWidget(QWidget* parent) : QWidget(parent), bar(new QTabBar(this)) {
    bar->setDrawBase(false);
    bar->setExpanding(false);
  }
  QTabBar* bar;

 protected:
  void resizeEvent(QResizeEvent*) override { Layout(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionTabWidgetFrame o;
    o.initFrom(this);
    // Overlaps the bar by one pixel so that no gap shows: a bar of 24 in a height of 100 gives a
    // frame from 23, 77 high, ending at 100.
    o.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p, this);
  }

 public:
  int BarHeight() const { return bar->sizeHint().height(); }
  void Layout() {
    bar->setGeometry(0, 0, width(), BarHeight());
    update();
  }
};

TabWidget* TabOf(HWND h) {
  WindowRecord* r = Lookup(h);
  return r ? dynamic_cast<TabWidget*>(r->widget.data()) : nullptr;
}

QWidget* MakeTab(WindowRecord& rec, QWidget* parent) {
  auto state = std::make_shared<TabState>();
  rec.controlState = state;
  auto* w = new TabWidget(parent);
  TabState* s = state.get();
  // The bar has already switched when this runs, so the old page is known only from s->current,
  // which must not change until the parent has agreed.
  QObject::connect(w->bar, &QTabBar::currentChanged, [w, s](int index) {
    if (s->quiet) return;
    HWND h = HandleOf(w);
    if (!h) return;
    // The owner may keep the old page (validation failed).
    NMHDR hdr{};
    if (NotifyParent(h, TCN_SELCHANGING, &hdr)) {
      // Without the flag, moving back would enter this handler again and ask the parent about a
      // change it never made.
      s->quiet = true;
      w->bar->setCurrentIndex(s->current);
      s->quiet = false;
      return;
    }
    s->current = index;
    NotifyParent(h, TCN_SELCHANGE, nullptr);
  });
  return w;
}

LRESULT CALLBACK TabProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  TabWidget* w = TabOf(h);
  if (!rec || !w) return DefWindowProcW(h, msg, wp, lp);
  auto* s = static_cast<TabState*>(rec->controlState.get());
  int count = w->bar->count();
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  switch (msg) {
    case TCM_INSERTITEMW: {
      auto* t = reinterpret_cast<const TCITEMW*>(lp);
      if (!t) return -1;
      // Forces any position into the range 0 to count, so the insertion into params below stays
      // within the vector.
      int at = std::clamp(static_cast<int>(wp), 0, count);
      s->quiet = true;
      // Strips the Windows shortcut marks but keeps literal ampersands: "&Cut && Paste" is passed
      // on as "Cut & Paste".
      w->bar->insertTab(at, (t->mask & TCIF_TEXT) ? ToQ(TextOf(t->pszText)).replace("&&", "\x01").remove('&').replace("\x01", "&") : QString());
      if (t->mask & TCIF_IMAGE) {
        QImage pic = ImageListPicture(s->images, t->iImage);
        if (!pic.isNull()) w->bar->setTabIcon(at, QIcon(QPixmap::fromImage(pic)));
      }
      // A tab given without TCIF_PARAM still gets an entry, 0, so that the indexes go on matching
      // the bar.
      s->params.insert(s->params.begin() + at, (t->mask & TCIF_PARAM) ? t->lParam : 0);
      s->current = w->bar->currentIndex();
      s->quiet = false;
      w->Layout();
      return at;
    }
    case TCM_DELETEITEM:
      if (!valid(wp)) return FALSE;
      s->quiet = true;
      w->bar->removeTab(static_cast<int>(wp));
      s->params.erase(s->params.begin() + static_cast<std::ptrdiff_t>(wp));
      // Qt picks the next selection itself when the selected tab goes, so the state copies the
      // bar's answer.
      s->current = w->bar->currentIndex();
      s->quiet = false;
      return TRUE;
    case TCM_DELETEALLITEMS:
      s->quiet = true;
      while (w->bar->count()) w->bar->removeTab(0);
      s->params.clear();
      s->current = -1;
      s->quiet = false;
      return TRUE;
    case TCM_GETITEMCOUNT: return count;
    case TCM_GETCURSEL: return w->bar->currentIndex();
    // Returns the index selected before the call, and -1 for an invalid one, in which case the
    // selection stays as it was.
    case TCM_SETCURSEL: {
      if (!valid(wp)) return -1;
      int old = w->bar->currentIndex();
      s->quiet = true;
      w->bar->setCurrentIndex(static_cast<int>(wp));
      s->current = static_cast<int>(wp);
      s->quiet = false;
      return old;
    }
    case TCM_GETITEMW:
    case TCM_SETITEMW: {
      auto* t = reinterpret_cast<TCITEMW*>(lp);
      if (!t || !valid(wp)) return FALSE;
      int i = static_cast<int>(wp);
      if (msg == TCM_GETITEMW) {
        // The caller's buffer and its size in cchTextMax go together; with a null buffer the text
        // is skipped and the other fields are still served.
        if ((t->mask & TCIF_TEXT) && t->pszText) CopyText(ToU16(w->bar->tabText(i)), t->pszText, t->cchTextMax);
        if (t->mask & TCIF_PARAM) t->lParam = s->params[static_cast<size_t>(i)];
        return TRUE;
      }
      if (t->mask & TCIF_TEXT) w->bar->setTabText(i, ToQ(TextOf(t->pszText)));
      if (t->mask & TCIF_PARAM) s->params[static_cast<size_t>(i)] = t->lParam;
      return TRUE;
    }
    // The rectangle is in the bar's coordinates, which are also the control's, since Layout puts
    // the bar at 0, 0.
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || !valid(wp)) return FALSE;
      *r = FromQRect(w->bar->tabRect(static_cast<int>(wp)));
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* p = reinterpret_cast<POINT*>(lp);  // the point leads the hit-test record
      return p ? w->bar->tabAt(QPoint(p->x, p->y)) : -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      // With a bar of 24 the top moves by 26 and the other three edges by 4: 0, 0, 200, 100
      // becomes 4, 26, 196, 96, and a nonzero wp undoes it.
      int top = w->BarHeight() + 2, edge = 4;
      if (wp) r->left -= edge, r->right += edge, r->top -= top, r->bottom += edge;
      else r->left += edge, r->right -= edge, r->top += top, r->bottom -= edge;
      return 0;
    }
    case TCM_SETIMAGELIST: {
      HIMAGELIST old = s->images;
      // Only the handle is swapped. Tabs already inserted keep the icons they were given, so the
      // list belongs before the tabs.
      s->images = reinterpret_cast<HIMAGELIST>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
// Ties one class name to the procedure, the widget maker and the CTabCtrl wrapper; all three must
// be registered under the same name to meet in one window.
void RegisterTabCtrl() {
  RegisterBuiltin(WC_TABCONTROLW, TabProc, MakeTab);
  RegisterWrapper(WC_TABCONTROLW, MakeWrapperOf<CTabCtrl>);
}
}  // namespace ui::detail
