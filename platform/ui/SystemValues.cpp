// What the system says: screen sizes and work areas from Qt's screens, the
// sizes of the active style, the system colours from the application's
// palette, the mouse settings of the platform, and the desktop window.

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QStyleHints>
#include <array>
#include <cstdlib>
#include <unistd.h>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"
#include "platform/win32/Thread.h"

using namespace ui::detail;

namespace {


// Answers Windows-style questions about screens, style sizes, colours and mouse settings by asking
// Qt at the moment of the call, and turns Qt's change signals into window messages. The global
// functions run their bodies through OnGui, while the helpers here call Qt directly and rely on
// being reached on that path. Three pieces of state are shared: the table of system brushes, the
// desktop window's handle and one watcher object, all filled on demand. On a change the shared
// state is updated first and the windows are told afterwards, so a handler that asks again gets
// the new values.
QScreen* Primary() { return QGuiApplication::primaryScreen(); }

// Without a primary screen this is a default QRect, whose width and height read as 0, so callers
// need no null test of their own.
QRect ScreenRect() {
  QScreen* s = Primary();
  return s ? s->geometry() : QRect();
}

QRect WorkArea() {
  QScreen* s = Primary();
  return s ? s->availableGeometry() : QRect();
}

int Metric(QStyle::PixelMetric metric) { return QApplication::style()->pixelMetric(metric); }

// The palette colour each system colour is taken from. Colours Windows has
// and a palette has not are derived from the nearest role.
QColor PaletteColor(const QPalette& p, int index) {
  using R = QPalette::ColorRole;
  // Reads the Active group, so the colours do not depend on which window has the focus. The two
  // greyed texts below name the Disabled group themselves.
  auto c = [&](R role) { return p.color(QPalette::Active, role); };
  switch (index) {
    case COLOR_SCROLLBAR: return c(R::Button);
    case COLOR_BACKGROUND: return c(R::Dark);
    case COLOR_ACTIVECAPTION:
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT: return c(R::Highlight);
    case COLOR_INACTIVECAPTION: return c(R::Mid);
    case COLOR_MENU:
    case COLOR_MENUBAR: return c(R::Window);
    case COLOR_WINDOW: return c(R::Base);
    case COLOR_WINDOWFRAME: return c(R::Dark);
    case COLOR_MENUTEXT: return c(R::WindowText);
    case COLOR_WINDOWTEXT: return c(R::Text);
    case COLOR_CAPTIONTEXT:
    case COLOR_HIGHLIGHTTEXT: return c(R::HighlightedText);
    case COLOR_ACTIVEBORDER:
    case COLOR_INACTIVEBORDER:
    case COLOR_BTNFACE: return c(R::Button);
    case COLOR_APPWORKSPACE: return c(R::Mid);
    case COLOR_BTNSHADOW: return c(R::Mid);
    case COLOR_GRAYTEXT: return p.color(QPalette::Disabled, R::Text);
    case COLOR_BTNTEXT: return c(R::ButtonText);
    case COLOR_INACTIVECAPTIONTEXT: return p.color(QPalette::Disabled, R::WindowText);
    case COLOR_BTNHIGHLIGHT: return c(R::Light);
    case COLOR_3DDKSHADOW: return c(R::Shadow);
    case COLOR_3DLIGHT: return c(R::Midlight);
    case COLOR_INFOTEXT: return c(R::ToolTipText);
    case COLOR_INFOBK: return c(R::ToolTipBase);
    case COLOR_HOTLIGHT: return c(R::Link);
    // The factor is a percentage of the colour's brightness: at 150, a brightness of 100 becomes
    // 150.
    case COLOR_GRADIENTACTIVECAPTION: return c(R::Highlight).lighter(150);
    case COLOR_GRADIENTINACTIVECAPTION: return c(R::Mid).lighter(120);
    // An invalid colour marks an index with no counterpart. GetSysColor turns it into 0 and
    // GetSysColorBrush into null.
    default: return QColor();
  }
}

// Size of the brush table and the first index that is refused; it relies on COLOR_MENUBAR being
// the highest colour index.
constexpr int kSysColors = COLOR_MENUBAR + 1;

// The brushes handed out, one per colour, recoloured when the palette
// changes (a system colour brush always paints the current colour).
std::array<HBRUSH, kSysColors>& Brushes() {
  // The braces set every slot to null, which means that no brush has been made for that colour
  // yet.
  static std::array<HBRUSH, kSysColors> brushes{};
  return brushes;
}

// Null until GetDesktopWindow first runs. The handle can outlive its record, so users of it go
// through Lookup before touching the window.
HWND g_desktop = nullptr;

// Does nothing while there is no desktop window, so screen changes may arrive before anyone has
// asked for one.
void PlaceDesktop() {
  WindowRecord* rec = Lookup(g_desktop);
  if (!rec || !rec->widget) return;
  rec->widget->setGeometry(ScreenRect());
  SendSizeIfChanged(g_desktop);
}

// Builds a separate list, so a message handler may create or destroy windows while a caller walks
// it. Callers therefore test IsWindow before each send.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  for (HWND h : AllWindows())
    if (h != g_desktop && !(Lookup(h)->style & WS_CHILD)) out.push_back(h);
  return out;
}

