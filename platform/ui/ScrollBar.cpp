// The "ScrollBar" class over a Qt scroll bar. The control's state is the
// truth; the Qt bar only shows it. Qt moves its bar as soon as an arrow,
// the groove or a key is used: the layer puts it back at once and tells
// the parent, which decides where the bar goes (SetScrollPos).

#include "platform/ui/ScrollBar.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

struct ScrollState {
  // A new control has an empty range (0..0), unlike a window's scroll bar.
  int min = 0, max = 0;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  UINT disabledArrows = ESB_ENABLE_BOTH;
  bool disabledForNoScroll = false;
  bool dragging = false;
  // A line or page action went to the parent since the button or key went
  // down: its release ends the scroll (SB_ENDSCROLL).
  bool endPending = false;
};

ScrollState* StateOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? static_cast<ScrollState*>(rec->controlState.get()) : nullptr;
}

QScrollBar* BarOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? qobject_cast<QScrollBar*>(rec->widget.data()) : nullptr;
}

// The largest position: the page, when set, ends at the range's end.
int Limit(const ScrollState& s) { return std::max(s.min, s.max - std::max(static_cast<int>(s.page) - 1, 0)); }

int Clamp(const ScrollState& s, int pos) { return std::clamp(pos, s.min, Limit(s)); }

// Shows the state in the Qt bar, without notifying anyone.
void Show(HWND h) {
  ScrollState* s = StateOf(h);
  QScrollBar* b = BarOf(h);
  if (!s || !b) return;
  Quiet quiet(b);
  b->setRange(s->min, Limit(*s));
  b->setPageStep(static_cast<int>(std::max<UINT>(s->page, 1)));
  b->setSingleStep(1);
  // While the thumb is dragged it stays under the mouse.
  if (!s->dragging) b->setValue(s->pos);
  b->setEnabled(s->disabledArrows != ESB_DISABLE_BOTH && !s->disabledForNoScroll);
}

void Notify(HWND h, UINT code, int pos) {
  WindowRecord* rec = Lookup(h);
  HWND parent = rec ? GetParent(h) : nullptr;
  if (!parent) return;
  UINT msg = (rec->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessageW(parent, msg, MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(h));
}

// The SB_* code of a Qt action, or -1 for the thumb's own moves.
int CodeOf(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: return SB_LINEDOWN;
    case QAbstractSlider::SliderSingleStepSub: return SB_LINEUP;
    case QAbstractSlider::SliderPageStepAdd: return SB_PAGEDOWN;
    case QAbstractSlider::SliderPageStepSub: return SB_PAGEUP;
    case QAbstractSlider::SliderToMinimum: return SB_TOP;
    case QAbstractSlider::SliderToMaximum: return SB_BOTTOM;
    default: return -1;
  }
}

bool TowardsEnd(UINT code) { return code == SB_LINEDOWN || code == SB_PAGEDOWN || code == SB_BOTTOM; }

// Releasing the button or key that scrolled ends the scroll.
class ReleaseWatcher : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::MouseButtonRelease && e->type() != QEvent::KeyRelease) return false;
    HWND h = HandleOf(o);
    ScrollState* s = StateOf(h);
    if (s && s->endPending && !s->dragging) {
      s->endPending = false;
      Notify(h, SB_ENDSCROLL, 0);
    }
    return false;
  }
};

