// Menus, popup menus and accelerator tables.

#include "platform/ui/Menu.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <map>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

using namespace ui::detail;

namespace {

// Keeps menus and accelerator tables in two maps keyed by invented handle values, and shows menus
// through Qt. Menu functions look the handle up and work on the stored items, by position in one
// menu or by command id through its popups. Qt menus are built from the items when needed, and an
// action chosen in one comes back to the owner as WM_COMMAND or to the caller as an id. Popups are
// held by handle, so DestroyMenu walks down to them, and an entry owns the CMenu wrapper made for
// it.
struct Item {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::u16string text;
  HMENU popup = nullptr;
  // The check-mark area's pictures (SetMenuItemBitmaps); the caller keeps
  // them alive while the menu may be shown.
  HBITMAP unchecked = nullptr;
  HBITMAP checked = nullptr;
};
struct MenuObj {
  std::vector<Item> items;
  UINT defaultItem = UINT(-1);
  std::unique_ptr<CMenu> wrapper;
};

// Never deleted, so handles can still be looked up while other static objects are destroyed. A map
// keeps its entries in place, so a MenuObj pointer survives the creation of further menus.
std::map<uintptr_t, MenuObj>& Menus() {
  static auto* m = new std::map<uintptr_t, MenuObj>();
  return *m;
}
uintptr_t g_nextMenu = 0x30010;
ui::PopupMenuHook g_popupHook;

MenuObj* Find(HMENU h) {
  auto it = Menus().find(reinterpret_cast<uintptr_t>(h));
  return it == Menus().end() ? nullptr : &it->second;
}

HMENU NewMenu() {
  uintptr_t v = g_nextMenu;
  g_nextMenu += 2;
  Menus()[v];
  return reinterpret_cast<HMENU>(v);
}

// The item at a position, or the item with a command id anywhere in the
// menu and its popups.
Item* Locate(HMENU h, UINT item, UINT flags, HMENU* owner = nullptr, size_t* index = nullptr) {
  // The pointer returned lasts until the item list it points into changes. owner and index tell in
  // which popup the item was found and where, as Remove and InsertMenuW need.
  MenuObj* m = Find(h);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = h;
    if (index) *index = item;
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    // Popups and separators are never matched by id, and the search goes depth first, so the first
    // of several equal ids wins.
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = h;
      if (index) *index = i;
      return &it;
    }
    if (it.flags & MF_POPUP)
      if (Item* found = Locate(it.popup, item, flags, owner, index)) return found;
  }
  return nullptr;
}

Item MakeItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  Item it;
  // MF_BYPOSITION says how to find a place, not what the item is, so it is not stored.
  it.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) it.popup = reinterpret_cast<HMENU>(idOrPopup);
  else it.id = idOrPopup;
  // With these flags the text argument need not be a string, so it must not be read as one.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) it.text = TextOf(text);
  return it;
}

HMENU FromTemplate(const std::vector<ui::MenuTemplateItem>& items, bool bar) {
  HMENU h = bar ? CreateMenu() : CreatePopupMenu();
  for (const auto& t : items) {
    if (t.flags & MF_POPUP) AppendMenuW(h, t.flags, reinterpret_cast<UINT_PTR>(FromTemplate(t.children, false)), t.text.c_str());
    else AppendMenuW(h, t.flags, t.id, t.text.c_str());
  }
  return h;
}

// One ids map serves the whole tree, so an action chosen in a nested popup can be traced to its
// command.
void FillQMenu(QMenu* q, HMENU h, HWND owner, std::map<QAction*, UINT>* ids) {
  MenuObj* m = Find(h);
  if (!m) return;
  for (const Item& it : m->items) {
    if (it.flags & MF_SEPARATOR) {
      q->addSeparator();
      continue;
    }
    QString text = ToQ(it.text).replace('\t', "\t");
    if (it.flags & MF_POPUP) {
      QMenu* sub = q->addMenu(text);
      FillQMenu(sub, it.popup, owner, ids);
      sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      continue;
    }
    QAction* a = q->addAction(text);
    a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
    // A picture of its own replaces the check mark, as the item's state
    // chooses it; an item without one shows the usual mark.
    const HBITMAP picture = (it.flags & MF_CHECKED) ? it.checked : it.unchecked;
    // A bitmap without an image falls through to the check mark.
    if (picture && !BitmapImage(picture).isNull()) {
      a->setIcon(QIcon(QPixmap::fromImage(BitmapImage(picture))));
    } else if (it.flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    (*ids)[a] = static_cast<UINT>(it.id);
  }
}

}  // namespace

