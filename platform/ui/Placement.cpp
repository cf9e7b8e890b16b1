// Window placement, visibility, painting requests, focus, capture, timers,
// cursors, system values and rectangle helpers.

#include <algorithm>
#include <QTreeView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <map>
#include <utility>
#include <vector>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowExposure.h"

using namespace ui::detail;

namespace {

// Turns a handle into its widget, or null when the handle has no record or its widget is gone. The
// window functions below start with this or with Lookup and answer FALSE, 0 or null early, so a
// stale handle does not reach Qt.
QWidget* W(HWND h) {
  WindowRecord* r = Lookup(h);
  return r ? r->widget.data() : nullptr;
}

void UpdateWidget(QWidget* w, const QRect* rect) {
  // A scroll area shows its contents on a separate viewport widget, which updating the area alone
  // does not repaint. The rectangle is in the area's coordinates, not the viewport's, so the whole
  // viewport is asked to repaint.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->update();
  if (rect) w->update(*rect);
  else w->update();
}
}  // namespace

namespace ui::detail {
// Compares the widget's place and size with those last reported in the record and sends WM_MOVE
// and WM_SIZE only for a difference. ShowWindow, SetWindowPos and SetWindowPlacement can therefore
// each call it, even one inside another, without repeating a message.
void SendSizeIfChanged(HWND hwnd) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec || !rec->widget) return;
  QPoint pos = rec->widget->pos();
  QSize size = rec->widget->size();
  if (pos != rec->lastPos) {
    // Stored before the message goes out: a handler that moves or shows its window comes back
    // here, and must find this position already reported or it would be sent again.
    rec->lastPos = pos;
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(pos.x(), pos.y()));
  }
  // The WM_MOVE handler may have destroyed the window, so the record is looked up afresh instead
  // of using the old pointer.
  if (!(rec = Lookup(hwnd))) return;
  // Minimising keeps the size, but a window hears of it all the same.
  const UINT type = rec->widget->isMaximized() ? SIZE_MAXIMIZED : rec->widget->isMinimized() ? SIZE_MINIMIZED
                                                                                           : SIZE_RESTORED;
  // The type counts as well as the size: restoring a minimised window to its former 640 by 480
  // changes only the type, and WM_SIZE is still sent.
  if (size != rec->lastSize || type != rec->lastSizeType) {
    rec->lastSize = size;
    rec->lastSizeType = type;
    SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(size.width(), size.height()));
  }
}

void FixWindowSize(HWND hwnd) {
  WindowRecord* rec = Lookup(hwnd);
  // A fixed size makes Qt's minimum and maximum equal, which is the mark SetWindowPos uses to
  // recognise such a window. Child widgets are left alone.
  if (rec && rec->widget && rec->widget->isWindow()) rec->widget->setFixedSize(rec->widget->size());
}
}  // namespace ui::detail

BOOL ShowWindow(HWND hwnd, int cmd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w) return FALSE;
    // isHidden tells whether the widget itself was hidden, whatever its parents are, so a shown
    // child of a hidden parent counts as shown here, unlike in IsWindowVisible.
    BOOL was = !w->isHidden();
    switch (cmd) {
      case SW_HIDE: w->hide(); break;
      case SW_SHOWMAXIMIZED: w->showMaximized(); break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
      case SW_SHOWMINNOACTIVE: w->showMinimized(); break;
      case SW_RESTORE: w->showNormal(); break;
      default: w->show(); break;
    }
    // Sent only when the hidden state really flipped. Maximising a window that is already shown
    // gives no WM_SHOWWINDOW, just the WM_SIZE from the next call.
    if (was != !w->isHidden()) SendMessageW(hwnd, WM_SHOWWINDOW, cmd != SW_HIDE, 0);
    SendSizeIfChanged(hwnd);
    return was;
  });
}

// Walks up from the widget and stops at the first top-level window, so a dialog's answer does not
// depend on whether its owner is shown.
BOOL IsWindowVisible(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w || w->isHidden()) return FALSE;
    // Visible when it and every parent are shown, whether or not a screen
    // shows the top window.
    for (QWidget* p = w; p; p = p->isWindow() ? nullptr : p->parentWidget())
      if (p->isHidden()) return FALSE;
    return TRUE;
  });
}

