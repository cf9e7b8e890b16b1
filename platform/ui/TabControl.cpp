// The tab control (tabs over a framed display area; the pages are the
// owner's sibling windows) and the spin button with its buddy field.

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/CommonControls.h"
#include "platform/ui/Core.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Implements the tab and spin controls as window procedures over Qt widgets and registers them
// under their Windows class names. For each control a maker builds the widget and hangs a state
// object on the window record, and the procedure fetches that state again for each message. User
// actions run the other way: a Qt signal becomes a notification to the parent, which can refuse
// the change. Changes made by message are applied to widget and state together, without those
// notifications.
struct TabState {
  // Runs parallel to the bar's tabs by index, so each insertion or removal must be made in both.
  std::vector<LPARAM> params;
  HIMAGELIST images{};
  // Set while code changes the bar, so that the currentChanged handler does not report the change
  // as the user's.
  bool quiet = false;
  // The last accepted page, or -1 for none; a refused change goes back to it.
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
    // The frame starts one pixel above the bar's lower edge so that the tabs join it, and the
    // extra pixel of height keeps its bottom in place. With a bar of 30 in a widget 200 high it
    // starts at 29, is 171 high and ends at 200.
    o.rect = QRect(0, BarHeight() - 1, width(), height() - BarHeight() + 1);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p, this);
  }

 public:
  int BarHeight() const { return bar->sizeHint().height(); }
  // Needed after an insertion as well as a resize, since a new text or icon can alter the bar's
  // height, and the frame is drawn from that height.
  void Layout() {
    bar->setGeometry(0, 0, width(), BarHeight());
    update();
  }
};

// Gives null for an unknown handle and also for a window whose widget is of another kind; TabProc
// then leaves the message to the default procedure.
TabWidget* TabOf(HWND h) {
  WindowRecord* r = Lookup(h);
  return r ? dynamic_cast<TabWidget*>(r->widget.data()) : nullptr;
}

QWidget* MakeTab(WindowRecord& rec, QWidget* parent) {
  auto state = std::make_shared<TabState>();
  rec.controlState = state;
  auto* w = new TabWidget(parent);
  TabState* s = state.get();
  // Qt emits this after the bar has already moved. The parent is therefore asked late, and a
  // refusal is carried out by moving the bar back to s->current, which still names the old page.
  QObject::connect(w->bar, &QTabBar::currentChanged, [w, s](int index) {
    if (s->quiet) return;
    HWND h = HandleOf(w);
    if (!h) return;
    // The owner may keep the old page (validation failed).
    NMHDR hdr{};
    if (NotifyParent(h, TCN_SELCHANGING, &hdr)) {
      s->quiet = true;
      w->bar->setCurrentIndex(s->current);
      s->quiet = false;
      return;
    }
    // Stored before the notice, so the accepted page is already on record while the parent's
    // handler runs.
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
  // The index is cast to int first, so a wp of -1 turns negative and is refused instead of
  // counting as a huge number.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  switch (msg) {
    case TCM_INSERTITEMW: {
      auto* t = reinterpret_cast<const TCITEMW*>(lp);
      if (!t) return -1;
      // A position past the end appends: with 3 tabs, 10 becomes 3.
      int at = std::clamp(static_cast<int>(wp), 0, count);
      // Qt selects the first tab put into an empty bar and signals it; the flag keeps that from
      // reaching the parent.
      s->quiet = true;
      // Doubled ampersands are parked as a control character while the single ones are removed,
      // then come back as one: "A&&B &C" is passed on as "A&B C".
      w->bar->insertTab(at, (t->mask & TCIF_TEXT) ? ToQ(TextOf(t->pszText)).replace("&&", "\x01").remove('&').replace("\x01", "&") : QString());
      if (t->mask & TCIF_IMAGE) {
        // The picture is fetched now, from the list held at this moment, so the image list has to
        // be set before the tabs that use it.
        QImage pic = ImageListPicture(s->images, t->iImage);
        if (!pic.isNull()) w->bar->setTabIcon(at, QIcon(QPixmap::fromImage(pic)));
      }
      s->params.insert(s->params.begin() + at, (t->mask & TCIF_PARAM) ? t->lParam : 0);
      // Read back from the bar, because inserting in front of the selected tab shifts its index by
      // one.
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
      // Removing the selected tab makes Qt choose another, so the index is read back. The parent
      // hears nothing of it.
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
    // Sends no notification, so an owner that selects a tab this way must switch its pages itself.
    // The result is the previous index, or -1 if the new one is refused.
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
        if ((t->mask & TCIF_TEXT) && t->pszText) CopyText(ToU16(w->bar->tabText(i)), t->pszText, t->cchTextMax);
        if (t->mask & TCIF_PARAM) t->lParam = s->params[static_cast<size_t>(i)];
        return TRUE;
      }
      if (t->mask & TCIF_TEXT) w->bar->setTabText(i, ToQ(TextOf(t->pszText)));
      if (t->mask & TCIF_PARAM) s->params[static_cast<size_t>(i)] = t->lParam;
      return TRUE;
    }
    case TCM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || !valid(wp)) return FALSE;
      *r = FromQRect(w->bar->tabRect(static_cast<int>(wp)));
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* p = reinterpret_cast<POINT*>(lp);  // the point leads the hit-test record
      // The bar sits at the widget's origin, so the point needs no conversion. A point on no tab
      // gives -1.
      return p ? w->bar->tabAt(QPoint(p->x, p->y)) : -1;
    }
    case TCM_ADJUSTRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      // With a bar of 30, a window rectangle of 0, 0, 300, 200 shrinks to the display area 4, 32,
      // 296, 196. A nonzero wp runs the same sums backwards, from display area to window.
      int top = w->BarHeight() + 2, edge = 4;
      if (wp) r->left -= edge, r->right += edge, r->top -= top, r->bottom += edge;
      else r->left += edge, r->right -= edge, r->top += top, r->bottom -= edge;
      return 0;
    }
    case TCM_SETIMAGELIST: {
      HIMAGELIST old = s->images;
      s->images = reinterpret_cast<HIMAGELIST>(lp);
      return reinterpret_cast<LRESULT>(old);
    }
    case TCM_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- spin button ----