HMENU CreateMenu() { return NewMenu(); }
HMENU CreatePopupMenu() { return NewMenu(); }
BOOL IsMenu(HMENU menu) { return Find(menu) != nullptr; }

BOOL DestroyMenu(HMENU menu) {
  MenuObj* m = Find(menu);
  if (!m) return FALSE;
  std::vector<HMENU> popups;
  for (const Item& it : m->items)
    if (it.flags & MF_POPUP) popups.push_back(it.popup);
  // The wrapper is deleted with the entry, so it must no longer hold the handle by then. The
  // popups are listed above because erase also frees the items.
  if (m->wrapper) m->wrapper->m_hMenu = nullptr;
  Menus().erase(reinterpret_cast<uintptr_t>(menu));
  for (HMENU p : popups) DestroyMenu(p);
  return TRUE;
}

HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
  const auto* t = ui::FindMenuTemplate(name);
  if (!t) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
  return FromTemplate(*t, true);
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  MenuObj* m = Find(menu);
  if (!m) return FALSE;
  m->items.push_back(MakeItem(flags, idOrPopup, text));
  return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  MenuObj* m = Find(menu);
  if (!m) return FALSE;
  if (flags & MF_BYPOSITION) {
    // A position past the end, such as UINT(-1), appends.
    size_t at = position > m->items.size() ? m->items.size() : position;
    m->items.insert(m->items.begin() + static_cast<long>(at), MakeItem(flags, idOrPopup, text));
    return TRUE;
  }
  HMENU owner = nullptr;
  size_t index = 0;
  // By command id the new item goes in front of the match, in whichever popup that is; without a
  // match it is added to the end of the top menu.
  if (!Locate(menu, position, flags, &owner, &index)) return AppendMenuW(menu, flags, idOrPopup, text);
  auto& items = Find(owner)->items;
  items.insert(items.begin() + static_cast<long>(index), MakeItem(flags, idOrPopup, text));
  return TRUE;
}

BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  Item* it = Locate(menu, position, flags);
  if (!it) return FALSE;
  *it = MakeItem(flags, idOrPopup, text);
  return TRUE;
}

static BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  HMENU owner = nullptr;
  size_t index = 0;
  Item* it = Locate(menu, position, flags, &owner, &index);
  if (!it) return FALSE;
  // The popup's handle is copied out before erase ends the item's life.
  HMENU popup = (it->flags & MF_POPUP) ? it->popup : nullptr;
  auto& items = Find(owner)->items;
  items.erase(items.begin() + static_cast<long>(index));
  // DeleteMenu destroys the popup as well; after RemoveMenu it stays valid and can be put in
  // another menu.
  if (destroy && popup) DestroyMenu(popup);
  return TRUE;
}
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

