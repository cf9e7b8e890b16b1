// Notification-area icons: each one reports mouse actions to its window
// with the window's callback message.

#include <QSystemTrayIcon>
#include <map>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {
struct Tray {
  NOTIFYICONDATAW data{};
  std::unique_ptr<QSystemTrayIcon> icon;
};
std::map<std::pair<HWND, UINT>, Tray>& Trays() {
  static auto* m = new std::map<std::pair<HWND, UINT>, Tray>();
  return *m;
}

void Apply(Tray& t, const NOTIFYICONDATAW& d) {
  if (d.uFlags & NIF_MESSAGE) t.data.uCallbackMessage = d.uCallbackMessage;
  if (d.uFlags & NIF_ICON) {
    t.data.hIcon = d.hIcon;
    if (IconObj* i = IconLookup(d.hIcon); i && !i->image.isNull()) t.icon->setIcon(QIcon(QPixmap::fromImage(i->image)));
  }
  if (d.uFlags & NIF_TIP) {
    std::copy(std::begin(d.szTip), std::end(d.szTip), t.data.szTip);
    t.data.szTip[127] = 0;
    t.icon->setToolTip(QString::fromUtf16(t.data.szTip));
  }
  if (d.uFlags & NIF_INFO) {
    QSystemTrayIcon::MessageIcon kind = d.dwInfoFlags == NIIF_ERROR     ? QSystemTrayIcon::Critical
                                        : d.dwInfoFlags == NIIF_WARNING ? QSystemTrayIcon::Warning
                                                                         : QSystemTrayIcon::Information;
    WCHAR title[64], info[256];
    std::copy(std::begin(d.szInfoTitle), std::end(d.szInfoTitle), title);
    std::copy(std::begin(d.szInfo), std::end(d.szInfo), info);
    title[63] = 0, info[255] = 0;
    if (QSystemTrayIcon::isSystemTrayAvailable())
      t.icon->showMessage(QString::fromUtf16(title), QString::fromUtf16(info), kind, static_cast<int>(d.uTimeout));
  }
}
}  // namespace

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
      if (trays.count(key) || !Lookup(d->hWnd)) return FALSE;
      Tray& t = trays[key];
      t.data.hWnd = d->hWnd;
      t.data.uID = d->uID;
      t.icon = std::make_unique<QSystemTrayIcon>();
      HWND hwnd = d->hWnd;
      UINT id = d->uID;
      QObject::connect(t.icon.get(), &QSystemTrayIcon::activated, [hwnd, id](QSystemTrayIcon::ActivationReason r) {
        auto it = Trays().find(std::make_pair(hwnd, id));
        if (it == Trays().end() || !it->second.data.uCallbackMessage) return;
        UINT mouse = r == QSystemTrayIcon::Context       ? WM_RBUTTONUP
                     : r == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                                          : WM_LBUTTONUP;
        PostMessageW(hwnd, it->second.data.uCallbackMessage, id, mouse);
      });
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
    case NIM_DELETE: return trays.erase(key) > 0;
    default: return FALSE;
  }
}

bool ui::IsSystemTrayAvailable() {
  ui::EnsureApplication();
  return QSystemTrayIcon::isSystemTrayAvailable();
}

namespace ui::detail {
void DestroyTrayIconsOf(HWND hwnd) {
  auto& trays = Trays();
  for (auto it = trays.begin(); it != trays.end();) it = it->first.first == hwnd ? trays.erase(it) : std::next(it);
}
}  // namespace ui::detail
