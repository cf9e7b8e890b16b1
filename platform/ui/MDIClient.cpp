// The MDI client window and the default procedures of MDI frames and
// children. The client keeps its children in the order they were last
// active, the first being the active one.

#include "platform/ui/MDIClient.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Runs the MDI client as a window procedure over one MdiState per client window, which holds the
// children's activation order, the active child and a maximised flag shared by them all. Messages
// to the client, and those the default procedures of frame and children pass on, end in a few
// functions such as Activate, Maximize and Tile. Activate does the switching: it updates the state
// first and notifies the children after. Such sends, like window creation, run handlers that can
// change or destroy windows, so handles are pruned or checked again around them.
struct MdiState {
  std::vector<HWND> order;  // most recently active first
  HWND active = nullptr;
  bool maximized = false;
  bool closing = false;  // the client itself is being destroyed
  UINT nextId = AFX_IDM_FIRST_MDICHILD;
  int cascade = 0;
  // Where each child goes when the children are restored.
  std::map<HWND, RECT> restored;
};

// Makes the state on the first call for a client. A window of another class gives null, which the
// procedures take as the sign to use plain default handling.
MdiState* StateOf(HWND client) {
  WindowRecord* rec = Lookup(client);
  if (!rec || !EqualsNoCase(rec->className, u"MDIClient")) return nullptr;
  if (!rec->controlState) rec->controlState = std::make_shared<MdiState>();
  return static_cast<MdiState*>(rec->controlState.get());
}

void Prune(MdiState* s) {
  s->order.erase(std::remove_if(s->order.begin(), s->order.end(), [](HWND h) { return !IsWindow(h); }),
                 s->order.end());
  if (s->active && !IsWindow(s->active)) s->active = nullptr;
}

RECT ClientArea(HWND client) {
  RECT r{};
  GetClientRect(client, &r);
  return r;
}

RECT RectIn(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  // The RECT is passed as two points, turned from screen coordinates into the parent's, which are
  // the ones Move needs.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void Move(HWND child, const RECT& r) { MoveWindow(child, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE); }

// While maximised every child fills the client; the active one is on top.
void PlaceMaximized(HWND client, MdiState* s) {
  RECT area = ClientArea(client);
  for (HWND c : s->order) Move(c, area);
  if (s->active) BringWindowToTop(s->active);
}

// Makes child the active one, or none if it is null. A child missing from the order is ignored, so
// messages that arrive before CreateChild has listed the window change nothing. The losing
// argument names the previous child when s->active is already cleared, as in Forget.
void Activate(HWND client, MdiState* s, HWND child, HWND losing) {
  Prune(s);
  if (child && std::find(s->order.begin(), s->order.end(), child) == s->order.end()) return;
  HWND old = s->active;
  if (old == child) return;
  // Set before anything is sent, so a nested call for the same child, such as one from
  // WM_SETFOCUS, ends at the test above.
  s->active = child;
  if (child) {
    s->order.erase(std::find(s->order.begin(), s->order.end(), child));
    s->order.insert(s->order.begin(), child);
    if (s->maximized) Move(child, ClientArea(client));
    BringWindowToTop(child);
  }
  HWND from = old ? old : losing;
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
  }
  // The old child's handler may have destroyed this child or activated another; then it must not
  // be told that it is active.
  if (child && IsWindow(child) && s->active == child) {
    SendMessageW(child, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(child));
  }
}

// A child is going: the next one in activation order takes over.
void Forget(HWND client, MdiState* s, HWND child) {
  s->order.erase(std::remove(s->order.begin(), s->order.end(), child), s->order.end());
  s->restored.erase(child);
  if (s->active != child) return;
  // Cleared first so that Activate sends nothing to the dying child; its handle goes on as the
  // losing one.
  s->active = nullptr;
  Prune(s);
  // With the last child gone, the next one does not inherit the maximised state. While the client
  // is closing no successor is chosen.
  if (s->order.empty()) s->maximized = false;
  else if (!s->closing) Activate(client, s, s->order.front(), child);
}