int GetMenuItemCount(HMENU menu) {
  MenuObj* m = Find(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}
UINT GetMenuItemID(HMENU menu, int position) {
  MenuObj* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return UINT(-1);
  const Item& it = m->items[static_cast<size_t>(position)];
  if (it.flags & MF_POPUP) return UINT(-1);
  return (it.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(it.id);
}
HMENU GetSubMenu(HMENU menu, int position) {
  MenuObj* m = Find(menu);
  if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
  const Item& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int maxCount, UINT flags) {
  Item* it = Locate(menu, item, flags);
  if (!it) return 0;
  // The length leaves out the terminator; CMenu::GetMenuString uses this to size its buffer.
  if (!text) return static_cast<int>(it->text.size());
  return static_cast<int>(CopyText(it->text, text, maxCount));
}
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  Item* it = Locate(menu, item, check);
  if (!it) return DWORD(-1);
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  // Ids missing from the range are skipped. With 10 to 12 and check 11, items 10 and 12 lose their
  // marks and 11 gets the radio mark.
  for (UINT i = first; i <= last; ++i)
    if (Item* it = Locate(menu, i, flags))
      it->flags = (it->flags & ~(MF_CHECKED | MF_RADIOCHECK)) | (i == check ? MF_CHECKED | MF_RADIOCHECK : 0);
  return TRUE;
}
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  Item* it = Locate(menu, item, enable);
  // Not found is -1, which differs from FALSE, the answer for an item that was enabled.
  if (!it) return -1;
  BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Item* it = Locate(menu, item, flags);
  if (!it) return UINT(-1);
  UINT state = it->flags & (MF_CHECKED | MF_GRAYED | MF_DISABLED | MF_SEPARATOR | MF_POPUP | MF_RADIOCHECK);
  // For a popup the bits above the low byte hold its item count: three items add 0x300.
  if (it->flags & MF_POPUP) state |= static_cast<UINT>(GetMenuItemCount(it->popup)) << 8;
  return state;
}
BOOL SetMenuItemBitmaps(HMENU menu, UINT item, UINT flags, HBITMAP unchecked, HBITMAP checked) {
  Item* it = Locate(menu, item, flags);
  if (!it || (it->flags & (MF_POPUP | MF_SEPARATOR))) return FALSE;
  it->unchecked = unchecked;
  it->checked = checked;
  return TRUE;
}
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT) {
  MenuObj* m = Find(menu);
  if (!m) return FALSE;
  m->defaultItem = item;
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, LPCRECT) {
  if (!Find(menu)) return FALSE;
  // Sent before the items are read, so the owner can still check, grey or add them.
  if (owner) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  UINT chosen = 0;
  if (g_popupHook) {
    chosen = g_popupHook(menu);
  } else {
    ui::EnsureApplication();
    QMenu q;
    std::map<QAction*, UINT> ids;
    FillQMenu(&q, menu, owner, &ids);
    // Blocks until the menu closes and gives null if nothing was chosen, which leaves chosen at 0.
    QAction* a = q.exec(QPoint(x, y));
    if (a && ids.count(a)) chosen = ids[a];
  }
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted rather than sent, so the command runs after this call has returned.
  if (chosen && owner && !(flags & TPM_NONOTIFY)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen != 0;
}

HMENU GetMenu(HWND hwnd) {
  WindowRecord* rec = Lookup(hwnd);
  // Child windows have an id in place of a menu, so they never report one.
  return rec && !(rec->style & WS_CHILD) ? rec->menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec || (rec->style & WS_CHILD)) return FALSE;
  rec->menu = menu;
  return DrawMenuBar(hwnd);
}

BOOL DrawMenuBar(HWND hwnd) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return FALSE;
  // A window that shows a menu bar keeps it in its "ovmenubar" property.
  auto* bar = qobject_cast<QMenuBar*>(rec->widget->property("ovmenubar").value<QObject*>());
  if (!bar) return TRUE;
  bar->clear();
  MenuObj* m = Find(rec->menu);
  if (!m) return TRUE;
  for (const Item& it : m->items) {
    if (!(it.flags & MF_POPUP)) continue;
    QMenu* sub = bar->addMenu(ToQ(it.text));
    // The handler keeps the popup's handle, not a reference to the item, because the item may be
    // gone when the menu opens.
    HMENU popup = it.popup;
    QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, popup, hwnd] {
      if (!Lookup(hwnd)) return;
      SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
      // Rebuilt at each opening, after the owner has had WM_INITMENUPOPUP to update the states;
      // clearing removes the old actions along with their connections.
      sub->clear();
      auto ids = std::make_shared<std::map<QAction*, UINT>>();
      FillQMenu(sub, popup, hwnd, ids.get());
      for (auto& [action, id] : *ids) {
        // A copy for the inner handler to capture, since the map goes away when this one returns.
        UINT cmd = id;
        QObject::connect(action, &QAction::triggered, [hwnd, cmd] {
          if (Lookup(hwnd)) SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd, 0), 0);
        });
      }
    });
  }
  return TRUE;
}