QWidget* MakeScrollBar(WindowRecord& rec, QWidget* parent) {
  static auto* watcher = new ReleaseWatcher();
  rec.controlState = std::make_shared<ScrollState>();
  auto* b = new QScrollBar((rec.style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  b->setRange(0, 0);
  b->installEventFilter(watcher);
  QObject::connect(b, &QAbstractSlider::actionTriggered, [b](int action) {
    HWND h = HandleOf(b);
    ScrollState* s = StateOf(h);
    int code = CodeOf(action);
    if (!s || IsQuiet(b) || code < 0) return;
    // Undone at once: the parent moves the bar if it wants to.
    b->setSliderPosition(s->pos);
    UINT blocked = TowardsEnd(static_cast<UINT>(code)) ? ESB_DISABLE_RTDN : ESB_DISABLE_LTUP;
    if (s->disabledArrows & blocked) return;
    s->endPending = true;
    Notify(h, static_cast<UINT>(code), 0);
  });
  QObject::connect(b, &QAbstractSlider::sliderPressed, [b] {
    if (ScrollState* s = StateOf(HandleOf(b))) s->dragging = true, s->trackPos = s->pos;
  });
  QObject::connect(b, &QAbstractSlider::sliderMoved, [b](int value) {
    HWND h = HandleOf(b);
    ScrollState* s = StateOf(h);
    if (!s || IsQuiet(b) || !s->dragging) return;
    s->trackPos = value;
    Notify(h, SB_THUMBTRACK, value);
  });
  QObject::connect(b, &QAbstractSlider::sliderReleased, [b] {
    HWND h = HandleOf(b);
    ScrollState* s = StateOf(h);
    if (!s || !s->dragging) return;
    s->dragging = false;
    s->endPending = false;
    Notify(h, SB_THUMBPOSITION, s->trackPos);
    if (!StateOf(h)) return;
    Notify(h, SB_ENDSCROLL, 0);
    Show(h);
  });
  return b;
}

int SetPosition(HWND h, ScrollState* s, int pos) {
  int old = s->pos;
  s->pos = Clamp(*s, pos);
  Show(h);
  return old;
}

int SetRange(HWND h, ScrollState* s, int minPos, int maxPos) {
  int old = s->pos;
  s->min = minPos;
  s->max = std::max(minPos, maxPos);
  s->page = std::min<UINT>(s->page, static_cast<UINT>(s->max - s->min + 1));
  s->pos = Clamp(*s, s->pos);
  Show(h);
  return s->pos != old ? old : 0;
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ScrollState* s = StateOf(h);
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case SBM_GETPOS: return s->pos;
    case SBM_SETPOS: return SetPosition(h, s, static_cast<int>(wp));
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: return SetRange(h, s, static_cast<int>(wp), static_cast<int>(lp));
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = s->min;
      if (lp) *reinterpret_cast<int*>(lp) = s->max;
      return 0;
    case SBM_SETSCROLLINFO: {
      auto* info = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!info) return s->pos;
      if (info->fMask & SIF_RANGE) {
        s->min = info->nMin;
        s->max = std::max(info->nMin, info->nMax);
      }
      UINT span = static_cast<UINT>(s->max - s->min + 1);
      if (info->fMask & SIF_PAGE) s->page = info->nPage;
      s->page = std::min(s->page, span);
      if (info->fMask & SIF_POS) s->pos = info->nPos;
      s->pos = Clamp(*s, s->pos);
      // A bar that has nothing to scroll is greyed when asked to.
      if (info->fMask & SIF_DISABLENOSCROLL) s->disabledForNoScroll = s->max <= s->min || s->page >= span;
      else if (info->fMask & (SIF_RANGE | SIF_PAGE)) s->disabledForNoScroll = false;
      Show(h);
      return s->pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* info = reinterpret_cast<SCROLLINFO*>(lp);
      if (!info || !(info->fMask & SIF_ALL)) return FALSE;
      if (info->fMask & SIF_RANGE) info->nMin = s->min, info->nMax = s->max;
      if (info->fMask & SIF_PAGE) info->nPage = s->page;
      if (info->fMask & SIF_POS) info->nPos = s->pos;
      if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->dragging ? s->trackPos : s->pos;
      return TRUE;
    }
    case SBM_ENABLE_ARROWS: {
      UINT arrows = static_cast<UINT>(wp) & ESB_DISABLE_BOTH;
      if (arrows == s->disabledArrows) return FALSE;
      s->disabledArrows = arrows;
      Show(h);
      return TRUE;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// The scroll bar control a window's SB_CTL calls mean, or null with the
// error set.
HWND Control(HWND hwnd, int bar) {
  if (bar != SB_CTL) return SetLastError(ERROR_NO_SCROLLBARS), nullptr;
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
  if (!EqualsNoCase(rec->className, u"ScrollBar")) return SetLastError(ERROR_NO_SCROLLBARS), nullptr;
  return hwnd;
}

}  // namespace

namespace ui::detail {
void RegisterScrollBar() {
  RegisterBuiltin(u"ScrollBar", ScrollBarProc, MakeScrollBar);
  RegisterWrapper(u"ScrollBar", MakeWrapperOf<CScrollBar>);
}
}  // namespace ui::detail

int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  HWND h = Control(hwnd, bar);
  return h ? static_cast<int>(SendMessageW(h, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info))) : 0;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  HWND h = Control(hwnd, bar);
  return h ? static_cast<BOOL>(SendMessageW(h, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info))) : FALSE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  HWND h = Control(hwnd, bar);
  return h ? static_cast<int>(SendMessageW(h, SBM_SETPOS, static_cast<WPARAM>(pos), redraw)) : 0;
}

int GetScrollPos(HWND hwnd, int bar) {
  HWND h = Control(hwnd, bar);
  return h ? static_cast<int>(SendMessageW(h, SBM_GETPOS, 0, 0)) : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  HWND h = Control(hwnd, bar);
  if (!h) return FALSE;
  SendMessageW(h, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(minPos), maxPos);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, LPINT minPos, LPINT maxPos) {
  HWND h = Control(hwnd, bar);
  if (!h) return FALSE;
  SendMessageW(h, SBM_GETRANGE, reinterpret_cast<WPARAM>(minPos), reinterpret_cast<LPARAM>(maxPos));
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  HWND h = Control(hwnd, static_cast<int>(bar));
  return h ? static_cast<BOOL>(SendMessageW(h, SBM_ENABLE_ARROWS, arrows, 0)) : FALSE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  HWND h = Control(hwnd, bar);
  if (!h) return FALSE;
  ShowWindow(h, show ? SW_SHOW : SW_HIDE);
  return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) const {
  if (!info) return FALSE;
  info->fMask = mask;
  return static_cast<BOOL>(SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)));
}

int CScrollBar::GetScrollLimit() const {
  SCROLLINFO info{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  SendMessage(SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info));
  return std::max(info.nMin, info.nMax - std::max(static_cast<int>(info.nPage) - 1, 0));
}
