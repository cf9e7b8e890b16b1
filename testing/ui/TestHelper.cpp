/*
 * Drives the widgets behind window handles with synthetic Qt events and Win32 messages, and reads
 * their state back as text or pixels. Most helpers turn a handle into its record with Lookup; the
 * mouse ones go on through WidgetAt to the child under the point. Events and messages are sent,
 * not posted, so the handlers have run by the time a helper returns. A handler may destroy the
 * widget it runs on, so the mouse gestures hold a QPointer and drop the rest once it is null. Work
 * that handlers post waits for Flush, which some helpers call themselves.
 */
#include "testing/ui/TestHelper.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QPalette>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSystemTrayIcon>
#include <QToolTip>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Core.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/RibbonBar.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace ui::test {

// False when the file cannot be written, and also for an empty image, as QImage does not save a
// null picture.
bool Image::SavePng(const std::u16string& path) const {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the channels are moved
      // one by one: RGB(255, 0, 0) is 0x000000FF and becomes 0xFFFF0000.
      COLORREF c = Pixel(x, y);
      img.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  return img.save(ToQ(path), "PNG");
}

// The widget's type picks the way the text goes in; a control with no record gives false.
bool TypeText(HWND dialog, int id, const std::u16string& text) {
  HWND h = GetDlgItem(dialog, id);
  WindowRecord* rec = Lookup(h);
  if (!rec) return false;
  if (auto* e = qobject_cast<QLineEdit*>(rec->widget.data())) {
    e->setFocus();
    e->selectAll();
    // Inserting over the full selection replaces the old text and keeps the field's validator and
    // length limit in force; an empty `text` just clears the field.
    e->insert(ToQ(text));
    e->setModified(true);
    return true;
  }
  if (auto* e = qobject_cast<QPlainTextEdit*>(rec->widget.data())) {
    e->setPlainText(ToQ(text));
    return true;
  }
  // Controls that are neither kind of edit field take the text as a window title.
  return SetWindowTextW(h, text.c_str());
}

// A missing or disabled control gets no message and gives false. The message is sent
// synchronously, so a click that opens a modal dialog does not return until that dialog closes.
bool Click(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  if (!h || !IsWindowEnabled(h)) return false;
  SendMessageW(h, BM_CLICK, 0, 0);
  return true;
}

namespace {
// The innermost widget under a point of the window's client area, with the
// point in its own and in screen coordinates; null for a dead window.
QWidget* WidgetAt(HWND window, POINT point, QPoint& local, QPoint& global) {
  WindowRecord* rec = Lookup(window);
  if (!rec || !rec->widget) return nullptr;
  QWidget* top = rec->widget;
  QPoint p(point.x, point.y);
  // childAt takes coordinates of `top` and gives null where no visible child lies, so the window
  // itself then takes the event.
  QWidget* target = top->childAt(p);
  if (!target) target = top;
  local = target->mapFrom(top, p);
  global = target->mapToGlobal(local);
  return target;
}
}  // namespace

// A double click goes out as the full sequence a mouse makes: press, release, double-click,
// release. The result only says that a widget was found, not that it reacted.
bool ClickAt(HWND window, POINT point, bool right, bool doubleClick) {
  QPoint local, global;
  QWidget* target = WidgetAt(window, point, local, global);
  if (!target) return false;
  Qt::MouseButton b = right ? Qt::RightButton : Qt::LeftButton;
  QMouseEvent press(QEvent::MouseButtonPress, local, global, b, b, Qt::NoModifier);
  // The first button argument is the one that changed and the second is the state after the event,
  // so a release names the button but holds none.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton, Qt::NoModifier);
  QPointer<QWidget> guard(target);
  QApplication::sendEvent(target, &press);
  if (guard) QApplication::sendEvent(target, &release);
  if (doubleClick && guard) {
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, b, b, Qt::NoModifier);
    QApplication::sendEvent(target, &dbl);
    QMouseEvent release2(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton, Qt::NoModifier);
    if (guard) QApplication::sendEvent(target, &release2);
  }
  return true;
}

