// Qt events into window messages: the widget of windows the layer draws
// itself, and one application-wide filter that turns mouse, keyboard and
// focus events of every window into WM_* messages before Qt acts on them.

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowHooks.h"

namespace ui::detail {
namespace {

// The window's handlers draw during WM_PAINT, and the result is kept in the record's surface, an
// image as large as the widget. Each paint brings that surface up to date if needed and then
// copies it to the screen.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt reports moves only while a button is held, and the window would get no
    // WM_MOUSEMOVE for plain hovering.
    setMouseTracking(true);
    // Qt need not clear the background first, since paintEvent covers the whole region from the
    // surface; clearing would only add flicker.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    HWND h = HandleOf(this);
    WindowRecord* rec = Lookup(h);
    if (!rec) return;
    // An image with no width or height is null and cannot be painted on, so an empty widget still
    // gets a surface of one pixel.
    QSize want = size().expandedTo(QSize(1, 1));
    // After a resize the old pixels are carried over at the top left and any newly gained strip
    // starts in the button face colour. Both pending flags are set, so that the window erases and
    // draws the new surface in full.
    if (rec->surface.size() != want) {
      QImage next(want, QImage::Format_RGB32);
      next.fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
      if (!rec->surface.isNull()) QPainter(&next).drawImage(0, 0, rec->surface);
      rec->surface = std::move(next);
      rec->pendingErase = true;
      rec->pendingInvalidate = true;
    }
    // "ovblit" asks for a copy of the surface without a WM_PAINT. It holds for one paint only, as
    // it is cleared below, and a pending invalidation overrides it, because the surface is then
    // out of date.
    bool blitOnly = property("ovblit").toBool() && !rec->pendingInvalidate;
    setProperty("ovblit", QVariant());
    if (!blitOnly) {
      // A paint that our code did not ask for (exposure, a first show, a
      // render to an image) erases first, as the system would.
      if (!rec->pendingInvalidate) rec->pendingErase = true;
      rec->pendingInvalidate = false;
      rec->paintRegion = e->region();
      rec->inPaint = true;
      // The handler may destroy the window, which makes rec stale. That is why the record is
      // looked up again after this call, and once more before the copy.
      SendMessageW(h, WM_PAINT, 0, 0);
      if ((rec = Lookup(h))) rec->inPaint = false;
    }
    if ((rec = Lookup(h))) {
      QPainter p(this);
      // Just the exposed rectangles are copied, each from the same place in the surface, so widget
      // and surface coordinates must stay equal.
      for (const QRect& r : e->region()) p.drawImage(r, rec->surface, r);
    }
  }

  void closeEvent(QCloseEvent* e) override {
    // An accepted close event would let Qt hide the widget at once. Ignoring it leaves the
    // decision to the window, which hears SC_CLOSE and may refuse or ask first.
    e->ignore();
    if (HWND h = HandleOf(this)) SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    // Maximizing, minimizing and restoring arrive as a state change, so the window's size is
    // checked here as well as on Qt's resize events.
    if (e->type() == QEvent::WindowStateChange)
      if (HWND h = HandleOf(this)) SendSizeIfChanged(h);
  }
};

// Qt's buttons() is the state after the event: a press includes its own button, a release no
// longer does. A left press with Shift held gives MK_LBUTTON | MK_SHIFT, which is 1 | 4 = 5.
UINT MouseFlags(const QMouseEvent* e) {
  UINT f = 0;
  if (e->buttons() & Qt::LeftButton) f |= MK_LBUTTON;
  if (e->buttons() & Qt::RightButton) f |= MK_RBUTTON;
  if (e->buttons() & Qt::MiddleButton) f |= MK_MBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) f |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

// Relies on the numbering of the messages, where each button has down, up and double click in a
// row: WM_LBUTTONDOWN is 0x201, its release 0x202 and its double click 0x203. Without dblClicks
// the second press of a double click is reported as a plain press. Other buttons give 0.
UINT ButtonMessage(QEvent::Type type, Qt::MouseButton button, bool dblClicks) {
  int base = button == Qt::LeftButton ? WM_LBUTTONDOWN : button == Qt::RightButton ? WM_RBUTTONDOWN
             : button == Qt::MiddleButton                                         ? WM_MBUTTONDOWN
                                                                                  : 0;
  if (!base) return 0;
  if (type == QEvent::MouseButtonRelease) return static_cast<UINT>(base + 1);
  if (type == QEvent::MouseButtonDblClick && dblClicks) return static_cast<UINT>(base + 2);
  return static_cast<UINT>(base);
}

