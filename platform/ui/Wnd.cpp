// CCmdTarget and CWnd: attaching objects to windows and dispatching
// messages through the message-map tables.

#include <QApplication>
#include <cstdio>
#include <map>

#include "platform/ui/Core.h"
#include "platform/ui/DC.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/Wnd.h"

using namespace ui::detail;

namespace {
// Binds C++ objects to window handles and routes each message to the handlers in their message
// maps. A window's record holds the bound object and the current procedure; binding, by
// HookCreation during creation or by SubclassWindow later, saves the old procedure in m_pfnSuper
// and installs AfxWndProc. AfxWndProc calls WindowProc, which tries OnWndMsg and the maps, then
// falls back through DefWindowProc to the saved procedure. Two thread-local values link the steps:
// t_creating brings the object to HookCreation, and t_current lets Default repeat the message
// being handled.
thread_local CWnd* t_creating = nullptr;
thread_local MSG t_current{};

// Factories by case-folded class name, from which FromHandle picks the wrapper type; a class not
// listed gets a plain CWnd.
std::map<QString, CWnd* (*)()>& Wrappers() {
  static auto* map = new std::map<QString, CWnd* (*)()>();
  return *map;
}
}  // namespace

// Lets HookCreation, a free function, set the saved procedure of a CWnd.
struct WndAccess {
  static void SetSuper(CWnd* w, WNDPROC p) { w->m_pfnSuper = p; }
};

namespace ui::detail {
// Binds the pending object to a window under creation; without one it does nothing. The window
// must already have its record, with the procedure to fall back on in rec->proc.
void HookCreation(HWND hwnd) {
  CWnd* w = t_creating;
  if (!w) return;
  // Cleared before the object is bound, so that windows created by its own handlers, such as child
  // controls, are not bound to it too.
  t_creating = nullptr;
  WindowRecord* rec = Lookup(hwnd);
  w->m_hWnd = hwnd;
  rec->wnd = w;
  WndAccess::SetSuper(w, rec->proc);
  rec->proc = AfxWndProc;
}

void PendCreation(CWnd* wnd) { t_creating = wnd; }

void RegisterWrapper(const char16_t* className, CWnd* (*make)()) { Wrappers()[ToQ(className).toCaseFolded()] = make; }

CWnd* WndFromParam(WPARAM h) { return CWnd::FromHandle(reinterpret_cast<HWND>(h)); }
CDC* DcFromParam(WPARAM h) { return CDC::FromHandle(reinterpret_cast<HDC>(h)); }

// True means the message is used up and must not be dispatched.
bool PreTranslate(MSG& msg) {
  // From the target up to its top window, then the application.
  for (HWND h = msg.hwnd; h;) {
    WindowRecord* rec = Lookup(h);
    // A window without a record, perhaps destroyed by a PreTranslateMessage further down, ends the
    // walk and counts as handled.
    if (!rec) return true;
    if (rec->wnd && rec->wnd->PreTranslateMessage(&msg)) return true;
    // The first window without WS_CHILD is the last one asked, so the walk does not go on to an
    // owner.
    if (!(rec->style & WS_CHILD)) break;
    h = rec->parent;
  }
  if (CWinApp* app = AfxGetApp()) return app->PreTranslateMessage(&msg);
  return false;
}
}  // namespace ui::detail