// Returns whether the window was disabled before the call, not whether the call worked; an unknown
// handle also gives FALSE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w) return FALSE;
    BOOL wasDisabled = w->testAttribute(Qt::WA_ForceDisabled);
    // Qt disables a widget's child windows with it; a disabled owner leaves
    // the windows it owns (its modal dialogs among them) as they were, and
    // their focus too, which Qt takes from a control while it is disabled.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> owned;
    // Gathered before setEnabled, because afterwards the owned windows would already be disabled
    // and their focus lost. Windows the program disabled itself are left out, so the loop below
    // does not enable them by mistake. The QPointers turn null if a widget is deleted in between.
    if (!enable)
      for (QObject* child : w->children())
        if (auto* window = qobject_cast<QWidget*>(child); window && window->isWindow() &&
                                                           !window->testAttribute(Qt::WA_ForceDisabled))
          owned.emplace_back(window, window->focusWidget());
    w->setEnabled(enable);
    for (auto& [window, focus] : owned) {
      if (!window) continue;
      window->setEnabled(true);
      if (focus && focus->isEnabled() && window->focusWidget() != focus) focus->setFocus(Qt::OtherFocusReason);
    }
    // Equal values mean a change: was disabled (1) and now enabling (1), or was enabled (0) and
    // now disabling (0). Enabling an enabled window compares 0 with 1 and sends nothing.
    if (wasDisabled == static_cast<BOOL>(enable)) SendMessageW(hwnd, WM_ENABLE, enable, 0);
    return wasDisabled;
  });
}

BOOL IsWindowEnabled(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    // WA_ForceDisabled is set only on a widget that was disabled itself. A control that is grey
    // because its parent is disabled still counts as enabled, and EnableWindow's return value
    // follows the same rule.
    return w && !w->testAttribute(Qt::WA_ForceDisabled);
  });
}

BOOL IsZoomed(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    // A child control answers with the state of the top-level window that holds it.
    return w && w->window()->isMaximized();
  });
}
BOOL IsIconic(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    return w && w->isMinimized();
  });
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // SWP_NOZORDER is needed with the null handle: null is also HWND_TOP, so without the flag each
  // move would raise the window.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Starts from the present geometry and replaces only the parts the flags allow, then restacks,
// then shows or hides. Showing comes after the geometry is set, so the window appears in its new
// place and not first in the old one.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w) return FALSE;
    QRect g = w->geometry();
    if (!(flags & SWP_NOMOVE)) g.moveTo(x, y);
    // Negative sizes become 0: a width of -5 gives an empty window, not an inverted rectangle.
    if (!(flags & SWP_NOSIZE)) g.setSize(QSize(std::max(0, cx), std::max(0, cy)));
    // A window of fixed size takes the size the program gives it; only the
    // user cannot change it.
    if (w->isWindow() && g.size() != w->size() && w->minimumSize() == w->maximumSize()) w->setFixedSize(g.size());
    if (g != w->geometry()) w->setGeometry(g);
    if (!(flags & SWP_NOZORDER)) {
      if (after == HWND_BOTTOM) w->lower();
      else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) w->raise();
      else if (QWidget* a = W(after)) w->stackUnder(a);
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOWNA);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    // ShowWindow has reported already if it ran above; this call then finds nothing new and covers
    // the plain move or resize.
    SendSizeIfChanged(hwnd);
    return TRUE;
  });
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    QWidget* w = rec ? rec->widget.data() : nullptr;
    // A missing widget is reported as a bad handle before a null placement is looked at, so the
    // error code names the handle when both are wrong.
    if (!w || !placement) return SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE), FALSE;
    placement->flags = 0;
    placement->showCmd = w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    // A top-level window's restored rectangle on the screen; a child's in
    // its parent's client area.
    QRect normal = w->isWindow() ? w->normalGeometry() : w->geometry();
    // Qt can have no normal geometry to give for a top-level window; the current rectangle then
    // stands in, so the caller does not save an empty one.
    if (normal.isEmpty()) normal = w->geometry();
    placement->rcNormalPosition = FromQRect(normal);
    return TRUE;
  });
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    QWidget* w = rec ? rec->widget.data() : nullptr;
    if (!w || !placement) return SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE), FALSE;
    // The restored rectangle is set on the restored window; then the state.
    if (w->isMaximized() || w->isMinimized()) w->showNormal();
    w->setGeometry(ToQRect(placement->rcNormalPosition));
    // The state is applied after the rectangle, so a window shown maximised has this rectangle to
    // return to when it is restored.
    ShowWindow(hwnd, static_cast<int>(placement->showCmd));
    SendSizeIfChanged(hwnd);
    return TRUE;
  });
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w || !rect) return FALSE;
    *rect = RECT{0, 0, w->width(), w->height()};
    // A list view's or tree's client area lies inside its border and beside
    // the scroll bars it shows (its header belongs to it): a column as wide
    // as the client area then needs no sideways scrolling.
    if (auto* view = qobject_cast<QTreeView*>(w)) {
      // Its rows laid out first, as a Windows list lays them out when they
      // are added: the scroll bars it needs are known then.
      view->indexAt(QPoint(0, 0));
      // Judges by policy and scroll range and not by the bar's visibility, so the answer does not
      // wait for the window to be on screen. An as-needed bar counts once its maximum exceeds its
      // minimum.
      auto shown = [](const QScrollBar* bar, Qt::ScrollBarPolicy policy) {
        return policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && bar->maximum() > bar->minimum());
      };
      const int frame = view->frameWidth();
      const QScrollBar* down = view->verticalScrollBar();
      const QScrollBar* across = view->horizontalScrollBar();
      if (shown(down, view->verticalScrollBarPolicy())) rect->right -= down->sizeHint().width();
      if (shown(across, view->horizontalScrollBarPolicy())) rect->bottom -= across->sizeHint().height();
      // The frame is taken off on both sides. A tree 200 wide with a 1 pixel frame and a 16 pixel
      // vertical bar gives 200 - 16 - 2 = 182; a very small tree stops at 0.
      rect->right = std::max(0, static_cast<int>(rect->right) - 2 * frame);
      rect->bottom = std::max(0, static_cast<int>(rect->bottom) - 2 * frame);
    }
    return TRUE;
  });
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w || !rect) return FALSE;
    // The widget's own origin on the screen; right and bottom lie one past the last pixel, so x
    // 100 with width 50 gives right 150.
    QPoint p = w->mapToGlobal(QPoint(0, 0));
    *rect = RECT{p.x(), p.y(), p.x() + w->width(), p.y() + w->height()};
    return TRUE;
  });
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w || !point) return FALSE;
    QPoint p = w->mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
  });
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w || !point) return FALSE;
    QPoint p = w->mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{p.x(), p.y()};
    return TRUE;
  });
}