bool IsButtonDown(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_LBUTTONDBLCLK ||
         msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK;
}

// The thread's mouse hooks see the message first; true when one of them
// kept it from the window (or the window died meanwhile).
bool Swallowed(HWND h, UINT msg, QPoint screen, DWORD mouseData) {
  if (!HasHooks(WH_MOUSE)) return false;
  MOUSEHOOKSTRUCTEX info{};
  info.pt = POINT{screen.x(), screen.y()};
  info.hwnd = h;
  info.wHitTestCode = HTCLIENT;
  info.mouseData = mouseData;
  return RunHooks(WH_MOUSE, HC_ACTION, msg, reinterpret_cast<LPARAM>(&info)) != 0 || !Lookup(h);
}

// A press in a window that is not the active one asks it first whether to
// activate and whether to take the click (a child is never the active
// window, so it is always asked, and asks its parents).
LRESULT MouseActivate(HWND h, UINT msg) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !rec->widget) return MA_ACTIVATE;
  if (!(rec->style & WS_CHILD) && QApplication::activeWindow() == rec->widget->window()) return MA_ACTIVATE;
  HWND top = GetAncestor(h, GA_ROOT);
  return SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(HTCLIENT, msg));
}

// Sees the application's events before their receivers do. Returning true keeps the event from Qt,
// false lets the widget handle it as usual. For windows the layer draws itself mouse input stops
// here in any case; for a toolkit control it stops only when the message was consumed on the way.
class InputBridge : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    QEvent::Type t = e->type();
    switch (t) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::FocusIn:
      case QEvent::FocusOut:
      case QEvent::ContextMenu:
      case QEvent::Leave:
      case QEvent::Resize:
      case QEvent::Move: break;
      // Every event of the application passes through here, so the kinds that have no message are
      // let go before any lookup.
      default: return false;
    }
    if (!o->isWidgetType()) return false;
    HWND h = HandleOf(o);
    WindowRecord* rec = Lookup(h);
    if (!rec || !rec->widget) return false;
    if (t == QEvent::Resize || t == QEvent::Move) {
      // The event may belong to an inner widget of the window, whose size and place say nothing
      // about the window's own. Qt still gets the event, as its layouts depend on it.
      if (o == rec->widget) SendSizeIfChanged(h);
      return false;
    }
    // An event Qt hands on to a parent widget of the same window was
    // delivered already.
    if (e == last_ && h == lastHwnd_ && t == lastType_) return lastResult_;
    // A disabled window takes no input, as on the desktop: the main window
    // under a modal window of its own hears no click or key, also in the
    // windows the layer draws itself, which Qt would otherwise leave to us.
    if (t != QEvent::FocusIn && t != QEvent::FocusOut && t != QEvent::Leave && !rec->widget->isEnabled()) return true;
    // Tells windows drawn by the layer from toolkit controls, which have a behaviour of their own
    // in Qt that must go on working.
    bool own = dynamic_cast<WindowWidget*>(rec->widget.data()) != nullptr;
    bool consumed = Deliver(static_cast<QWidget*>(o), h, rec, e, own);
    last_ = e, lastHwnd_ = h, lastType_ = t, lastResult_ = consumed;
    return consumed;
  }

 private:
  bool Deliver(QWidget* w, HWND h, WindowRecord* rec, QEvent* e, bool own) {
    QEvent::Type t = e->type();
    switch (t) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(e);
        // Noted before any message is sent, so that a handler asking InputModifierDown or
        // LastInputPosition gets the state belonging to this event.
        NoteInputModifiers(me->modifiers() & Qt::ShiftModifier, me->modifiers() & Qt::ControlModifier,
                           me->modifiers() & Qt::AltModifier);
        QPoint g = me->globalPosition().toPoint();
        // The receiver may be an inner widget, so its local position could be off by that widget's
        // offset. Going through screen coordinates gives a position relative to the window itself.
        QPoint p = rec->widget->mapFromGlobal(g);
        NoteInputPosition(g);
        UINT msg = t == QEvent::MouseMove
                       ? WM_MOUSEMOVE
                       : ButtonMessage(t, me->button(), !own || (rec->classStyle & CS_DBLCLKS));
        // A button without a message ends at a window of the layer but goes on to Qt for a toolkit
        // control.
        if (!msg) return own;
        if (Swallowed(h, msg, g, 0)) return true;
        if (IsButtonDown(msg)) {
          LRESULT activate = MouseActivate(h, msg);
          // The window may have been destroyed while it was asked. The two "eat" answers drop the
          // click, and neither the window nor Qt sees it.
          if (!Lookup(h) || activate == MA_ACTIVATEANDEAT || activate == MA_NOACTIVATEANDEAT) return true;
        }
        bool consumed = DeliverInput(h, msg, MouseFlags(me), MAKELPARAM(p.x(), p.y()));
        (void)w;
        return own || consumed;
      }
      case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        QPoint g = we->globalPosition().toPoint();
        NoteInputPosition(g);
        // Qt and WM_MOUSEWHEEL both count 120 for one notch of a common wheel, so the value needs
        // no scaling.
        short delta = static_cast<short>(we->angleDelta().y());
        // The cast to WORD keeps the sign of a negative delta from spreading: -120 becomes 0xFF88
        // and then 0xFF880000 in the high word.
        if (Swallowed(h, WM_MOUSEWHEEL, g, static_cast<DWORD>(static_cast<WORD>(delta)) << 16)) return true;
        WPARAM wp = MAKEWPARAM(0, delta);
        // Unlike the other mouse messages, the wheel carries screen coordinates, hence g and not a
        // position within the window.
        bool consumed = DeliverInput(h, WM_MOUSEWHEEL, wp, MAKELPARAM(g.x(), g.y()));
        return own || consumed;
      }
      case QEvent::ContextMenu: {
        auto* ce = static_cast<QContextMenuEvent*>(e);
        // A menu asked for by key has no mouse position; -1 tells the handler to choose a place
        // itself.
        LPARAM lp = ce->reason() == QContextMenuEvent::Keyboard ? LPARAM(-1)
                                                                 : MAKELPARAM(ce->globalPos().x(), ce->globalPos().y());
        bool consumed = DeliverInput(h, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(h), lp);
        return own || consumed;
      }
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        // A disabled window takes no keys, as the system gives it none:
        // the window manager may still focus a window that a modal dialog
        // disabled, and its Return or Escape would act behind the dialog.
        if (!rec->widget->isEnabled()) return true;
        auto* ke = static_cast<QKeyEvent*>(e);
        NoteInputModifiers(ke->modifiers() & Qt::ShiftModifier, ke->modifiers() & Qt::ControlModifier,
                           ke->modifiers() & Qt::AltModifier);
        UINT vk = VirtualKeyOf(ke->key());
        bool alt = ke->modifiers() & Qt::AltModifier;
        // The low word is a repeat count of 1. Bit 30 says the key was down before and bit 31 that
        // it is being released: a first press gives 1, an automatic repeat 0x40000001 and a
        // release 0xC0000001.
        LPARAM lp = 1 | (ke->isAutoRepeat() ? (1 << 30) : 0) | (t == QEvent::KeyRelease ? (3u << 30) : 0);
        if (t == QEvent::KeyRelease) {
          if (!vk) return false;
          bool consumed = DeliverInput(h, alt ? WM_SYSKEYUP : WM_KEYUP, vk, lp);
          return own || consumed;
        }
        if (vk) {
          MSG msg{h, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, lp, GetTickCount(), {}};
          // Accelerators and dialog keys get their chance before the window, as in a message loop.
          // They may also close the window, so it is looked up again before the key is delivered.
          if (PreTranslate(msg)) return true;
          if (!Lookup(h)) return true;
          // A control that consumed the key gets no character for it. A window of the layer still
          // does, because its key message and its WM_CHAR are separate steps.
          if (DeliverInput(h, msg.message, vk, lp) && !own) return true;
        }
        QString text = ke->text();
        bool consumed = false;
        // Text typed with Ctrl held is not sent as characters. Of the control characters only
        // Return and Backspace pass, and the window is checked first because the key message may
        // have destroyed it.
        if (!text.isEmpty() && !(ke->modifiers() & Qt::ControlModifier) && Lookup(h))
          for (QChar c : text)
            if (c.unicode() >= 0x20 || c.unicode() == '\r' || c.unicode() == '\b')
              consumed = DeliverInput(h, alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), lp) || consumed;
        // Windows of the layer keep all keys but Tab, which Qt needs to move the focus; Shift+Tab
        // counts as Tab here too.
        return own ? vk != VK_TAB : consumed;
      }
      case QEvent::FocusIn:
      case QEvent::FocusOut:
        // Focus events are never held back, since Qt has to do its own focus work whatever the
        // window answers.
        DeliverInput(h, t == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
        return false;
      case QEvent::Leave:
        // Windows of ours hear that the mouse left them as if they had
        // asked for it (TrackMouseEvent); a control of the toolkit does not.
        if (own && w == rec->widget.data()) DeliverInput(h, WM_MOUSELEAVE, 0, 0);
        return false;
      default: return false;
    }
  }

  QEvent* last_ = nullptr;
  HWND lastHwnd_ = nullptr;
  QEvent::Type lastType_ = QEvent::None;
  bool lastResult_ = false;
};

}  // namespace