LRESULT CALLBACK AfxWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return 0;
  CWnd* w = rec->wnd;
  // With no object bound, the message goes straight to the class's own procedure.
  if (!w) return CallWindowProcW(rec->classProc, hwnd, msg, wParam, lParam);
  // Handlers send further messages, which come through here and overwrite t_current. If a WM_SIZE
  // handler moves a child and then calls Default, it must find WM_SIZE there again, not the
  // child's message.
  MSG saved = t_current;
  t_current = MSG{hwnd, msg, wParam, lParam, 0, {}};
  LRESULT r = 0;
  try {
    r = w->WindowProc(msg, wParam, lParam);
  } catch (const CUserException&) {
    // A user exception ends the message quietly with answer 0; one derived from std::exception is
    // printed and also leaves 0.
    r = 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window message %#x: %s\n", msg, e.what());
  }
  if (msg == WM_NCDESTROY) {
    // The window is gone: the object lets go of it and may delete itself.
    if (WindowRecord* r2 = Lookup(hwnd); r2 && r2->wnd == w) {
      // The record was looked up afresh because the handler may have removed it or detached the
      // object. Putting classProc back keeps later messages from AfxWndProc.
      r2->wnd = nullptr;
      r2->proc = r2->classProc;
    }
    // Must come before PostNcDestroy: if that deletes the object, its destructor finds no handle
    // and does not destroy the window again. The object is not touched afterwards.
    w->m_hWnd = nullptr;
    w->PostNcDestroy();
  }
  t_current = saved;
  return r;
}

// ---- CCmdUI ----
void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on;
  m_bEnableChanged = TRUE;
}
void CCmdUI::SetCheck(int check) { m_nCheck = check; }
void CCmdUI::SetRadio(BOOL on) { m_nCheck = on ? 1 : 0; }
void CCmdUI::SetText(LPCTSTR text) {
  m_strText = text;
  m_bTextSet = TRUE;
}
// Asks the target to update the item. If no update handler takes it and disableIfNoHandler is set,
// the item is enabled exactly when a command handler for its id exists. An item with a command
// handler alone thus ends up enabled, and one with neither is disabled.
BOOL CCmdUI::DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler) {
  // Reset on each run, so that only an Enable made during this update holds back the automatic
  // one.
  m_bEnableChanged = FALSE;
  BOOL handled = target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
  if (!handled && disableIfNoHandler && !m_bEnableChanged)
    Enable(target->OnCmdMsg(m_nID, CN_COMMAND, nullptr, reinterpret_cast<void*>(1)));
  return handled;
}

// ---- CCmdTarget ----
const MessageMap* CCmdTarget::GetMessageMap() const {
  static const MessageMap map;
  return &map;
}

// Searches the most derived class's map first, then its bases, and stops at the first entry that
// fits, so a derived entry hides a base entry for the same command. Id ranges include both ends:
// an entry for 100 to 110 takes 110 but not 111. For an update, extra carries the CCmdUI to the
// handler.
BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) {
  for (const MessageMap* m = GetMessageMap(); m; m = m->base)
    for (const auto& e : m->entries) {
      if (id < e.idFirst || id > e.idLast) continue;
      bool match = false;
      // An update request fits update entries only. A command entry accepts CN_COMMAND as well as
      // 1, the code of an accelerator; a control entry needs its exact notification code.
      if (code == CN_UPDATE_COMMAND_UI) match = e.kind == MessageMapEntry::kUpdateUI;
      else if (e.kind == MessageMapEntry::kCommand) match = code == CN_COMMAND || code == 1;
      else if (e.kind == MessageMapEntry::kControl) match = e.message == static_cast<UINT>(code);
      if (!match) continue;
      // A probe asks only whether a handler exists.
      if (handlerInfo) return TRUE;
      e.call(this, MAKEWPARAM(id, code), 0, extra);
      return TRUE;
    }
  return FALSE;
}

BOOL CCmdTarget::HasCommandHandler(UINT id, int code) const {
  // The non-null last argument makes OnCmdMsg return before it calls a handler, which is why
  // casting away const does no harm there.
  return const_cast<CCmdTarget*>(this)->OnCmdMsg(id, code, nullptr, reinterpret_cast<void*>(1));
}

// Qt stacks override cursors, so each call needs its own EndWaitCursor.
void CCmdTarget::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
void CCmdTarget::EndWaitCursor() {
  if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}
void CCmdTarget::RestoreWaitCursor() {
  // Sets the wait cursor only when no override is in force, so the stack does not grow by an entry
  // that nobody pops.
  if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
}

// ---- CWnd ----
CWnd::CWnd() = default;