// Tells the windows what changed on the system's side.
class SystemWatcher : public QObject {
 public:
  // A filter on the application object also sees events bound for other objects. The comparison
  // with the instance keeps one palette change from being handled once per receiver, and returning
  // false lets the event travel on.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == QCoreApplication::instance() && e->type() == QEvent::ApplicationPaletteChange) PaletteChanged();
    return false;
  }
  void WatchScreen(QScreen* screen) {
    if (!screen) return;
    // UniqueConnection keeps a screen that becomes primary a second time from reporting each
    // change twice. A former primary screen stays connected, but ScreenChanged reads the current
    // primary afresh.
    connect(screen, &QScreen::geometryChanged, this, &SystemWatcher::ScreenChanged, Qt::UniqueConnection);
    connect(screen, &QScreen::availableGeometryChanged, this, &SystemWatcher::ScreenChanged, Qt::UniqueConnection);
  }
  // The desktop window is resized before the messages go out, so a handler that measures it finds
  // the new size. For a 1920 by 1080 screen the low word of lParam is 1920 and the high word 1080;
  // wParam carries the colour depth, or 32 without a screen.
  void ScreenChanged() {
    PlaceDesktop();
    QRect r = ScreenRect();
    for (HWND h : TopLevelWindows())
      if (IsWindow(h)) SendMessageW(h, WM_DISPLAYCHANGE, static_cast<WPARAM>(Primary() ? Primary()->depth() : 32),
                                    MAKELPARAM(r.width(), r.height()));
  }

 private:
  // Brushes are recoloured in place, so handles already handed out stay valid and paint the new
  // colour. This has to come before the messages, since handlers may paint at once.
  void PaletteChanged() {
    for (int i = 0; i < kSysColors; ++i)
      if (auto* brush = GdiGet<BrushObj>(Brushes()[static_cast<size_t>(i)], OBJ_BRUSH))
        brush->brush.lbColor = GetSysColor(i);
    for (HWND h : TopLevelWindows())
      if (IsWindow(h)) SendMessageW(h, WM_SYSCOLORCHANGE, 0, 0);
    // Windows the layer draws keep what they painted: they paint again.
    for (HWND h : AllWindows())
      if (IsWindow(h)) InvalidateRect(h, nullptr, TRUE);
  }
};

// Makes the watcher once, and only when the application object exists. An earlier call returns
// null and leaves the pointer null, so a later call tries again.
SystemWatcher* Watcher() {
  static SystemWatcher* watcher = nullptr;
  if (!watcher && QCoreApplication::instance()) {
    watcher = new SystemWatcher();
    QCoreApplication::instance()->installEventFilter(watcher);
    watcher->WatchScreen(Primary());
    // A change of primary screen need not alter any screen's geometry, so ScreenChanged is called
    // by hand after the new screen is connected.
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, watcher, [](QScreen* screen) {
      Watcher()->WatchScreen(screen);
      Watcher()->ScreenChanged();
    });
  }
  return watcher;
}

}  // namespace