QWidget* MakeWindowWidget(WindowRecord&, QWidget* parent) { return new WindowWidget(parent); }

namespace {
// The keyboard and mouse state as of the last input event the bridge delivered, not the state of
// the devices at this moment.
bool g_shift = false, g_ctrl = false, g_alt = false;
bool g_hasPosition = false;
QPoint g_position;
}  // namespace
void NoteInputModifiers(bool shift, bool ctrl, bool alt) { g_shift = shift, g_ctrl = ctrl, g_alt = alt; }
void NoteInputPosition(QPoint screen) { g_hasPosition = true, g_position = screen; }
// Returns false until the first mouse event has been seen, and then leaves *screen untouched. A
// null screen just asks whether a position is known.
bool LastInputPosition(POINT* screen) {
  if (g_hasPosition && screen) *screen = POINT{g_position.x(), g_position.y()};
  return g_hasPosition;
}
bool InputModifierDown(int vk) {
  return (vk == VK_SHIFT && g_shift) || (vk == VK_CONTROL && g_ctrl) || (vk == VK_MENU && g_alt);
}

void InstallInputBridge() {
  static InputBridge* bridge = nullptr;
  // Repeated calls install one filter only. A call made before the application object exists does
  // nothing and may be repeated later.
  if (bridge || !QCoreApplication::instance()) return;
  bridge = new InputBridge();
  QCoreApplication::instance()->installEventFilter(bridge);
}