// Destroys the window only if this object is the one bound to it. A temporary wrapper from
// FromHandle also holds a handle, but rec->wnd is not that wrapper, so the window survives its
// deletion.
CWnd::~CWnd() {
  if (!m_hWnd) return;
  HWND h = m_hWnd;
  WindowRecord* rec = Lookup(h);
  if (rec && rec->wnd == this) {
    // Messages of the dying window no longer reach this object.
    rec->wnd = nullptr;
    // The earlier procedure goes back before DestroyWindow, so the closing messages reach the
    // control's own code and not the virtual methods of a half-destroyed object.
    rec->proc = m_pfnSuper ? m_pfnSuper : rec->classProc;
    m_hWnd = nullptr;
    ::DestroyWindow(h);
  }
  m_hWnd = nullptr;
}

// Answers only an object bound to the window and does not make a wrapper; null for an unknown
// handle.
CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  return OnGui([&]() -> CWnd* {
    WindowRecord* rec = Lookup(hwnd);
    return rec ? rec->wnd : nullptr;
  });
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  // On the GUI thread, whoever asks: a worker that updates a control of its
  // window must not make the window's wrapper at the moment the GUI thread
  // makes (and uses) it too.
  return OnGui([&]() -> CWnd* {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return nullptr;
    // A bound object comes first. Otherwise one wrapper is made on first use and kept in the
    // record, so later calls give the same pointer. The record owns it: callers must not delete
    // it.
    if (rec->wnd) return rec->wnd;
    if (!rec->tempWnd) {
      auto it = Wrappers().find(ToQ(rec->className).toCaseFolded());
      rec->tempWnd.reset(it != Wrappers().end() ? it->second() : new CWnd());
      // Only the handle is set. The window's procedure stays as it was, so a wrapper can send
      // messages but does not receive the window's.
      rec->tempWnd->m_hWnd = hwnd;
    }
    return rec->tempWnd.get();
  });
}

// Has the conditions of SubclassWindow: it fails when either side is already bound.
BOOL CWnd::Attach(HWND hwnd) { return SubclassWindow(hwnd); }

HWND CWnd::Detach() { return UnsubclassWindow(); }

// Takes over an existing window. Fails, changing nothing, if the window has no record, this object
// already has a window, or another object is bound to it.
BOOL CWnd::SubclassWindow(HWND hwnd) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec || m_hWnd || rec->wnd) return FALSE;
  m_hWnd = hwnd;
  rec->wnd = this;
  m_pfnSuper = rec->proc;
  rec->proc = AfxWndProc;
  // Called last, so an override already has a valid m_hWnd and can send messages that reach this
  // object.
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

// Lets go of the window without destroying it and returns its handle, null if there was none. The
// record is restored only if it still names this object.
HWND CWnd::UnsubclassWindow() {
  HWND h = m_hWnd;
  if (WindowRecord* rec = Lookup(h); rec && rec->wnd == this) {
    rec->wnd = nullptr;
    rec->proc = m_pfnSuper ? m_pfnSuper : rec->classProc;
  }
  m_hWnd = nullptr;
  m_pfnSuper = nullptr;
  return h;
}

BOOL CWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                  void* context) {
  return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, context);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect,
                    CWnd* parent, UINT id, LPVOID param) {
  // The menu argument doubles as the control id for a child window; for other windows the id is
  // dropped.
  HMENU menu = (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)) : nullptr;
  return CreateEx(exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
                  rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr, menu, param);
}

// Every creation path of the class ends here. One object holds one window, so a second call fails
// while the first window lives.
BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menuOrId, LPVOID param) {
  if (m_hWnd) return FALSE;
  // The fields follow CREATESTRUCTW's order, which puts height before width and y before x: a
  // window 200 wide and 50 high is passed as 50, 200.
  CREATESTRUCTW cs{param, nullptr, menuOrId, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                   className, exStyle};
  // An override may change cs or refuse creation. The call below therefore reads cs, not the
  // parameters.
  if (!PreCreateWindow(cs)) return FALSE;
  if (!cs.lpszClass) cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
  // Set after PreCreateWindow, which may itself create windows; HookCreation picks it up during
  // the call below.
  t_creating = this;
  HWND h = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                             cs.cy, cs.hwndParent, cs.hMenu, nullptr, cs.lpCreateParams);
  // If creation failed before HookCreation ran, the object would otherwise be bound to the next
  // window this thread creates.
  t_creating = nullptr;
  return h != nullptr;
}