namespace ui::detail {
void WatchSystemChanges() { Watcher(); }
}  // namespace ui::detail

// Returns 0 for an index out of range or without a colour. That is also the value of black, so a
// caller that must tell them apart can ask GetSysColorBrush, which returns null.
DWORD GetSysColor(int index) {
  return OnGui([&]() -> DWORD {
    if (index < 0 || index >= kSysColors) return 0;
    QColor c = PaletteColor(QApplication::palette(), index);
    return c.isValid() ? FromQColor(c) : 0;
  });
}

HBRUSH GetSysColorBrush(int index) {
  return OnGui([&]() -> HBRUSH {
    if (index < 0 || index >= kSysColors || !PaletteColor(QApplication::palette(), index).isValid()) return nullptr;
    // The watcher must be running once a brush is out, or a palette change would leave the brush
    // in its old colour.
    Watcher();
    // A reference into the table, so the handle stored below is the one later calls for this
    // colour return.
    HBRUSH& slot = Brushes()[static_cast<size_t>(index)];
    if (!slot) {
      auto o = std::make_unique<BrushObj>();
      o->type = OBJ_BRUSH;
      o->stock = true;
      o->brush = {BS_SOLID, GetSysColor(index), 0};
      slot = static_cast<HBRUSH>(GdiAdd(std::move(o)));
    }
    return slot;
  });
}

int GetSystemMetrics(int index) {
  return OnGui([&]() -> int {
    QStyleHints* hints = QGuiApplication::styleHints();
    QRect screen = ScreenRect(), work = WorkArea();
    QRect virtualScreen = Primary() ? Primary()->virtualGeometry() : QRect();
    switch (index) {
      case SM_CXSCREEN: return screen.width();
      case SM_CYSCREEN: return screen.height();
      case SM_CXFULLSCREEN: return work.width();
      // The work area less one title bar: 1040 high with a bar of 30 gives 1010.
      case SM_CYFULLSCREEN: return work.height() - Metric(QStyle::PM_TitleBarHeight);
      case SM_CXMAXIMIZED: return work.width();
      case SM_CYMAXIMIZED: return work.height();
      case SM_XVIRTUALSCREEN: return virtualScreen.x();
      case SM_YVIRTUALSCREEN: return virtualScreen.y();
      case SM_CXVIRTUALSCREEN: return virtualScreen.width();
      case SM_CYVIRTUALSCREEN: return virtualScreen.height();
      case SM_CMONITORS: return static_cast<int>(QGuiApplication::screens().size());
      case SM_CXVSCROLL:
      case SM_CYHSCROLL:
      case SM_CYVSCROLL:
      case SM_CXHSCROLL: return Metric(QStyle::PM_ScrollBarExtent);
      case SM_CYVTHUMB:
      case SM_CXHTHUMB: return Metric(QStyle::PM_ScrollBarSliderMin);
      case SM_CYCAPTION:
      case SM_CYSIZE:
      case SM_CXSIZE: return Metric(QStyle::PM_TitleBarHeight);
      // Multiplies before dividing to lose less in integer arithmetic: 30 gives 90 / 4 = 22.
      case SM_CYSMCAPTION: return Metric(QStyle::PM_TitleBarHeight) * 3 / 4;
      case SM_CYMENU:
        return QFontMetrics(QApplication::font("QMenuBar")).height() + 2 * Metric(QStyle::PM_MenuBarVMargin) +
               2 * Metric(QStyle::PM_MenuBarPanelWidth) + 2 * Metric(QStyle::PM_MenuVMargin);
      // Qt measures in device-independent pixels, in which a thin line is one.
      case SM_CXBORDER:
      case SM_CYBORDER: return 1;
      case SM_CXEDGE:
      case SM_CYEDGE:
      case SM_CXFIXEDFRAME:
      case SM_CYFIXEDFRAME: return Metric(QStyle::PM_DefaultFrameWidth);
      case SM_CXSIZEFRAME:
      case SM_CYSIZEFRAME: return Metric(QStyle::PM_MdiSubWindowFrameWidth);
      case SM_CXMIN:
      // With a title bar of 30 and a frame of 4 the least width is 90 + 8 = 98; the least height
      // below is 30 + 8 = 38.
      case SM_CXMINTRACK: return 3 * Metric(QStyle::PM_TitleBarHeight) + 2 * Metric(QStyle::PM_MdiSubWindowFrameWidth);
      case SM_CYMIN:
      case SM_CYMINTRACK: return Metric(QStyle::PM_TitleBarHeight) + 2 * Metric(QStyle::PM_MdiSubWindowFrameWidth);
      case SM_CXICON:
      case SM_CYICON: return Metric(QStyle::PM_LargeIconSize);
      case SM_CXSMICON:
      case SM_CYSMICON: return Metric(QStyle::PM_SmallIconSize);
      case SM_CXCURSOR:
      case SM_CYCURSOR: {
        // The cursor theme's size when the desktop sets one.
        const char* size = std::getenv("XCURSOR_SIZE");
        // atoi gives 0 for text that is not a number, so such a setting falls back to the style's
        // icon size, as an unset one does.
        int n = size ? std::atoi(size) : 0;
        return n > 0 ? n : Metric(QStyle::PM_LargeIconSize);
      }
      // Windows gives the rectangle around the first click; Qt the distance.
      case SM_CXDOUBLECLK:
      // Doubled because the distance counts to either side of the click: 5 becomes a rectangle 10
      // wide.
      case SM_CYDOUBLECLK: return 2 * hints->mouseDoubleClickDistance();
      case SM_CXDRAG:
      case SM_CYDRAG: return 2 * hints->startDragDistance();
      case SM_MOUSEPRESENT: return 1;
      case SM_CMOUSEBUTTONS: return 3;
      case SM_SWAPBUTTON: return 0;
      default: return 0;
    }
  });
}