// Shifts the points by the distance between the two client origins; a null handle means the
// screen, with origin 0,0. With origins (100,50) and (30,20) the shift is (70,30), so (5,5)
// becomes (75,35). The shift is also returned, x in the low word and y in the high word.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT origin{0, 0}, target{0, 0};
  if (from) ClientToScreen(from, &origin);
  if (to) ClientToScreen(to, &target);
  int dx = origin.x - target.x, dy = origin.y - target.y;
  for (UINT i = 0; i < count; ++i) points[i].x += dx, points[i].y += dy;
  return MAKELONG(dx, dy);
}

HWND WindowFromPoint(POINT point) {
  return OnGui([&]() -> HWND { return HandleOf(QApplication::widgetAt(point.x, point.y)); });
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  return OnGui([&]() -> HWND {
    // Child geometry and the point are both in the parent's coordinates, so no mapping is needed.
    // Hidden children are passed over, and where children overlap the first one in ChildrenOf's
    // order wins.
    for (HWND c : ChildrenOf(parent)) {
      QWidget* w = W(c);
      if (w && !w->isHidden() && w->geometry().contains(point.x, point.y)) return c;
    }
    RECT r;
    GetClientRect(parent, &r);
    return PtInRect(&r, point) ? parent : nullptr;
  });
}

BOOL BringWindowToTop(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w) return FALSE;
    w->raise();
    return TRUE;
  });
}
BOOL SetForegroundWindow(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    QWidget* w = W(hwnd);
    if (!w) return FALSE;
    w->window()->raise();
    w->window()->activateWindow();
    return TRUE;
  });
}
// Qt knows only this program's active window, so the result is null while another program is in
// front.
HWND GetForegroundWindow() { return GetActiveWindow(); }
HWND GetActiveWindow() {
  return OnGui([&]() -> HWND { return HandleOf(QApplication::activeWindow()); });
}
BOOL FlashWindow(HWND hwnd, BOOL) {
  return OnGui([&]() -> BOOL {
    if (QWidget* w = W(hwnd)) QApplication::alert(w->window());
    return TRUE;
  });
}