// A window may hold its content in an inner widget, named by its "ovclient" property; without one,
// or when it is not a widget, the window's own widget serves. The record must have a widget.
QWidget* ClientContainer(WindowRecord& record) {
  QVariant v = record.widget->property("ovclient");
  if (v.isValid())
    if (auto* client = qobject_cast<QWidget*>(v.value<QObject*>())) return client;
  return record.widget;
}

void ApplyWindowFont(WindowRecord& record, HFONT font) {
  if (record.widget) record.widget->setFont(FontOf(font));
}

// Letters and digits have the same codes in Qt and in Windows (Key_A and 'A' are both 0x41), and
// function keys run in sequence, so F5 becomes VK_F1 + 4. A result of 0 means no virtual key: no
// key message is sent, though the typed text still arrives as characters.
UINT VirtualKeyOf(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return static_cast<UINT>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_End: return VK_END;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Menu: return VK_APPS;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_CapsLock: return VK_CAPITAL;
    case Qt::Key_NumLock: return VK_NUMLOCK;
    case Qt::Key_ScrollLock: return VK_SCROLL;
    case Qt::Key_Print: return VK_SNAPSHOT;
    case Qt::Key_Help: return VK_HELP;
    case Qt::Key_Plus:
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Slash: return 0xBF;
    default: return 0;
  }
}

// Runs the named keys through VirtualKeyOf, so the two directions cannot drift apart. Where two Qt
// keys share a code the one listed here is returned: VK_RETURN gives Key_Return, not Key_Enter,
// and VK_TAB gives Key_Tab, not Key_Backtab. Codes not covered give 0.
int QtKeyOf(UINT vk) {
  for (int k : {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Insert,
                Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_Up,
                Qt::Key_Right, Qt::Key_Down, Qt::Key_Space, Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt,
                Qt::Key_Menu})
    if (VirtualKeyOf(k) == vk) return k;
  if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return static_cast<int>(vk);
  if (vk >= VK_F1 && vk <= VK_F12) return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
  return 0;
}

}  // namespace ui::detail
