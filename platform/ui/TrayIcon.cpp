// Notification-area icons: each one reports mouse actions to its window
// with the window's callback message.

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <map>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {
// One icon as the program described it and the Qt object that shows it. The data half keeps what
// later calls do not repeat, above all the callback message that the activation handler reads.
struct Tray {
  NOTIFYICONDATAW data{};
  std::unique_ptr<QSystemTrayIcon> icon;
};
// Keyed by window and id, so two windows can both use id 1. The map is allocated once and never
// freed, so no icon destructor runs from it during static destruction, when the application object
// may already be gone.
std::map<std::pair<HWND, UINT>, Tray>& Trays() {
  static auto* m = new std::map<std::pair<HWND, UINT>, Tray>();
  return *m;
}

// Takes over just the fields named in uFlags, so a modify that carries only a tip leaves the
// picture and the callback message as they were.
void Apply(Tray& t, const NOTIFYICONDATAW& d) {
  if (d.uFlags & NIF_MESSAGE) t.data.uCallbackMessage = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) {
    t.data.hIcon = d.hIcon;
    // An unknown handle or an icon without an image keeps the picture shown so far.
    if (IconObj* i = IconLookup(d.hIcon); i && !i->image.isNull()) t.icon->setIcon(QIcon(QPixmap::fromImage(i->image)));
  }
  if (d.uFlags & NIF_TIP) {
    std::copy(std::begin(d.szTip), std::end(d.szTip), t.data.szTip);
    // szTip may arrive filled to its last character, and fromUtf16 reads up to a zero, so the copy
    // is ended by force at index 127.
    t.data.szTip[127] = 0;
    t.icon->setToolTip(QString::fromUtf16(t.data.szTip));
  }
  if (d.uFlags & NIF_INFO) {
    QSystemTrayIcon::MessageIcon kind = d.dwInfoFlags == NIIF_ERROR     ? QSystemTrayIcon::Critical
                                        : d.dwInfoFlags == NIIF_WARNING ? QSystemTrayIcon::Warning
                                                                         : QSystemTrayIcon::Information;
    // Local copies, because the caller's arrays are const and may lack a terminator.
    WCHAR title[64], info[256];
    std::copy(std::begin(d.szInfoTitle), std::end(d.szInfoTitle), title);
    std::copy(std::begin(d.szInfo), std::end(d.szInfo), info);
    title[63] = 0, info[255] = 0;
    if (QSystemTrayIcon::isSystemTrayAvailable())
      t.icon->showMessage(QString::fromUtf16(title), QString::fromUtf16(info), kind, static_cast<int>(d.uTimeout));
  }
}
}  // namespace

// The icons and their map are touched on the GUI thread. A call from another thread runs itself
// again there, which relies on RunOnGuiThread returning only after the lambda has finished, since
// r and d are borrowed by reference.
BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* d) {
  if (!d) return FALSE;
  if (!ui::IsGuiThread()) {
    BOOL r = FALSE;
    ui::RunOnGuiThread([&] { r = Shell_NotifyIconW(message, d); });
    return r;
  }
  ui::EnsureApplication();
  auto key = std::make_pair(d->hWnd, d->uID);
  auto& trays = Trays();
  switch (message) {
    case NIM_ADD: {
      // A second add for the same window and id fails and leaves the first icon alone; so does an
      // add for a window that Lookup does not know.
      if (trays.count(key) || !Lookup(d->hWnd)) return FALSE;
      Tray& t = trays[key];
      t.data.hWnd = d->hWnd;
      t.data.uID = d->uID;
      // A child of the application, as every object of the layer is.
      t.icon = std::make_unique<QSystemTrayIcon>(QCoreApplication::instance());
      HWND hwnd = d->hWnd;
      UINT id = d->uID;
      // The handler captures the key, not the Tray, and looks it up at each click, so it sees a
      // callback message changed later by NIM_MODIFY. It posts instead of sending, so a window
      // that deletes its icon in reply does not destroy the object while it is still emitting.
      QObject::connect(t.icon.get(), &QSystemTrayIcon::activated, [hwnd, id](QSystemTrayIcon::ActivationReason r) {
        auto it = Trays().find(std::make_pair(hwnd, id));
        if (it == Trays().end() || !it->second.data.uCallbackMessage) return;
        // The notification area tells of a click once it is over; a window
        // hears it as the system's tray tells a click: the button going down
        // and coming up (a double click adds its own message).
        const UINT message = it->second.data.uCallbackMessage;
        switch (r) {
          case QSystemTrayIcon::Context:
            // wParam carries the icon's id and lParam the mouse message.
            PostMessageW(hwnd, message, id, WM_RBUTTONDOWN);
            PostMessageW(hwnd, message, id, WM_RBUTTONUP);
            break;
          case QSystemTrayIcon::DoubleClick:
            PostMessageW(hwnd, message, id, WM_LBUTTONDBLCLK);
            break;
          case QSystemTrayIcon::MiddleClick:
            PostMessageW(hwnd, message, id, WM_MBUTTONDOWN);
            PostMessageW(hwnd, message, id, WM_MBUTTONUP);
            break;
          // Trigger, the plain click, lands here, as does a reason not named above.
          default:
            PostMessageW(hwnd, message, id, WM_LBUTTONDOWN);
            PostMessageW(hwnd, message, id, WM_LBUTTONUP);
            break;
        }
      });
      // Picture and tip are set before show, so the icon does not first appear without them.
      Apply(t, *d);
      t.icon->show();
      return TRUE;
    }
    case NIM_MODIFY: {
      auto it = trays.find(key);
      if (it == trays.end()) return FALSE;
      Apply(it->second, *d);
      return TRUE;
    }
    // Erasing the entry also deletes the Qt icon through its unique_ptr; the result is FALSE when
    // the key is not there.
    case NIM_DELETE: return trays.erase(key) > 0;
    default: return FALSE;
  }
}

namespace {
// -1: as the desktop says; 0 or 1: as a test says.
int g_trayOverride = -1;
}  // namespace

bool ui::IsSystemTrayAvailable() {
  ui::EnsureApplication();
  if (g_trayOverride >= 0) return g_trayOverride != 0;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

namespace ui::detail {
// A negative value hands the answer back to the desktop.
void SetSystemTrayAvailable(int available) { g_trayOverride = available; }

// Emits Qt's own signal, so the handler connected in NIM_ADD runs just as for a real click: reason
// 1 (Context) posts a right button down and up. True means the icon exists, even if it has no
// callback message and nothing was posted.
bool ActivateTrayIcon(HWND hwnd, UINT id, int reason) {
  auto it = Trays().find(std::make_pair(hwnd, id));
  if (it == Trays().end()) return false;
  emit it->second.icon->activated(static_cast<QSystemTrayIcon::ActivationReason>(reason));
  return true;
}

void DestroyTrayIconsOf(HWND hwnd) {
  auto& trays = Trays();
  // erase returns the following iterator, which keeps the walk valid while entries go.
  for (auto it = trays.begin(); it != trays.end();) it = it->first.first == hwnd ? trays.erase(it) : std::next(it);
}
}  // namespace ui::detail