BOOL CWnd::DestroyWindow() { return m_hWnd && ::DestroyWindow(m_hWnd); }

LRESULT CWnd::SendMessage(UINT msg, WPARAM w, LPARAM l) const { return ::SendMessageW(m_hWnd, msg, w, l); }
BOOL CWnd::PostMessage(UINT msg, WPARAM w, LPARAM l) const { return ::PostMessageW(m_hWnd, msg, w, l); }
LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM w, LPARAM l) const {
  return ::SendDlgItemMessageW(m_hWnd, id, msg, w, l);
}

// A message that no handler takes goes to the procedure the window had before binding; the
// handler's result is used otherwise.
LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  return result;
}

BOOL CWnd::DispatchMap(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const MessageMap* m = GetMessageMap(); m; m = m->base)
    for (const auto& e : m->entries) {
      // A registered message's number is known only at run time, so the entry points to the
      // variable holding it. A variable still at 0 must not match message 0, hence the extra test.
      bool match = (e.kind == MessageMapEntry::kMessage && e.message == msg) ||
                   (e.kind == MessageMapEntry::kRegistered && e.registered && *e.registered == msg && msg != 0);
      if (!match) continue;
      *result = e.call(this, wParam, lParam, nullptr);
      return TRUE;
    }
  return FALSE;
}

BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  // WM_COMMAND and WM_NOTIFY have their own routes and do not reach DispatchMap, so a plain
  // message entry for either is not called. Both offer the message to the control first, while the
  // messages below go to the parent's map first.
  if (msg == WM_COMMAND) return OnCommand(wParam, lParam);
  if (msg == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    return hdr && OnNotify(wParam, lParam, result);
  }
  if (DispatchMap(msg, wParam, lParam, result)) return TRUE;
  // Messages a control sends its parent about itself go back to the
  // control's own object when the parent does not take them.
  HWND child = nullptr;
  // Finds the control each message is about: from the draw structure, from the id in wParam for
  // WM_MEASUREITEM, or from the handle in lParam. A window's own scroll bar sends a null lParam,
  // so nothing is reflected.
  switch (msg) {
    case WM_DRAWITEM: child = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem; break;
    case WM_MEASUREITEM: child = ::GetDlgItem(m_hWnd, static_cast<int>(wParam)); break;
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: child = reinterpret_cast<HWND>(lParam); break;
    default: break;
  }
  if (child && ReflectChildNotify(child, msg, wParam, lParam, result)) return TRUE;
  return FALSE;
}

BOOL CWnd::ReflectChildNotify(HWND child, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Only a bound object can take back its message; a temporary wrapper is not asked.
  CWnd* w = FromHandlePermanent(child);
  return w && w->OnChildNotify(msg, wParam, lParam, result);
}