struct SpinState {
  // Since lo may be greater than hi, code that checks limits must first sort the two with min and
  // max.
  int lo = 100, hi = 0, pos = 0;  // the system's default range runs downwards
  HWND buddy{};
};

void ShowInBuddy(HWND h, SpinState* s) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !s->buddy || !(rec->style & UDS_SETBUDDYINT)) return;
  SetWindowTextW(s->buddy, ToU16(QString::number(s->pos)).c_str());
}

// One arrow click. With the default range of 100 down to 0 the up arrow's delta of 1 is turned
// into -1, so 50 becomes 49.
void Step(HWND h, int delta) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return;
  auto* s = static_cast<SpinState*>(rec->controlState.get());
  // The up arrow goes towards the upper end of the range, whichever way it runs.
  int dir = s->hi >= s->lo ? delta : -delta;
  NMUPDOWN n{};
  n.iPos = s->pos;
  n.iDelta = dir;
  // The parent can stop the step with a nonzero answer, or change iDelta, which is read again
  // below.
  if (NotifyParent(h, UDN_DELTAPOS, &n.hdr)) return;
  // The parent's handler may have destroyed the control, so the record is looked up again before
  // the state is used.
  if (!(rec = Lookup(h))) return;
  int lo = std::min(s->lo, s->hi), hi = std::max(s->lo, s->hi);
  int next = s->pos + n.iDelta;
  // In a range of 0 to 10, a step from 10 to 11 lands on 0 with UDS_WRAP and stays at 10 without
  // it.
  if (next > hi) next = (rec->style & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (rec->style & UDS_WRAP) ? hi : lo;
  s->pos = next;
  ShowInBuddy(h, s);
  // Sent after the buddy has its new text, so a handler that reads the field sees the new value.
  if (HWND parent = GetParent(h))
    SendMessageW(parent, (rec->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s->pos),
                 reinterpret_cast<LPARAM>(h));
}

QWidget* MakeSpin(WindowRecord& rec, QWidget* parent) {
  rec.controlState = std::make_shared<SpinState>();
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(w);
  auto* down = new QToolButton(w);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up, down}) {
    // A button held down keeps emitting clicked, and each click runs a full Step with its own
    // question to the parent.
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  up->setObjectName("up");
  down->setObjectName("down");
  // The handle is looked up at click time, as the maker is given only the record and no handle.
  QObject::connect(up, &QToolButton::clicked, [w] { Step(HandleOf(w), 1); });
  QObject::connect(down, &QToolButton::clicked, [w] { Step(HandleOf(w), -1); });
  return w;
}