HWND CreateChild(HWND client, MdiState* s, const MDICREATESTRUCTW* mcs) {
  if (!mcs) return nullptr;
  RECT area = ClientArea(client);
  int w = area.right - area.left, h = area.bottom - area.top;
  int step = GetSystemMetrics(SM_CYCAPTION);
  int x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
  if (x == CW_USEDEFAULT) {
    // Each new child a caption lower and further right, round again at
    // a quarter of the client.
    int offset = (s->cascade++ * step) % std::max(step, std::min(w, h) / 4);
    // With a client of 800 by 600 and a caption of 20 the modulus is 150: offsets run from 0 to
    // 140, then 160 wraps to 10. The caption height as lower limit keeps a client without size
    // from giving a modulus of zero.
    x = y = offset;
  }
  if (cx == CW_USEDEFAULT) cx = w * 3 / 4, cy = h * 3 / 4;
  DWORD style = mcs->style | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  bool maximize = s->maximized || (style & WS_MAXIMIZE);
  bool visible = style & WS_VISIBLE;
  style &= ~(WS_MAXIMIZE | WS_VISIBLE);
  UINT id = s->nextId++;
  HWND child = CreateWindowExW(WS_EX_MDICHILD, mcs->szClass, mcs->szTitle, style, x, y, cx, cy, client,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr,
                               const_cast<MDICREATESTRUCTW*>(mcs));
  // Creation runs the child's handlers, which may have destroyed the client, so the state is
  // looked up again.
  if (!child || !(s = StateOf(client))) return nullptr;
  // Has to be listed before Activate, which ignores unknown children and moves this one to the
  // front.
  s->order.push_back(child);
  s->restored[child] = RECT{x, y, x + cx, y + cy};
  if (maximize) s->maximized = true;
  if (s->maximized) Move(child, ClientArea(client));
  if (visible) ShowWindow(child, SW_SHOW);
  Activate(client, s, child, nullptr);
  return child;
}

void Maximize(HWND client, MdiState* s, HWND child) {
  Prune(s);
  // Positions are saved just when the maximised state begins; later the children have the client's
  // size and saving would lose the real ones.
  if (!s->maximized)
    for (HWND c : s->order) s->restored[c] = RectIn(c);
  s->maximized = true;
  PlaceMaximized(client, s);
  if (child) Activate(client, s, child, nullptr);
}

void Restore(MdiState* s) {
  Prune(s);
  if (!s->maximized) return;
  s->maximized = false;
  for (HWND c : s->order)
    if (auto it = s->restored.find(c); it != s->restored.end()) Move(c, it->second);
  // Raised from the back of the order: with A, B, C the calls go C, B, A, and A ends on top.
  for (auto it = s->order.rbegin(); it != s->order.rend(); ++it) BringWindowToTop(*it);
}

std::vector<HWND> Visible(MdiState* s) {
  std::vector<HWND> out;
  for (HWND c : s->order)
    if (IsWindowVisible(c)) out.push_back(c);
  return out;
}

void Tile(HWND client, MdiState* s, UINT how) {
  Restore(s);
  auto kids = Visible(s);
  if (kids.empty()) return;
  RECT area = ClientArea(client);
  int n = static_cast<int>(kids.size());
  // Side by side (vertical) or one above the other, in rows or columns of
  // at most three.
  int lines = (n + 2) / 3;
  for (int i = 0; i < n; ++i) {
    // Seven children give three lines holding 3, 3 and 1; dividing by inLine lets the last child
    // have its whole line.
    int line = i / 3, inLine = std::min(3, n - line * 3), pos = i % 3;
    RECT r;
    // Here a line is a column. Four children in 900 by 600 give columns 450 wide: three children
    // 200 high, then one 600 high.
    if (how & MDITILE_HORIZONTAL) {
      int lw = (area.right - area.left) / lines, lh = (area.bottom - area.top) / inLine;
      r = RECT{area.left + line * lw, area.top + pos * lh, area.left + (line + 1) * lw, area.top + (pos + 1) * lh};
    } else {
      int lh = (area.bottom - area.top) / lines, lw = (area.right - area.left) / inLine;
      r = RECT{area.left + pos * lw, area.top + line * lh, area.left + (pos + 1) * lw, area.top + (line + 1) * lh};
    }
    Move(kids[static_cast<size_t>(i)], r);
    s->restored[kids[static_cast<size_t>(i)]] = r;
  }
}

void Cascade(HWND client, MdiState* s) {
  Restore(s);
  auto kids = Visible(s);
  RECT area = ClientArea(client);
  int step = GetSystemMetrics(SM_CYCAPTION);
  int w = (area.right - area.left) * 3 / 4, h = (area.bottom - area.top) * 3 / 4;
  // The active child ends in front, lowest on the stair.
  int n = static_cast<int>(kids.size());
  for (int i = 0; i < n; ++i) {
    HWND c = kids[static_cast<size_t>(n - 1 - i)];
    RECT r{area.left + i * step, area.top + i * step, area.left + i * step + w, area.top + i * step + h};
    Move(c, r);
    s->restored[c] = r;
    BringWindowToTop(c);
  }
}