// Runs in the control's object for a message its parent received, with only the reflect entries of
// the map taking part. Notifications match on the header's code, commands on the high word of
// wParam, and others on the message number.
BOOL CWnd::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const MessageMap* m = GetMessageMap(); m; m = m->base)
    for (const auto& e : m->entries) {
      if (msg == WM_NOTIFY && e.kind == MessageMapEntry::kReflectNotify) {
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        if (e.message != hdr->code) continue;
        // A notify handler writes its answer through these arguments; the call's own return value
        // is not used.
        NotifyArgs args{hdr, result};
        e.call(this, wParam, lParam, &args);
        return TRUE;
      }
      if (msg == WM_COMMAND && e.kind == MessageMapEntry::kReflectCommand && e.message == HIWORD(wParam)) {
        e.call(this, wParam, lParam, nullptr);
        return TRUE;
      }
      if (e.kind == MessageMapEntry::kReflectMessage && e.message == msg) {
        *result = e.call(this, wParam, lParam, nullptr);
        return TRUE;
      }
    }
  return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  int code = HIWORD(wParam);
  HWND control = reinterpret_cast<HWND>(lParam);
  if (control) {
    LRESULT r = 0;
    // The control's object sees its notification first, and if it takes it, the parent's map is
    // not searched.
    if (ReflectChildNotify(control, WM_COMMAND, wParam, lParam, &r)) return TRUE;
  }
  // Without a control the high word only tells an accelerator from a menu. With lParam null,
  // wParam 0x00010065 gives id 101 and code 1; 0x00000065 gives id 101 and CN_COMMAND.
  return OnCmdMsg(id, control ? code : (code == 1 ? 1 : CN_COMMAND), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  // The header must not be null; OnWndMsg has checked that. The id searched for is the header's
  // idFrom, not wParam.
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (ReflectChildNotify(hdr->hwndFrom, WM_NOTIFY, hdr->idFrom, lParam, result)) return TRUE;
  UINT id = static_cast<UINT>(hdr->idFrom);
  for (const MessageMap* m = GetMessageMap(); m; m = m->base)
    for (const auto& e : m->entries) {
      if (e.kind != MessageMapEntry::kNotify || e.message != hdr->code || id < e.idFirst || id > e.idLast) continue;
      NotifyArgs args{hdr, result};
      e.call(this, id, lParam, &args);
      return TRUE;
    }
  return FALSE;
}

// An object that did not take over the window's procedure, such as a temporary wrapper, has no
// m_pfnSuper and uses the system default.
LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  return m_pfnSuper ? ::CallWindowProcW(m_pfnSuper, m_hWnd, msg, wParam, lParam)
                    : ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam); }
// Points at the thread's one current-message slot, which changes with the next message; copy it to
// keep it.
const MSG* CWnd::GetCurrentMessage() { return &t_current; }
// FALSE lets PreTranslate go on to the parent and then to the application.
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}
void CWnd::DoDataExchange(CDataExchange*) {}

// Links to the empty map of CCmdTarget, whose null base ends the search loops.
const MessageMap* CWnd::GetMessageMap() const {
  static const MessageMap map{CCmdTarget::GetMessageMap(), {}};
  return &map;
}

// A CUserException thrown by DoDataExchange becomes FALSE. Values moved before the throw stay
// moved, so a failed exchange can be partial.
BOOL CWnd::UpdateData(BOOL save) {
  CDataExchange dx(this, save);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return FALSE;
  }
  return TRUE;
}

// ---- text and identity ----
void CWnd::SetWindowText(LPCTSTR text) { ::SetWindowTextW(m_hWnd, text); }
int CWnd::GetWindowText(LPTSTR text, int maxCount) const { return ::GetWindowTextW(m_hWnd, text, maxCount); }
void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  // One extra unit leaves room for the terminator. The buffer is then cut to the count really
  // copied, which drops the terminator and allows for text that grew shorter between the two
  // calls.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(0, got)));
  text = CString(std::move(buf));
}
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int id) { return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, id)); }
void CWnd::SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemTextW(m_hWnd, id, text); }
int CWnd::GetDlgItemText(int id, CString& text) const {
  // Emptied first, so a missing control gives an empty string and length 0.
  text.Empty();
  if (CWnd* w = GetDlgItem(id)) w->GetWindowText(text);
  return text.GetLength();
}
int CWnd::GetDlgItemText(int id, LPTSTR text, int maxCount) const {
  return static_cast<int>(::GetDlgItemTextW(m_hWnd, id, text, maxCount));
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) { ::SetDlgItemInt(m_hWnd, id, value, isSigned); }
UINT CWnd::GetDlgItemInt(int id, BOOL* ok, BOOL isSigned) const { return ::GetDlgItemInt(m_hWnd, id, ok, isSigned); }
void CWnd::CheckDlgButton(int id, UINT check) { ::CheckDlgButton(m_hWnd, id, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return ::IsDlgButtonChecked(m_hWnd, id); }
void CWnd::CheckRadioButton(int first, int last, int check) { ::CheckRadioButton(m_hWnd, first, last, check); }
// Answers the lowest id in the range, both ends included, whose button reports a non-zero state; 0
// if there is none.
int CWnd::GetCheckedRadioButton(int first, int last) const {
  for (int id = first; id <= last; ++id)
    if (IsDlgButtonChecked(id)) return id;
  return 0;
}
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
  // Bits are removed before others are added, so a bit in both masks ends up set. From style 5,
  // removing 4 and adding 2 gives 3.
  DWORD s = GetStyle(), n = (s & ~remove) | add;
  // FALSE means nothing changed, and no style call is made.
  if (s == n) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(n));
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT) {
  DWORD s = GetExStyle(), n = (s & ~remove) | add;
  if (s == n) return FALSE;
  ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(n));
  return TRUE;
}