// ---- painting requests ----
BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->widget) return FALSE;
    rec->pendingInvalidate = true;
    // An erase once asked for stays asked for: a later call with erase FALSE must not cancel it
    // before the window paints.
    rec->pendingErase = rec->pendingErase || erase;
    QRect r = rect ? ToQRect(*rect) : QRect();
    UpdateWidget(rec->widget, rect ? &r : nullptr);
    return TRUE;
  });
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  RECT box{};
  // Only the region's bounding box is passed on, so more than the region may be repainted. A null
  // or invalid region means the whole window.
  if (!region || GetRgnBox(region, &box) == ERROR_REGION) return InvalidateRect(hwnd, nullptr, erase);
  return InvalidateRect(hwnd, &box, erase);
}

BOOL ValidateRect(HWND hwnd, LPCRECT) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return FALSE;
    // The mark is kept for the whole window, not per rectangle, so the rectangle argument plays no
    // part.
    rec->pendingInvalidate = false;
    return TRUE;
  });
}

BOOL UpdateWindow(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->widget) return FALSE;
    // repaint draws before it returns, where update would only queue the drawing. As in
    // UpdateWidget, a scroll area's contents are drawn by its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(rec->widget.data())) area->viewport()->repaint();
    else rec->widget->repaint();
    return TRUE;
  });
}

bool ui::IsWindowExposed(HWND hwnd) {
  return OnGui([&]() -> bool {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->widget || !rec->widget->isVisible()) return false;
    // The native window exists only once Qt has created it, so it may be null. A widget can be
    // visible to Qt and still not be exposed on a screen, hence the second test.
    const QWindow* window = rec->widget->window()->windowHandle();
    return window && window->isExposed();
  });
}

// The order matters: areas are marked first and painted last, so RDW_INVALIDATE with RDW_UPDATENOW
// draws the new area within this call. A region takes precedence over the rectangle.
BOOL RedrawWindow(HWND hwnd, LPCRECT rect, HRGN region, UINT flags) {
  if (flags & RDW_INVALIDATE) {
    if (region) InvalidateRgn(hwnd, region, (flags & RDW_ERASE) != 0);
    else InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
  }
  if (flags & RDW_VALIDATE) ValidateRect(hwnd, rect);
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return FALSE;
    // The bounds are those of the paint in progress and are empty outside one; the return value
    // comes from the separate pending mark.
    if (rect) *rect = rec->inPaint ? FromQRect(rec->paintRegion.boundingRect()) : RECT{0, 0, 0, 0};
    return rec->pendingInvalidate;
  });
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  return OnGui([&]() -> int {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return 0;
    // The window owns the region from now on.
    if (rec->windowRegion && rec->windowRegion != region) DeleteObject(rec->windowRegion);
    rec->windowRegion = region;
    // A null region yields no object here, which removes the mask and gives the window back its
    // full rectangle.
    RegionObj* r = GdiGet<RegionObj>(region, OBJ_REGION);
    if (r) rec->widget->setMask(r->region);
    else rec->widget->clearMask();
    if (redraw) rec->widget->update();
    return 1;
  });
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  return OnGui([&]() -> int {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !rec->windowRegion) return ERROR_REGION;
    // Copies into the caller's region, which must already exist, so the window's own region handle
    // is never handed out.
    return CombineRgn(region, rec->windowRegion, nullptr, RGN_COPY);
  });
}

// ---- focus, capture, keyboard ----
HWND SetFocus(HWND hwnd) {
  return OnGui([&]() -> HWND {
    // Read before the focus moves, since the caller gets the previous holder back even when the
    // handle is unknown and nothing changes.
    HWND old = GetFocus();
    if (QWidget* w = W(hwnd)) {
      w->setFocus(Qt::OtherFocusReason);
      // Focus on a widget inside this one counts as success. Only when it went elsewhere is the
      // proxy, the inner widget that takes keys for a compound control, asked directly.
      if (QApplication::focusWidget() != w && !w->isAncestorOf(QApplication::focusWidget()) && w->focusProxy())
        w->focusProxy()->setFocus(Qt::OtherFocusReason);
    }
    return old;
  });
}

HWND GetFocus() {
  return OnGui([&]() -> HWND {
    QWidget* f = QApplication::focusWidget();
    // With no focus widget reported, the active window's own remembered one is used, so the caller
    // can still save and restore it.
    if (!f && QApplication::activeWindow()) f = QApplication::activeWindow()->focusWidget();
    return HandleOf(f);
  });
}

