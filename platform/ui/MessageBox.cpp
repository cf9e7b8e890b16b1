// Message boxes with the usual flags.

#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "platform/ui/Core.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace ui {
namespace {
MessageBoxHook g_boxHook;
}
void SetMessageBoxHook(MessageBoxHook hook) { g_boxHook = std::move(hook); }
}  // namespace ui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if (!ui::IsGuiThread()) {
    int r = 0;
    ui::RunOnGuiThread([&] { r = MessageBoxW(owner, text, caption, type); });
    return r;
  }
  ui::EnsureApplication();
  static const std::vector<int> kButtons[] = {{IDOK},
                                              {IDOK, IDCANCEL},
                                              {IDABORT, IDRETRY, IDIGNORE},
                                              {IDYES, IDNO, IDCANCEL},
                                              {IDYES, IDNO},
                                              {IDRETRY, IDCANCEL},
                                              {IDCANCEL, IDTRYAGAIN, IDCONTINUE}};
  UINT kind = type & MB_TYPEMASK;
  const std::vector<int>& buttons = kButtons[kind < 7 ? kind : 0];
  size_t defIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
  if (ui::g_boxHook) {
    int r = ui::g_boxHook(owner, TextOf(text), TextOf(caption), type);
    return r ? r : buttons[defIndex];
  }
  QWidget* parent = owner && Lookup(owner) ? Lookup(owner)->widget->window() : nullptr;
  // A box for a window that a modal one has disabled (the main window under
  // a wizard) belongs to that modal window, as the last active popup would:
  // closing it then gives the keys back to the window the user works in.
  while (parent && !parent->isEnabled()) {
    QWidget* popup = nullptr;
    for (QObject* child : parent->children())
      if (auto* window = qobject_cast<QWidget*>(child); window && window->isWindow() && window->isVisible())
        popup = window;
    if (!popup) break;
    parent = popup;
  }
  QMessageBox box(parent);
  box.setText(ToQ(TextOf(text)));
  box.setWindowTitle(caption ? ToQ(caption) : QString("Error"));
  LPCWSTR sign = nullptr;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical), sign = IDI_ERROR; break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question), sign = IDI_QUESTION; break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning), sign = IDI_WARNING; break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information), sign = IDI_INFORMATION; break;
    default: break;
  }
  // The sign as the program's other boxes and windows draw it (LoadIcon's:
  // the desktop's icon theme, else the program's own), not the style's.
  if (IconObj* icon = sign ? IconLookup(LoadIconW(nullptr, sign)) : nullptr; icon && !icon->image.isNull())
    box.setIconPixmap(QPixmap::fromImage(icon->image));
  static const std::pair<int, const char*> kNames[] = {{IDOK, "OK"},           {IDCANCEL, "Cancel"},
                                                      {IDABORT, "&Abort"},     {IDRETRY, "&Retry"},
                                                      {IDIGNORE, "&Ignore"},   {IDYES, "&Yes"},
                                                      {IDNO, "&No"},           {IDTRYAGAIN, "&Try Again"},
                                                      {IDCONTINUE, "&Continue"}};
  std::map<QAbstractButton*, int> ids;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const char* name = "OK";
    for (auto& [id, n] : kNames)
      if (id == buttons[i]) name = n;
    QPushButton* b = box.addButton(QString::fromLatin1(name), QMessageBox::ActionRole);
    ids[b] = buttons[i];
    if (i == defIndex) box.setDefaultButton(b);
  }
  box.exec();
  auto it = ids.find(box.clickedButton());
  if (it != ids.end()) return it->second;
  // Closed without a button: the cancel answer where there is one.
  for (int id : buttons)
    if (id == IDCANCEL) return IDCANCEL;
  return buttons.size() == 1 ? buttons[0] : IDCANCEL;
}