// ---- relations ----
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::SetParent(CWnd* parent) { return FromHandle(::SetParent(m_hWnd, parent ? parent->m_hWnd : nullptr)); }
// Falls back to the parent when the window has no owner, as a child usually has none.
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER) ? ::GetWindow(m_hWnd, GW_OWNER) : ::GetParent(m_hWnd)); }
void CWnd::SetOwner(CWnd* owner) {
  if (WindowRecord* rec = Lookup(m_hWnd)) rec->owner = owner ? owner->m_hWnd : nullptr;
}
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(::GetAncestor(m_hWnd, GA_ROOT)); }
CWnd* CWnd::GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  return FromHandle(::GetNextDlgTabItem(m_hWnd, control ? control->m_hWnd : nullptr, previous));
}
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd && ::IsChild(m_hWnd, wnd->m_hWnd); }
CWnd* CWnd::ChildWindowFromPoint(POINT point) const { return FromHandle(::ChildWindowFromPoint(m_hWnd, point)); }

// ---- placement ----
BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, w, h, repaint); }
// Right and bottom lie just outside the rectangle, so plain differences give the size.
void CWnd::MoveWindow(LPCRECT r, BOOL repaint) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetClientRect(LPRECT r) const { ::GetClientRect(m_hWnd, r); }
void CWnd::GetWindowRect(LPRECT r) const { ::GetWindowRect(m_hWnd, r); }
void CWnd::ClientToScreen(LPPOINT p) const { ::ClientToScreen(m_hWnd, p); }
// A RECT is laid out as two POINTs, top left and bottom right, so both corners are converted as an
// array of two. The other rectangle conversions rely on the same layout.
void CWnd::ClientToScreen(LPRECT r) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(r), 2); }
void CWnd::ScreenToClient(LPPOINT p) const { ::ScreenToClient(m_hWnd, p); }
void CWnd::ScreenToClient(LPRECT r) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(r), 2); }
void CWnd::MapWindowPoints(CWnd* to, LPRECT r) const {
  ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, reinterpret_cast<LPPOINT>(r), 2);
}
void CWnd::MapWindowPoints(CWnd* to, LPPOINT p, UINT n) const { ::MapWindowPoints(m_hWnd, to ? to->m_hWnd : nullptr, p, n); }
void CWnd::CenterWindow(CWnd* alternateOwner) {
  RECT me, around{};
  // The work area is what the window is centred in unless a visible owner or parent replaces it
  // below.
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
  GetWindowRect(&me);
  HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
  // A child is centred in its parent, even when the caller named another owner.
  if (GetStyle() & WS_CHILD) owner = ::GetParent(m_hWnd);
  if (owner && ::IsWindowVisible(owner)) ::GetWindowRect(owner, &around);
  int w = me.right - me.left, h = me.bottom - me.top;
  // Equal margins on both sides: in a width from 0 to 1000, a window 400 wide starts at (0 + 1000
  // - 400) / 2 = 300.
  POINT p{(around.left + around.right - w) / 2, (around.top + around.bottom - h) / 2};
  // The sums above are in screen coordinates, but a child is placed relative to its parent's
  // client area.
  if (GetStyle() & WS_CHILD) ::ScreenToClient(::GetParent(m_hWnd), &p);
  ::SetWindowPos(m_hWnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }

// ---- painting ----
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT r, BOOL erase) { ::InvalidateRect(m_hWnd, r, erase); }
void CWnd::ValidateRect(LPCRECT r) { ::ValidateRect(m_hWnd, r); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(LPCRECT r, void* region, UINT flags) {
  // The untyped region must be an HRGN; it is cast without a check.
  return ::RedrawWindow(m_hWnd, r, static_cast<HRGN>(region), flags);
}
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return GetDC(); }
// Pairs with GetDC; a null DC is ignored and gives 0.
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }
int CWnd::SetWindowRgn(HRGN region, BOOL redraw) { return ::SetWindowRgn(m_hWnd, region, redraw); }
int CWnd::GetWindowRgn(HRGN region) const { return ::GetWindowRgn(m_hWnd, region); }