// Each pass reads the button's place afresh, then either clicks the visible part or presses one
// scroll arrow and tries again, since a scroll moves the button.
bool ClickRibbonButton(CMFCRibbonBar& ribbon, UINT id) {
  CMFCRibbonBaseElement* button = ribbon.FindByID(id);
  if (!button) return false;
  // The bound ends the search when the arrows never bring the button into view.
  for (int clicks = 0; clicks < 100; ++clicks) {
    const CRect r = button->GetRect();
    if (r.IsRectEmpty()) return false;
    // The panel area no arrow covers.
    CRect shown;
    ribbon.GetClientRect(&shown);
    if (!ribbon.GetScrollArrowRect(FALSE).IsRectEmpty()) shown.left = ribbon.GetScrollArrowRect(FALSE).right;
    if (!ribbon.GetScrollArrowRect(TRUE).IsRectEmpty()) shown.right = ribbon.GetScrollArrowRect(TRUE).left;
    // The part of the button inside the view. With a view of 0 to 400 and a button at 380 to 460,
    // this is 380 to 400: 20 of 80 pixels, so the ribbon scrolls. A button wholly outside gives a
    // negative width and scrolls too.
    const int left = std::max(r.left, shown.left), right = std::min(r.right, shown.right);
    // A button that fits must show whole; one wider than the view must fill all but 16 pixels of
    // it, so a 300 pixel button in a 200 pixel view needs 184.
    if (right - left >= std::min(r.Width(), shown.Width() - 16))
      return ClickAt(ribbon.GetSafeHwnd(), CPoint((left + right) / 2, r.CenterPoint().y));
    // A button cut off at the right needs the right arrow, any other the left one; no arrow on
    // that side means it cannot be reached.
    const CRect arrow = ribbon.GetScrollArrowRect(r.right > shown.right);
    if (arrow.IsRectEmpty() || !ClickAt(ribbon.GetSafeHwnd(), arrow.CenterPoint())) return false;
  }
  return false;
}

bool DragTo(HWND window, POINT from, POINT to) {
  QPoint local, global;
  QWidget* target = WidgetAt(window, from, local, global);
  if (!target) return false;
  // The widget the button went down on gets every move and the release, as
  // the mouse's grab gives them to it.
  QPointer<QWidget> guard(target);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  // The end is kept in the coordinates of the pressed widget and may lie outside it.
  const QPoint end = local + QPoint(to.x - from.x, to.y - from.y);
  for (int step = 1; step <= 4 && guard; ++step) {
    // Multiplying before dividing makes the fourth step land exactly on `end`. A drag of 10 pixels
    // moves to 3, 5, 8 and 10, as QPoint rounds the quotient.
    const QPoint at = local + (end - local) * step / 4;
    // A move changes no button, hence NoButton, but reports the left one as held; without that a
    // widget would take it for hovering.
    QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
  }
  if (guard) {
    QMouseEvent release(QEvent::MouseButtonRelease, end, target->mapToGlobal(end), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
  }
  return true;
}

bool MoveMouse(HWND window, POINT point) {
  // Remembered across calls and windows, so the next move knows which widget to send the leave to.
  // The QPointer turns null when that widget is destroyed, and no leave is sent then.
  static QPointer<QWidget> hovered;
  QPoint local, global;
  QWidget* target = WidgetAt(window, point, local, global);
  if (!target) return false;
  QPointer<QWidget> guard(target);
  // A further move inside the same widget sends only the move, with no second enter.
  if (hovered != target) {
    if (hovered) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(hovered, &leave);
    }
    hovered = target;
    if (guard) {
      QEnterEvent enter(local, local, global);
      QApplication::sendEvent(target, &enter);
    }
  }
  if (guard) {
    QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
  }
  return true;
}