// A null buddy detaches the old one: it is stored, and nothing is placed or written.
void AttachBuddy(HWND h, SpinState* s, HWND buddy) {
  s->buddy = buddy;
  WindowRecord* rec = Lookup(h);
  if (!rec || !buddy) return;
  if (rec->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    // Placed against the field's edge, as tall as the field.
    RECT b;
    GetWindowRect(buddy, &b);
    POINT tl{b.left, b.top};
    // GetWindowRect answers in screen coordinates while MoveWindow takes the parent's.
    ScreenToClient(GetParent(h), &tl);
    int width = std::max(12, static_cast<int>(rec->widget->width()));
    // For a field from 10 to 110 and a spin width of 16, x is 110 on the right and -6 on the left.
    // The field itself keeps its size.
    int x = (rec->style & UDS_ALIGNRIGHT) ? tl.x + (b.right - b.left) : tl.x - width;
    MoveWindow(h, x, tl.y, width, b.bottom - b.top, TRUE);
  }
  ShowInBuddy(h, s);
}

LRESULT CALLBACK SpinProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !rec->controlState) return DefWindowProcW(h, msg, wp, lp);
  auto* s = static_cast<SpinState*>(rec->controlState.get());
  switch (msg) {
    case WM_CREATE:
      if (rec->style & UDS_AUTOBUDDY) {
        // The window made just before this one.
        auto sibs = ChildrenOf(GetParent(h));
        auto it = std::find(sibs.begin(), sibs.end(), h);
        // If this window comes first among its siblings there is none before it, and it stays
        // without a buddy.
        if (it != sibs.begin() && it != sibs.end()) AttachBuddy(h, s, *(it - 1));
      }
      return 0;
    // The upper end travels in the low word. The casts to short bring back the sign, so 0xFFFF is
    // read as -1.
    case UDM_SETRANGE: s->hi = static_cast<short>(LOWORD(lp)), s->lo = static_cast<short>(HIWORD(lp)); return 0;
    case UDM_SETRANGE32: s->lo = static_cast<int>(wp), s->hi = static_cast<int>(lp); return 0;
    case UDM_GETRANGE: return MAKELONG(s->hi, s->lo);
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = s->lo;
      if (lp) *reinterpret_cast<int*>(lp) = s->hi;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      // The older message carries 16 signed bits, the other a full int. The value is then held
      // within the range: 15 in a range of 0 to 10 becomes 10.
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
      s->pos = std::clamp(v, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
      ShowInBuddy(h, s);
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      // With a numeric buddy the field's text is the position.
      if (s->buddy && (rec->style & UDS_SETBUDDYINT) && IsWindow(s->buddy)) {
        WCHAR buf[32] = {};
        GetWindowTextW(s->buddy, buf, 32);
        bool ok = false;
        // Commas are dropped as digit grouping, so "1,234" is read as 1234. Text that is no number
        // or lies outside the range leaves the last position standing.
        int v = QString::fromUtf16(buf).remove(',').toInt(&ok);
        if (ok && v >= std::min(s->lo, s->hi) && v <= std::max(s->lo, s->hi)) s->pos = v;
      }
      return s->pos;
    }
    case UDM_SETBUDDY: {
      HWND old = s->buddy;
      AttachBuddy(h, s, reinterpret_cast<HWND>(wp));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

template <class T>
CWnd* Make() {
  return new T();
}

}  // namespace

namespace ui::detail {
void RegisterDateAndAnimation();
void RegisterToolTip();
void RegisterCommonControls() {
  RegisterBuiltin(WC_TABCONTROLW, TabProc, MakeTab);
  RegisterWrapper(WC_TABCONTROLW, Make<CTabCtrl>);
  RegisterBuiltin(UPDOWN_CLASSW, SpinProc, MakeSpin);
  RegisterWrapper(UPDOWN_CLASSW, Make<CSpinButtonCtrl>);
  RegisterDateAndAnimation();
  RegisterToolTip();
}
}  // namespace ui::detail