// ---- focus, timers, font, menu ----
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
void CWnd::SetFont(CFont* font, BOOL redraw) {
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? HFONT(*font) : nullptr), redraw);
}
CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
}
CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }
int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  // A null caption is replaced by the application's name.
  return ::MessageBoxW(m_hWnd, text, caption ? caption : AfxGetAppName(), type);
}
// Each direct child gets the message before its own descendants do. A child that the message
// destroyed has no wrapper any more and is passed over.
void CWnd::SendMessageToDescendants(UINT msg, WPARAM w, LPARAM l, BOOL deep) {
  for (HWND c : ChildrenOf(m_hWnd)) {
    ::SendMessageW(c, msg, w, l);
    if (deep)
      if (CWnd* cw = FromHandle(c)) cw->SendMessageToDescendants(msg, w, l, TRUE);
  }
}

// ---- default handlers ----
void CWnd::OnPaint() { Default(); }
// Like most base handlers below, this ignores its arguments and repeats the message as it arrived.
// An override that changes a point and then calls the base therefore does not change what the
// control sees; to do that it must call DefWindowProc with new values.
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnMButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnMButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnContextMenu(CWnd*, CPoint) { Default(); }
// Once the parent's map takes a scroll message, OnWndMsg no longer reflects it. When the parent's
// handler calls this base version, the bar's own object still gets its turn, and Default runs only
// if it declines.
void CWnd::OnHScroll(UINT, UINT, CScrollBar* bar) {
  LRESULT r = 0;
  // The cast is valid only while CWnd sits at the start of a CScrollBar object.
  if (bar && ReflectChildNotify(reinterpret_cast<CWnd*>(bar)->m_hWnd, t_current.message, t_current.wParam,
                                t_current.lParam, &r))
    return;
  Default();
}
// Can share the horizontal code because the message actually sent on is read from t_current.
void CWnd::OnVScroll(UINT code, UINT pos, CScrollBar* bar) { OnHScroll(code, pos, bar); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
int CWnd::OnMouseActivate(CWnd*, UINT, UINT) { return static_cast<int>(Default()); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) { Default(); }
void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT) { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnCancelMode() { Default(); }

// Builds the class name from the arguments in hex, so equal arguments share one class. Style 8
// with no cursor, brush or icon gives "Afx:8:0:0:0".
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  static std::map<std::u16string, std::u16string> names;
  std::u16string name = ToU16(QString("Afx:%1:%2:%3:%4")
                                  .arg(classStyle, 0, 16)
                                  .arg(reinterpret_cast<quintptr>(cursor), 0, 16)
                                  .arg(reinterpret_cast<quintptr>(background), 0, 16)
                                  .arg(reinterpret_cast<quintptr>(icon), 0, 16));
  auto it = names.find(name);
  if (it != names.end()) return it->second.c_str();
  WNDCLASSW wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.hIcon = icon;
  wc.lpszClassName = name.c_str();
  RegisterClassW(&wc);
  // Returns the text held in the static map, not in the local string. Map entries do not move and
  // none is erased here, so the pointer stays good after later calls.
  return names.emplace(name, name).first->second.c_str();
}