HWND SetCapture(HWND hwnd) {
  return OnGui([&]() -> HWND {
    HWND old = GetCapture();
    if (QWidget* w = W(hwnd)) w->grabMouse();
    return old;
  });
}
BOOL ReleaseCapture() {
  return OnGui([&]() -> BOOL {
    // Frees the mouse from whichever widget holds it, not from one particular window.
    if (QWidget* w = QWidget::mouseGrabber()) w->releaseMouse();
    return TRUE;
  });
}
HWND GetCapture() {
  return OnGui([&]() -> HWND { return HandleOf(QWidget::mouseGrabber()); });
}

short GetKeyState(int vk) {
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  Qt::MouseButtons b = QGuiApplication::mouseButtons();
  bool down = false;
  switch (vk) {
    case VK_SHIFT: down = m & Qt::ShiftModifier; break;
    case VK_CONTROL: down = m & Qt::ControlModifier; break;
    case VK_MENU: down = m & Qt::AltModifier; break;
    case VK_LBUTTON: down = b & Qt::LeftButton; break;
    case VK_RBUTTON: down = b & Qt::RightButton; break;
    case VK_MBUTTON: down = b & Qt::MiddleButton; break;
    default: break;
  }
  // A key counts as down if either Qt or InputModifierDown says so; keys outside the switch depend
  // on the latter alone.
  down = down || InputModifierDown(vk);
  // Only the top bit is ever set, which makes the short negative, so both a test for below zero
  // and a mask with 0x8000 work.
  return down ? static_cast<short>(0x8000) : 0;
}
short GetAsyncKeyState(int vk) { return GetKeyState(vk); }

// ---- timers ----
namespace {
struct TimerKey {
  HWND hwnd;
  UINT_PTR id;
  // Sorts by window first, so one window's timers lie side by side in the map; DestroyTimersOf
  // depends on this.
  bool operator<(const TimerKey& o) const { return hwnd != o.hwnd ? hwnd < o.hwnd : id < o.id; }
};
std::map<TimerKey, std::unique_ptr<QTimer>>& Timers() {
  // The map is never deleted, so no timer is destroyed by static cleanup at program exit, when the
  // Qt application may be gone.
  static auto* timers = new std::map<TimerKey, std::unique_ptr<QTimer>>();
  return *timers;
}
UINT_PTR g_nextTimerId = 0x7F00;
}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  return OnGui([&]() -> UINT_PTR {
    if (hwnd && !Lookup(hwnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), UINT_PTR(0);
    // Without a window the caller's id is ignored and a new one is made, the first being 0x7F01.
    // KillTimer needs that returned id together with the null handle.
    if (!hwnd) id = ++g_nextTimerId;
    auto& slot = Timers()[TimerKey{hwnd, id}];
    if (!slot) slot = std::make_unique<QTimer>();
    // Setting an existing timer again reuses its QTimer. The old connection must go first, or each
    // tick would also run the former procedure.
    slot->disconnect();
    // Intervals are at least 10 ms: asking for 1 gives 10, so a zero interval cannot keep the
    // event loop busy.
    slot->setInterval(static_cast<int>(std::max<UINT>(elapse, 10)));
    QObject::connect(slot.get(), &QTimer::timeout, [hwnd, id, proc] {
      // The window may have gone since the timer was set; the tick is then dropped.
      if (hwnd && !Lookup(hwnd)) return;
      if (proc) proc(hwnd, WM_TIMER, id, GetTickCount());
      else SendMessageW(hwnd, WM_TIMER, id, 0);
    });
    slot->start();
    return hwnd ? (id ? id : 1) : id;
  });
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  return OnGui([&]() -> BOOL {
    auto it = Timers().find(TimerKey{hwnd, id});
    if (it == Timers().end()) return FALSE;
    it->second->stop();
    // The timer may be the one whose signal is running: let Qt free it.
    it->second.release()->deleteLater();
    // release has already emptied the slot, so erasing removes only the map entry and does not
    // delete the timer a second time.
    Timers().erase(it);
    return TRUE;
  });
}

namespace ui::detail {
bool TimerExists(HWND hwnd, UINT_PTR id) { return Timers().count(TimerKey{hwnd, id}) > 0; }
void DestroyTimersOf(HWND hwnd) {
  auto& t = Timers();
  // Begins at the window's lowest possible id and stops at the first key of another window. erase
  // returns the next entry, which keeps the loop valid while it removes.
  for (auto it = t.lower_bound(TimerKey{hwnd, 0}); it != t.end() && it->first.hwnd == hwnd;) {
    it->second->stop();
    it->second.release()->deleteLater();
    it = t.erase(it);
  }
}
}  // namespace ui::detail