HWND FocusIn(HWND window) {
  WindowRecord* rec = Lookup(window);
  if (!rec || !rec->widget) return nullptr;
  return HandleOf(rec->widget->window()->focusWidget());
}

void Activate(HWND window) {
  WindowRecord* rec = Lookup(window);
  if (!rec || !rec->widget) return;
  QApplication::setActiveWindow(rec->widget->window());
}

HWND TypeAtOnce(HWND window, const char* letters) {
  Activate(window);
  // Posted events may still set the focus, so they run before it is read.
  Flush();
  // Read before the keys go out, because a key may move the focus.
  const HWND focus = GetFocus();
  // Each character is used as a virtual key code, which equals the ASCII code only for capitals
  // and digits: 'A' is the A key, but 'a' (0x61) would be VK_NUMPAD1.
  for (const char* letter = letters; *letter; ++letter) PressKey(window, static_cast<UINT>(*letter));
  return focus;
}

// Looks only at visible top-level labels with this object name; tips shown through QToolTip are
// what RestMouse reads.
std::u16string ShownToolTip() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ovtooltip" && w->isVisible())
      if (auto* label = qobject_cast<QLabel*>(w)) return ToU16(label->text());
  return {};
}

std::u16string RestMouse(HWND window, POINT point) {
  QPoint local, global;
  QWidget* target = WidgetAt(window, point, local, global);
  if (!target) return {};
  // A tip goes after a short fade: the last one first goes (with a deadline),
  // so that what shows next is this point's.
  QToolTip::hideText();
  // The fade runs on timers, so events must be processed while waiting, up to 20 ms a turn and ten
  // seconds in all.
  for (QDeadlineTimer deadline(10000); QToolTip::isVisible() && !deadline.hasExpired();)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Sending the event directly skips the delay for which a real mouse would have to rest.
  QHelpEvent help(QEvent::ToolTip, local, global);
  QApplication::sendEvent(target, &help);
  const std::u16string text = QToolTip::isVisible() ? ToU16(QToolTip::text()) : std::u16string();
  QToolTip::hideText();
  return text;
}

bool PressKey(HWND window, UINT vk, bool ctrl, bool shift, bool alt) {
  WindowRecord* rec = Lookup(window);
  if (!rec) return false;
  HWND focus = GetFocus();
  // The focus counts only when it is `window` or lies inside it; otherwise the key goes to the
  // window's own widget, so keys never reach another window that has the focus.
  QWidget* target = Lookup(focus) && (focus == window || IsChild(window, focus)) ? Lookup(focus)->widget.data()
                                                                                   : rec->widget.data();
  // A widget may have passed its focus to an inner one, which is then the one to get the key.
  if (QWidget* f = target->focusWidget()) target = f;
  Qt::KeyboardModifiers mods;
  if (ctrl) mods |= Qt::ControlModifier;
  if (shift) mods |= Qt::ShiftModifier;
  if (alt) mods |= Qt::AltModifier;
  int key = QtKeyOf(vk);
  // Qt edit fields insert the event's text, not its key code, so letters carry one: 'A' is 65, and
  // 65 + 32 is 'a'. Ctrl leaves it empty so that a shortcut types nothing.
  QString text = (vk >= 'A' && vk <= 'Z' && !ctrl) ? QString(QChar(shift ? vk : vk + 32)) : QString();
  if (vk == VK_RETURN) text = "\r";
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &press);
  if (Lookup(focus) || Lookup(window)) QApplication::sendEvent(target, &release);
  return true;
}

bool PickMenuCommand(HWND window, UINT id) {
  HMENU menu = GetMenu(window);
  // The frame updates the command states as a menu opens.
  if (menu)
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
      if (HMENU sub = GetSubMenu(menu, i)) SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub), i);
  // Stays false unless the menu reports the command as enabled, so a disabled command is never
  // sent.
  bool enabled = false;
  if (!menu || !ui::MenuHasCommand(menu, id, &enabled) || !enabled) return false;
  // A zero high word and a zero last parameter mark the command as coming from a menu.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return true;
}