// ---- CMenu ----
CMenu* CMenu::FromHandle(HMENU menu) {
  MenuObj* m = Find(menu);
  if (!m) return nullptr;
  // Repeated calls give the same object, valid until the menu is destroyed.
  if (!m->wrapper) {
    m->wrapper = std::make_unique<CMenu>();
    m->wrapper->m_hMenu = menu;
  }
  return m->wrapper.get();
}
BOOL CMenu::Attach(HMENU menu) {
  if (!menu) return FALSE;
  // Ownership passes to this object, so the menu it held before is destroyed.
  DestroyMenu();
  m_hMenu = menu;
  return TRUE;
}
HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}
BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  HMENU h = Detach();
  MenuObj* m = Find(h);
  // If the menu's entry owns this very object, it has to let go first, or erasing the entry would
  // delete the object while its method runs.
  if (m && m->wrapper.get() == this) m->wrapper.release();
  return ::DestroyMenu(h);
}
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  int n = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  ::GetMenuStringW(m_hMenu, item, buf.data(), n + 1, flags);
  buf.resize(static_cast<size_t>(n));
  text = CString(buf);
  return n;
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
}

namespace ui {
// While a hook is set, TrackPopupMenu takes its answer as the chosen id and shows nothing; an
// empty hook brings back the real menu.
void SetPopupMenuHook(PopupMenuHook hook) { g_popupHook = std::move(hook); }
bool MenuHasCommand(HMENU menu, UINT id, bool* enabled) {
  Item* it = Locate(menu, id, MF_BYCOMMAND);
  if (!it) return false;
  if (enabled) *enabled = !(it->flags & (MF_GRAYED | MF_DISABLED));
  return true;
}
HBITMAP MenuItemBitmap(HMENU menu, UINT item, UINT flags, bool checked) {
  Item* it = Locate(menu, item, flags);
  if (!it) return nullptr;
  return checked ? it->checked : it->unchecked;
}
}  // namespace ui

// ---- accelerators ----
namespace {
std::map<uintptr_t, std::vector<ACCEL>>& Accels() {
  static auto* m = new std::map<uintptr_t, std::vector<ACCEL>>();
  return *m;
}
uintptr_t g_nextAccel = 0x40010;
}  // namespace

HACCEL CreateAcceleratorTableW(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  uintptr_t v = g_nextAccel;
  g_nextAccel += 2;
  // Copied, so the caller's array may go away afterwards.
  Accels()[v] = std::vector<ACCEL>(entries, entries + count);
  return reinterpret_cast<HACCEL>(v);
}
BOOL DestroyAcceleratorTable(HACCEL table) { return Accels().erase(reinterpret_cast<uintptr_t>(table)) > 0; }
int CopyAcceleratorTableW(HACCEL table, ACCEL* entries, int count) {
  auto it = Accels().find(reinterpret_cast<uintptr_t>(table));
  if (it == Accels().end()) return 0;
  int n = static_cast<int>(it->second.size());
  if (!entries) return n;
  n = std::min(n, count);
  std::copy_n(it->second.begin(), n, entries);
  return n;
}
HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
  const auto* t = ui::FindAcceleratorTemplate(name);
  if (!t || t->empty()) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), nullptr;
  return CreateAcceleratorTableW(t->data(), static_cast<int>(t->size()));
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
  auto it = Accels().find(reinterpret_cast<uintptr_t>(table));
  if (it == Accels().end() || !msg) return 0;
  bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool charMsg = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!keyDown && !charMsg) return 0;
  // GetKeyState sets the high bit for a held key, which makes the result negative.
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : it->second) {
    if (a.fVirt & FVIRTKEY) {
      if (!keyDown || a.key != msg->wParam) continue;
      // All three modifiers must match exactly, so an entry for Ctrl+S does not fire on
      // Ctrl+Shift+S.
      if (bool(a.fVirt & FSHIFT) != shift || bool(a.fVirt & FCONTROL) != ctrl || bool(a.fVirt & FALT) != alt)
        continue;
    } else {
      // A character already reflects Shift and Ctrl, so just Alt is compared.
      if (!charMsg || a.key != msg->wParam || bool(a.fVirt & FALT) != alt) continue;
    }
    // The first match wins. The 1 in the high word marks an accelerator, where menu choices send
    // 0.
    SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