// ---- cursors and system values ----
BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  QPoint p = QCursor::pos();
  *point = POINT{p.x(), p.y()};
  return TRUE;
}
BOOL SetCursorPos(int x, int y) {
  QCursor::setPos(x, y);
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // Only cursors named by number are known; a text name gives null. The number is the pointer
  // value itself, so it must not be read as a string.
  if (!IS_INTRESOURCE(name)) return nullptr;
  static std::map<WORD, HCURSOR> cursors;
  WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  auto it = cursors.find(id);
  if (it != cursors.end()) return it->second;
  static const std::pair<WORD, Qt::CursorShape> kShapes[] = {
      {32512, Qt::ArrowCursor},    {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
      {32515, Qt::CrossCursor},    {32516, Qt::UpArrowCursor},   {32642, Qt::SizeFDiagCursor},
      {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},  {32645, Qt::SizeVerCursor},
      {32646, Qt::SizeAllCursor},  {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
      {32650, Qt::BusyCursor},     {32651, Qt::WhatsThisCursor}};
  for (auto& [num, shape] : kShapes)
    if (num == id) return cursors[id] = MakeSystemIcon(QImage(), true, shape);
  // An unknown number is not cached, so the map holds only cursors that were made.
  return nullptr;
}

namespace {
HCURSOR g_cursor = nullptr;
}
HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  // Remembered even when it is null or no icon object is found for it; in those cases the widget
  // keeps the cursor it shows.
  g_cursor = cursor;
  IconObj* c = IconLookup(cursor);
  // The widget holding the mouse comes first, because during a drag the pointer may be over
  // another one.
  QWidget* w = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : QApplication::widgetAt(QCursor::pos());
  if (w && c) {
    // A shape of 0 or more picks one of Qt's standard cursors; a negative one means a picture with
    // its own hot spot.
    if (c->shape >= 0) w->setCursor(static_cast<Qt::CursorShape>(c->shape));
    else w->setCursor(QCursor(QPixmap::fromImage(c->image), c->hotspot.x, c->hotspot.y));
  }
  return old;
}
HCURSOR GetCursor() { return g_cursor; }
int ShowCursor(BOOL show) { return show ? 0 : -1; }

DWORD GetMessagePos() {
  // Where the mouse was for the input last handled, else where it is now.
  POINT p{};
  if (!LastInputPosition(&p)) {
    QPoint now = QCursor::pos();
    p = POINT{now.x(), now.y()};
  }
  // x goes in the low word and y in the high word: (100,50) gives 0x00320064. Screens left of or
  // above the main one have negative coordinates, so the halves must be read back as signed
  // shorts.
  return static_cast<DWORD>(MAKELONG(p.x, p.y));
}
BOOL MessageBeep(UINT) {
  if (QApplication::instance()) QApplication::beep();
  return TRUE;
}
BOOL WinHelpW(HWND, LPCWSTR, UINT, ULONG_PTR) { return FALSE; }

// ---- rectangles ----
BOOL SetRect(LPRECT r, int l, int t, int rr, int b) { return r ? (*r = RECT{l, t, rr, b}, TRUE) : FALSE; }
BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT d, LPCRECT s) { return d && s ? (*d = *s, TRUE) : FALSE; }
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  // Each side moves, so a dx of 2 widens the rectangle by 4; negative values shrink it.
  r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
  return TRUE;
}
// Null and inverted rectangles count as empty too, which IntersectRect and UnionRect rely on.
BOOL IsRectEmpty(LPCRECT r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// Left and top belong to the rectangle, right and bottom do not: 0,0,10,10 holds (9,9) but not
// (10,10), so adjoining rectangles never share a point.
BOOL PtInRect(LPCRECT r, POINT p) { return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }
BOOL IntersectRect(LPRECT d, LPCRECT a, LPCRECT b) {
  if (!d || !a || !b) return FALSE;
  // Worked out in a local first, so the destination may be one of the sources. Rectangles that
  // only touch, 0 to 10 and 10 to 20, give left 10 and right 10, which is empty: the destination
  // is cleared and the result is FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) return SetRectEmpty(d), FALSE;
  *d = r;
  return TRUE;
}
BOOL UnionRect(LPRECT d, LPCRECT a, LPCRECT b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle is left out of the union; otherwise one at 0,0 would stretch the result to
  // the origin. With both empty, the second is copied and the result is FALSE.
  if (IsRectEmpty(a)) return *d = *b, !IsRectEmpty(b);
  if (IsRectEmpty(b)) return *d = *a, TRUE;
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL EqualRect(LPCRECT a, LPCRECT b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