bool FireTimer(HWND window, UINT_PTR id) {
  // The message would reach the window even without a timer, so this check is what makes a test
  // notice one that was never started or was killed.
  if (!TimerExists(window, id)) return false;
  SendMessageW(window, WM_TIMER, id, 0);
  return true;
}

// The override has three states: 1 forces a tray, 0 forces none, and -1, as RestoreSystemTray sets
// it, lifts the override.
void SetSystemTray(bool available) { SetSystemTrayAvailable(available ? 1 : 0); }

void RestoreSystemTray() { SetSystemTrayAvailable(-1); }

bool ClickTrayIcon(HWND window, UINT id, bool right, bool doubleClick) {
  // `right` wins when both flags are set.
  const int reason = right ? QSystemTrayIcon::Context : doubleClick ? QSystemTrayIcon::DoubleClick : QSystemTrayIcon::Trigger;
  if (!ActivateTrayIcon(window, id, reason)) return false;
  Flush();
  return true;
}

bool ShowsClip(HWND animation, const char16_t* name) {
  HWND parent = ::GetParent(animation);
  if (!parent) return false;
  ::SendMessageW(animation, ACM_STOP, 0, 0);
  ::SendMessageW(animation, ACM_PLAY, 1, MAKELONG(0, 0));
  // The rectangle arrives in screen coordinates, but a child window is placed in its parent's
  // client coordinates, so it is mapped before use.
  RECT r;
  ::GetWindowRect(animation, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  // Without autoplay the reference stays on the one frame it is told to play.
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(animation, GWL_STYLE)) & ~static_cast<DWORD>(ACS_AUTOPLAY);
  // The same parent, place, size and style give both controls the same background and layout, so
  // only the clip can make the pixels differ.
  HWND reference = ::CreateWindowExW(0, ANIMATE_CLASSW, nullptr, style | WS_CHILD | WS_VISIBLE, r.left, r.top,
                                     r.right - r.left, r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  if (!reference) return false;
  bool same = false;
  // A name that cannot be opened leaves `same` false.
  if (::SendMessageW(reference, ACM_OPENW, 0, reinterpret_cast<LPARAM>(name))) {
    ::SendMessageW(reference, ACM_PLAY, 1, MAKELONG(0, 0));
    // Lets posted work of both controls finish before they are drawn.
    Flush();
    const Image shown = Render(animation), wanted = Render(reference);
    same = shown.width == wanted.width && shown.height == wanted.height && shown.pixels == wanted.pixels;
  }
  ::DestroyWindow(reference);
  return same;
}

// A dead window gives an image of 0 by 0.
Image Render(HWND window) {
  Image out;
  WindowRecord* rec = Lookup(window);
  if (!rec || !rec->widget) return out;
  // A widget never shown may not have its style applied yet.
  rec->widget->ensurePolished();
  QImage img = rec->widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // The size comes from the picture, not the widget: at a device pixel ratio of 2, a widget 100
  // wide gives 200 pixels.
  out.width = img.width();
  out.height = img.height();
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      QRgb p = img.pixel(x, y);
      out.pixels[static_cast<size_t>(y) * out.width + x] = RGB(qRed(p), qGreen(p), qBlue(p));
    }
  return out;
}

namespace {

// Window class names ignore case, so the name is case-folded; whatever it is compared with must be
// folded too, as the lower-case literals in TextsOf are.
std::u16string ClassOf(HWND h) {
  WCHAR name[64] = {};
  GetClassNameW(h, name, 64);
  return QString::fromUtf16(name).toCaseFolded().toStdU16String();
}

// Walks the siblings in a loop and the children by recursion, so each item comes just before its
// subtree; a null `first` ends the recursion at a leaf.
void TreeTexts(HWND tree, HTREEITEM first, std::vector<std::u16string>& out) {
  for (HTREEITEM item = first; item;
       item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
    std::u16string buffer(4096, u'\0');
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer.data();
    it.cchTextMax = static_cast<int>(buffer.size());
    if (SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) out.emplace_back(buffer.c_str());
    TreeTexts(tree,
              reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))),
              out);
  }
}