// Going forward from A, B, C activates B and then sends A to the back, giving B, C, A. Going back
// activates the last, A, which restores A, B, C.
void Next(HWND client, MdiState* s, HWND from, bool previous) {
  Prune(s);
  if (s->order.size() < 2) return;
  HWND current = from && std::find(s->order.begin(), s->order.end(), from) != s->order.end() ? from : s->active;
  if (!current) current = s->order.front();
  if (previous) {
    Activate(client, s, s->order.back(), nullptr);
    return;
  }
  auto it = std::find(s->order.begin(), s->order.end(), current);
  HWND target = it + 1 != s->order.end() ? *(it + 1) : s->order.front();
  // The messages sent here may lead to the client's destruction, so the state is fetched again
  // afterwards.
  Activate(client, s, target, nullptr);
  // The child left goes to the back of the order.
  if ((s = StateOf(client))) {
    s->order.erase(std::remove(s->order.begin(), s->order.end(), current), s->order.end());
    s->order.push_back(current);
  }
}

LRESULT CALLBACK MDIClientProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MdiState* s = StateOf(h);
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  HWND child = reinterpret_cast<HWND>(wp);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
      if (auto* ccs = cs ? static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams) : nullptr; ccs && ccs->idFirstChild)
        s->nextId = ccs->idFirstChild;
      return 0;
    }
    case WM_MDICREATE: return reinterpret_cast<LRESULT>(CreateChild(h, s, reinterpret_cast<MDICREATESTRUCTW*>(lp)));
    case WM_MDIDESTROY:
      // IsChild keeps windows outside this client from being destroyed. The child's WM_DESTROY
      // then reaches Forget through DefMDIChildProcW, which picks a successor.
      if (IsChild(h, child)) DestroyWindow(child);
      return 0;
    case WM_MDIACTIVATE: Activate(h, s, child, nullptr); return 0;
    case WM_MDIGETACTIVE:
      Prune(s);
      if (lp) *reinterpret_cast<BOOL*>(lp) = s->maximized && s->active;
      return reinterpret_cast<LRESULT>(s->active);
    case WM_MDIMAXIMIZE: Maximize(h, s, child); return 0;
    case WM_MDIRESTORE: Restore(s); return 0;
    case WM_MDINEXT: Next(h, s, child, lp != 0); return 0;
    case WM_MDITILE: Tile(h, s, static_cast<UINT>(wp)); return TRUE;
    case WM_MDICASCADE: Cascade(h, s); return TRUE;
    case WM_SIZE:
      if (s->maximized) PlaceMaximized(h, s);
      return 0;
    // Tells Forget not to activate siblings while the children are destroyed.
    case WM_DESTROY: s->closing = true; return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterMDIClient() {
  RegisterBuiltin(u"MDIClient", MDIClientProc, nullptr);
  // The client's face is the application workspace.
  const_cast<ClassInfo*>(FindClass(u"MDIClient"))->wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
}
}  // namespace ui::detail

LRESULT DefFrameProcW(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (MdiState* s = StateOf(client)) {
    switch (msg) {
      case WM_COMMAND:
        // A command with a child's id (a window menu's item) activates it.
        if (lParam == 0)
          for (HWND c : s->order)
            if (static_cast<UINT>(GetDlgCtrlID(c)) == LOWORD(wParam)) {
              Activate(client, s, c, nullptr);
              return 0;
            }
        break;
      case WM_SETFOCUS:
        Prune(s);
        // Hands the focus on so that the keyboard works in the active child instead of stopping at
        // the frame.
        SetFocus(s->active ? s->active : client);
        return 0;
      default: break;
    }
  }
  return DefWindowProcW(frame, msg, wParam, lParam);
}

LRESULT DefMDIChildProcW(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND client = GetParent(child);
  MdiState* s = StateOf(client);
  if (!s) return DefWindowProcW(child, msg, wParam, lParam);
  switch (msg) {
    case WM_CHILDACTIVATE: Activate(client, s, child, nullptr); return 0;
    case WM_MOUSEACTIVATE:
    case WM_SETFOCUS:
      // A click or the focus inside a child makes it the active one.
      if (s->active != child) Activate(client, s, child, nullptr);
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of this wParam itself, so they are masked off: 0xF032
      // becomes 0xF030, SC_MAXIMIZE.
      switch (wParam & 0xFFF0) {
        // Passed to the client, as the maximised state belongs to all children together.
        case SC_MAXIMIZE: SendMessageW(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_RESTORE: SendMessageW(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_NEXTWINDOW: SendMessageW(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_PREVWINDOW: SendMessageW(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 1); return 0;
        default: break;
      }
      break;
    case WM_CLOSE: SendMessageW(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0); return 0;
    case WM_DESTROY: Forget(client, s, child); break;
    default: break;
  }
  return DefWindowProcW(child, msg, wParam, lParam);
}