// Handles two queries and ignores the second and fourth arguments. A null data pointer leaves the
// switch and ends in the same error as an unknown action.
BOOL SystemParametersInfoW(UINT action, UINT, LPVOID data, UINT) {
  return OnGui([&]() -> BOOL {
    switch (action) {
      case SPI_GETWORKAREA:
        if (!data) break;
        *static_cast<RECT*>(data) = FromQRect(WorkArea());
        return TRUE;
      case SPI_GETWHEELSCROLLLINES:
        if (!data) break;
        *static_cast<UINT*>(data) = static_cast<UINT>(QGuiApplication::styleHints()->wheelScrollLines());
        return TRUE;
      default: break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  });
}

UINT GetDoubleClickTime() {
  return OnGui([&]() -> UINT { return static_cast<UINT>(QGuiApplication::styleHints()->mouseDoubleClickInterval()); });
}

HWND GetDesktopWindow() {
  return OnGui([&]() -> HWND {
    // Made on the first call, and made again if the record behind the old handle is gone.
    if (Lookup(g_desktop)) return g_desktop;
    auto rec = std::make_unique<WindowRecord>();
    rec->className = u"#32769";
    rec->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    rec->proc = rec->classProc = DefWindowProcW;
    auto* widget = new QWidget();
    // A window that is there without being painted over the screen.
    widget->setAttribute(Qt::WA_DontShowOnScreen);
    widget->setGeometry(ScreenRect());
    rec->widget = widget;
    // The handle must be stored before PlaceDesktop runs, because that function finds the window
    // through g_desktop.
    g_desktop = AddRecord(std::move(rec));
    widget->show();
    Watcher();
    PlaceDesktop();
    return g_desktop;
  });
}

namespace ui::detail {
// The null test matters while no desktop exists: g_desktop is then null too, and a null handle
// would compare equal.
bool IsDesktop(HWND hwnd) { return hwnd && hwnd == g_desktop; }
}  // namespace ui::detail

// The process is always this one, as only windows with a record here are accepted. The thread id
// is taken inside the OnGui body, so it names the thread running that body.
DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  return OnGui([&]() -> DWORD {
    if (!Lookup(hwnd)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), DWORD(0);
    if (processId) *processId = static_cast<DWORD>(getpid());
    return GetCurrentThreadId();
  });
}