// Headings come first, then the cells row by row, empty ones included: 2 columns and 3 rows give 2
// + 6 entries.
void ListTexts(HWND list, std::vector<std::u16string>& out) {
  std::u16string buffer(4096, u'\0');
  int columns = 0;
  // The columns are counted by asking for one after another until the list refuses.
  for (;; ++columns) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = buffer.data();
    column.cchTextMax = static_cast<int>(buffer.size());
    // The buffer is shared, so it is emptied first; a request that writes nothing must not repeat
    // the previous text.
    buffer[0] = u'\0';
    if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(&column))) break;
    out.emplace_back(buffer.c_str());
  }
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < std::max(columns, 1); ++column) {
      // A list with no columns still has its items' own texts, read as sub-item 0.
      LVITEMW it{};
      it.iSubItem = column;
      it.pszText = buffer.data();
      it.cchTextMax = static_cast<int>(buffer.size());
      buffer[0] = u'\0';
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
      out.emplace_back(buffer.c_str());
    }
}

// The strings of a list box or a combo box's list.
void ItemTexts(HWND h, UINT count, UINT length, UINT text, std::vector<std::u16string>& out) {
  // The messages are parameters because list boxes and combo boxes use different numbers for the
  // same requests. An error count of -1 runs the loop zero times.
  const int n = static_cast<int>(SendMessageW(h, count, 0, 0));
  for (int i = 0; i < n; ++i) {
    const LRESULT size = SendMessageW(h, length, static_cast<WPARAM>(i), 0);
    if (size < 0) continue;
    // The reported length leaves out the terminating null, which the control also writes.
    std::u16string buffer(static_cast<size_t>(size) + 1, u'\0');
    SendMessageW(h, text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
    out.emplace_back(buffer.c_str());
  }
}

void TabTexts(HWND tabs, std::vector<std::u16string>& out) {
  const int n = static_cast<int>(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    std::u16string buffer(1024, u'\0');
    TCITEMW it{};
    it.mask = TCIF_TEXT;
    it.pszText = buffer.data();
    it.cchTextMax = static_cast<int>(buffer.size());
    if (SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it))) out.emplace_back(buffer.c_str());
  }
}

// Collects the window's own title, then its contents by class, then its children in turn; repeated
// texts are kept.
void TextsOf(HWND h, std::vector<std::u16string>& out) {
  const int length = GetWindowTextLengthW(h);
  if (length > 0) {
    std::u16string title(static_cast<size_t>(length) + 1, u'\0');
    GetWindowTextW(h, title.data(), length + 1);
    out.emplace_back(title.c_str());
  }
  const std::u16string kind = ClassOf(h);
  if (kind == QString::fromUtf16(WC_TREEVIEWW).toCaseFolded().toStdU16String())
    TreeTexts(h, reinterpret_cast<HTREEITEM>(SendMessageW(h, TVM_GETNEXTITEM, TVGN_ROOT, 0)), out);
  else if (kind == QString::fromUtf16(WC_LISTVIEWW).toCaseFolded().toStdU16String())
    ListTexts(h, out);
  else if (kind == u"listbox")
    ItemTexts(h, LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, out);
  else if (kind == u"combobox")
    ItemTexts(h, CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, out);
  else if (kind == QString::fromUtf16(WC_TABCONTROLW).toCaseFolded().toStdU16String())
    TabTexts(h, out);
  // A web view is known by its C++ class, not its window class, so this test stands apart from the
  // chain above. FromHandlePermanent finds only objects already attached to the handle and makes
  // no temporary one.
  if (auto* web = dynamic_cast<CHtmlView*>(CWnd::FromHandlePermanent(h))) out.push_back(web->GetPageText().str());
  for (HWND child = GetWindow(h, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) TextsOf(child, out);
}

}  // namespace

std::vector<std::u16string> WindowTexts(HWND window) {
  std::vector<std::u16string> out;
  if (IsWindow(window)) TextsOf(window, out);
  return out;
}

void Flush() {
  QCoreApplication::sendPostedEvents();
  // The call above may hold back objects given to deleteLater; naming the event type deletes them
  // now. It comes second so that deletions requested by the handlers just run are included.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
QPalette DarkPalette() {
  // Starting from the style's palette leaves no role unset.
  QPalette p = QApplication::style()->standardPalette();
  const QColor window(0x2B, 0x2B, 0x2E), base(0x1E, 0x1E, 0x20), text(0xE6, 0xE6, 0xE6);
  const QColor disabled(0x80, 0x80, 0x80), accent(0x3D, 0x8E, 0xE8);
  // Active and inactive windows get the same colours, so a rendered picture does not depend on
  // which window is active.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::Window, window);
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Base, base);
    // The factor is a percentage of brightness. The edge shades must keep their order around the
    // window colour for bevels to look raised: Light 160, Midlight 130, Button 115, then Mid at
    // 90, which darkens, and Dark, which divides by 1.5.
    p.setColor(g, QPalette::AlternateBase, window.lighter(110));
    p.setColor(g, QPalette::Text, text);
    p.setColor(g, QPalette::Button, window.lighter(115));
    p.setColor(g, QPalette::ButtonText, text);
    p.setColor(g, QPalette::BrightText, Qt::white);
    p.setColor(g, QPalette::Light, window.lighter(160));
    p.setColor(g, QPalette::Midlight, window.lighter(130));
    p.setColor(g, QPalette::Mid, window.lighter(90));
    p.setColor(g, QPalette::Dark, window.darker(150));
    p.setColor(g, QPalette::Shadow, Qt::black);
    p.setColor(g, QPalette::Highlight, accent);
    p.setColor(g, QPalette::HighlightedText, Qt::white);
    p.setColor(g, QPalette::Link, accent.lighter(120));
    p.setColor(g, QPalette::ToolTipBase, base);
    p.setColor(g, QPalette::ToolTipText, text);
    p.setColor(g, QPalette::PlaceholderText, disabled);
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  p.setColor(QPalette::Disabled, QPalette::Window, window);
  // A disabled field takes the window's colour and so merges with its surroundings.
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Button, window.lighter(115));
  return p;
}
}  // namespace

// Defined here so that the header needs no Qt types.
struct DarkDesktop::Saved {
  QPalette palette;
};

// The initialiser runs before the body, so the old palette is taken before the dark one replaces
// it.
DarkDesktop::DarkDesktop() : m_saved(new Saved{ui::detail::DesktopPalette()}) {
  QApplication::setPalette(DarkPalette());
  Flush();
}

// Computed afresh from the dark palette, so it needs no DarkDesktop object to exist.
COLORREF DarkDesktop::Face() {
  const QColor c = DarkPalette().color(QPalette::Active, QPalette::Button);
  return RGB(c.red(), c.green(), c.blue());
}

// The object owns `m_saved`; copying is deleted, so it is freed once.
DarkDesktop::~DarkDesktop() {
  QApplication::setPalette(m_saved->palette);
  delete m_saved;
  Flush();
}

// HSL lightness, halfway between the strongest and weakest channel: pure red and pure blue come
// out equal, however bright they look.
int Lightness(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)).lightness(); }

// The face name is narrowed unit by unit, which keeps ASCII names intact. The height keeps its
// sign, so a font made with a character height of 13 reads "Arial -13 400".
std::string DescribeFont(const CFont& font) {
  LOGFONTW lf{};
  if (!font.GetLogFont(&lf)) return "no font";
  const std::u16string face(lf.lfFaceName);
  return std::string(face.begin(), face.end()) + " " + std::to_string(lf.lfHeight) + " " +
         std::to_string(lf.lfWeight) + (lf.lfItalic ? " italic" : "");
}

}  // namespace ui::test
