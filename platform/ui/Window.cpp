// The window functions: creation, destruction, default processing, text,
// relations, placement, painting requests, focus and properties.

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>
#include <chrono>
#include <mutex>
#include <utility>

#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowHooks.h"
#include "platform/ui/Wnd.h"

using namespace ui::detail;

namespace {


// Returns FALSE so that callers can set the error and leave in one statement; functions with
// another return type write "return Fail(error), 0".
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Picks the mouse, keyboard and focus messages for which DefWindowProcW calls NoteDefault, that
// is, those a window left to default processing.
bool IsInputMessage(UINT msg) {
  return (msg >= WM_MOUSEMOVE && msg <= WM_MOUSEWHEEL) || (msg >= WM_KEYDOWN && msg <= WM_SYSCHAR) ||
         msg == WM_SETFOCUS || msg == WM_KILLFOCUS;
}

// Sends WM_DESTROY from the top down and WM_NCDESTROY from the bottom up. For a dialog with one
// button the order is: dialog WM_DESTROY, button WM_DESTROY, button WM_NCDESTROY, dialog
// WM_NCDESTROY. Handlers may destroy windows themselves, so the handle is looked up again after
// each round of messages.
void DestroyTree(HWND hwnd) {
  if (!Lookup(hwnd)) return;
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(hwnd)) DestroyTree(child);
  if (!Lookup(hwnd)) return;
  SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
  DestroyTimersOf(hwnd);
  DestroyTrayIconsOf(hwnd);
  // The record is taken only after WM_NCDESTROY, because that handler still needs a valid handle.
  // If the handler has already removed the window, there is nothing left to release.
  auto rec = TakeRecord(hwnd);
  if (!rec) return;
  // The wrapper object can outlive the window, so its handle is cleared rather than left pointing
  // at a removed record.
  if (rec->tempWnd) rec->tempWnd->m_hWnd = nullptr;
  if (rec->windowRegion) DeleteObject(rec->windowRegion);
  if (rec->widget) {
    rec->widget->hide();
    // Models and delegates of list and tree controls read the control's
    // state until Qt deletes the widget, and a pending layout may still run
    // before that: the state lives as long as the widget.
    if (rec->controlState) QObject::connect(rec->widget, &QObject::destroyed, [state = rec->controlState] {});
    // Deletion waits for the event loop, because the window may be destroyed from inside an event
    // handler of this very widget.
    rec->widget->deleteLater();
  }
}

}  // namespace

// Builds the record and the Qt widget, registers them under a new handle, and only then sends
// WM_NCCREATE and WM_CREATE. For a child, menuOrId is the control id and parent is required; for a
// top-level window it is the menu, and parent only names the owner. Returns null if the class or
// parent is unknown or if a creation handler refuses.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menuOrId, HINSTANCE, LPVOID param) {
  return OnGui([&]() -> HWND {
    EnsureBuiltinClasses();
    InstallInputBridge();
    const ClassInfo* ci = FindClass(className);
    if (!ci) return SetLastError(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
    WindowRecord* prec = parent ? Lookup(parent) : nullptr;
    if (parent && !prec) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    if ((style & WS_CHILD) && !prec) return SetLastError(1406), nullptr;
    auto rec = std::make_unique<WindowRecord>();
    rec->className = ci->name;
    rec->style = style;
    rec->exStyle = exStyle;
    rec->proc = rec->classProc = ci->wc.lpfnWndProc;
    rec->classStyle = ci->wc.style;
    rec->classBrush = ci->wc.hbrBackground;
    rec->cursor = ci->wc.hCursor;
    rec->text = TextOf(windowName);
    // Extra bytes are kept in LONG_PTR slots, with one added so that a partial slot is covered:
    // with 8-byte slots, 12 bytes give 12 / 8 + 1 = 2. A negative size counts as zero and still
    // gives one slot.
    rec->extra.resize(static_cast<size_t>(std::max(0, ci->wc.cbWndExtra)) / sizeof(LONG_PTR) + 1);
    if (style & WS_CHILD) {
      rec->parent = parent;
      rec->id = reinterpret_cast<UINT_PTR>(menuOrId);
    } else {
      // An owner is a top-level window: if the caller passes a child control, its root window is
      // recorded instead.
      rec->owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
      rec->menu = menuOrId;
    }
    QWidget* parentWidget = (style & WS_CHILD) ? ClientContainer(*prec) : nullptr;
    QWidget* widget = ci->factory ? ci->factory(*rec, parentWidget) : MakeWindowWidget(*rec, parentWidget);
    // The system hit-tests a static's children before asking the static, so
    // a static that lets clicks through must not hide its children from the
    // mouse; clicks on its own face still reach the window below it.
    if (parentWidget && parentWidget->testAttribute(Qt::WA_TransparentForMouseEvents) &&
        EqualsNoCase(prec->className, u"Static"))
      parentWidget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    if (!(style & WS_CHILD)) {
      // WS_CAPTION consists of two bits, so the whole mask is compared; a border alone is not a
      // caption. Any window without WS_POPUP also becomes a Qt::Window. The tests below replace
      // this choice, and the tool-window test comes last, so it wins over the dialog one.
      Qt::WindowFlags flags = (style & WS_CAPTION) == WS_CAPTION || !(style & WS_POPUP) ? Qt::Window : Qt::Tool;
      if (exStyle & WS_EX_DLGMODALFRAME || style & DS_MODALFRAME) flags = Qt::Dialog;
      // A tool window stays with its owner and has no task-bar entry.
      if (exStyle & WS_EX_TOOLWINDOW) flags = Qt::Tool;
      if (!(style & WS_CAPTION) && (style & WS_POPUP)) flags |= Qt::FramelessWindowHint;
      // Shown or clicked, it leaves the focus where the user had it.
      if (exStyle & WS_EX_NOACTIVATE) {
        flags |= Qt::WindowDoesNotAcceptFocus;
        widget->setAttribute(Qt::WA_ShowWithoutActivating);
      }
      // The flags go in together with the parent: setParent without them would turn the widget
      // into an embedded child. Qt keeps such a window above its parent window.
      widget->setParent(prec ? prec->widget->window() : nullptr, flags);
      widget->setWindowTitle(ToQ(rec->text));
    }
    rec->widget = widget;
    // Registration must come before the geometry and creation messages, since they find the window
    // through its handle. Ownership moves away here, so rec must not be used below this line.
    HWND h = AddRecord(std::move(rec));
    WindowRecord* r = Lookup(h);
    if (x == CW_USEDEFAULT || width == CW_USEDEFAULT) {
      // As the system places a new window: near the work area's corner,
      // three quarters of it in size.
      RECT work{};
      SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      // One default coordinate replaces both, and y is then ignored; the same holds for width and
      // height. A work area of 1920 by 1040 at the origin gives position 120, 65 and size 1440 by
      // 780.
      if (x == CW_USEDEFAULT) x = work.left + (work.right - work.left) / 16, y = work.top + (work.bottom - work.top) / 16;
      if (width == CW_USEDEFAULT)
        width = (work.right - work.left) * 3 / 4, height = (work.bottom - work.top) * 3 / 4;
    }
    widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
    // Needs the handle, and stands before WM_NCCREATE so that whatever it changes in the window
    // already applies to the first message.
    HookCreation(h);
    // Handlers see the final position and size, after CW_USEDEFAULT has been replaced, and find
    // the caller's param in the first member.
    CREATESTRUCTW cs{param,     nullptr, menuOrId,  parent,    height,     width,
                     y,         x,       static_cast<LONG>(style), windowName, className, exStyle};
    // WM_NCCREATE refuses with zero and WM_CREATE with -1. After a refused WM_NCCREATE the second
    // message is not sent, but the window still goes through the normal destruction.
    if (!SendMessageW(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
        SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
      DestroyWindow(h);
      return nullptr;
    }
    // A handler may have destroyed the window and still reported success, so the handle is checked
    // and the record fetched anew.
    if (!Lookup(h)) return nullptr;
    r = Lookup(h);
    SendSizeIfChanged(h);
    if (style & WS_DISABLED) r->widget->setEnabled(false);
    if (style & WS_VISIBLE) {
      ShowWindow(h, (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW);
    } else if (style & WS_CHILD) {
      // A child made before its parent is shown would otherwise be shown with
      // it; without WS_VISIBLE it stays hidden until it is shown itself.
      r->widget->hide();
    }
    return h;
  });
}

// Destroys owned windows first, each through its own DestroyWindow call, then this window with its
// children through DestroyTree. The destroying flag makes a nested call, such as one from a
// WM_DESTROY handler, return TRUE at once instead of starting over.
BOOL DestroyWindow(HWND hwnd) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    if (IsDesktop(hwnd)) return Fail(ERROR_ACCESS_DENIED);
    if (rec->destroying) return TRUE;
    rec->destroying = true;
    for (HWND owned : OwnedBy(hwnd)) DestroyWindow(owned);
    if (rec->widget) rec->widget->hide();
    DestroyTree(hwnd);
    return TRUE;
  });
}

BOOL IsWindow(HWND hwnd) {
  return OnGui([&]() -> BOOL { return Lookup(hwnd) != nullptr; });
}

namespace {
// Set while a message a worker sent is being delivered on the GUI thread.
thread_local bool t_sentByOtherThread = false;
}  // namespace

// Delivers straight to the window procedure and returns its result. A call from a worker thread is
// repeated on the GUI thread, and the worker gets the result through r, which the lambda captures
// by reference.
LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!ui::IsGuiThread()) {
    LRESULT r = 0;
    ui::RunOnGuiThread([&] {
      t_sentByOtherThread = true;
      r = SendMessageW(hwnd, msg, wParam, lParam);
    });
    return r;
  }
  // Reading the flag also clears it, so messages that the handler sends in turn count as coming
  // from the GUI thread.
  bool fromOtherThread = std::exchange(t_sentByOtherThread, false);
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
  if (HasHooks(WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lParam, wParam, msg, hwnd};
    RunHooks(WH_CALLWNDPROC, HC_ACTION, fromOtherThread ? 0 : 1, reinterpret_cast<LPARAM>(&cwp));
    // A hook may destroy the window, which would leave rec dangling.
    if (!(rec = Lookup(hwnd))) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
  }
  // The procedure is read from the record at the last moment, so one installed by a hook through
  // GWLP_WNDPROC already receives this message.
  return CallWindowProcW(rec->proc, hwnd, msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Default behaviour for messages a procedure does not handle. Text and font live in the window
// record, which is why SetWindowTextW and GetWindowTextW work for a class that handles neither
// message. Unknown messages and unknown handles give 0.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec) return 0;
  if (IsInputMessage(msg)) NoteDefault(hwnd, msg);
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_SETTEXT:
      rec->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      if (rec->widget) {
        // Only a top-level widget has a title bar to update; the repaint below is for windows that
        // draw the text on their own face.
        if (rec->widget->isWindow()) rec->widget->setWindowTitle(ToQ(rec->text));
        rec->widget->update();
      }
      return TRUE;
    case WM_GETTEXT: return static_cast<LRESULT>(CopyText(rec->text, reinterpret_cast<LPWSTR>(lParam), int(wParam)));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(rec->text.size());
    case WM_SETFONT:
      rec->font = reinterpret_cast<HFONT>(wParam);
      ApplyWindowFont(*rec, rec->font);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(rec->font);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush = rec->classBrush;
      // Zero tells the sender that the background was not erased, which is the case for a class
      // registered without a brush.
      if (!brush) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      // Each parent's default processing passes the message on in turn, so it climbs until a
      // window handles it or a top-level window is reached.
      if ((rec->style & WS_CHILD) && rec->parent) return SendMessageW(rec->parent, msg, wParam, lParam);
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX:
      // The text background colour and the returned brush are the same system colour, so the text
      // does not stand out in boxes from the filled background.
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_SYSCOMMAND:
      // The low four bits are reserved for the system and must be masked off: 0xF062 is still
      // SC_CLOSE (0xF060). Closing goes through WM_CLOSE, which lets the window refuse.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE:
      // A child asks its parent first; the first answer given counts.
      if ((rec->style & WS_CHILD) && rec->parent)
        if (LRESULT r = SendMessageW(rec->parent, msg, wParam, lParam)) return r;
      return MA_ACTIVATE;
    // WM_DRAWITEM names the control's window in its structure, but WM_MEASUREITEM gives only the
    // control id in wParam, so the window is looked up by id.
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      // Owner-drawn items reach the control's own object when it has one.
      HWND child = msg == WM_DRAWITEM ? reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem
                                      : GetDlgItem(hwnd, static_cast<int>(wParam));
      if (CWnd* w = CWnd::FromHandlePermanent(child)) {
        LRESULT result = 0;
        if (w->OnChildNotify(msg, wParam, lParam, &result)) return TRUE;
      }
      return 0;
    }
    default: return 0;
  }
}

// ---- registered messages ----
UINT RegisterWindowMessageW(LPCWSTR name) {
  static std::mutex mutex;
  // A name's index is its message number minus 0xC000, so entries must never be removed or
  // reordered. Names are stored case-folded: if "Foo" comes first it gets 0xC000, "FOO" gets the
  // same, and the next new name gets 0xC001.
  static std::vector<std::u16string> names;
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER), 0;
  QString key = QString::fromUtf16(name).toCaseFolded();
  std::lock_guard lock(mutex);
  for (size_t i = 0; i < names.size(); ++i)
    if (ToQ(names[i]) == key) return static_cast<UINT>(0xC000 + i);
  // The last number handed out is 0xC000 + 0x3FFE = 0xFFFE.
  if (names.size() >= 0x3FFF) return Fail(ERROR_NOT_ENOUGH_MEMORY), 0;
  names.push_back(ToU16(key));
  return static_cast<UINT>(0xC000 + names.size() - 1);
}

void PostQuitMessage(int exitCode) {
  if (!ui::IsGuiThread()) {
    PostMessageW(nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
    return;
  }
  // The request is recorded before the loop is told to exit, since QCoreApplication::exit does
  // nothing while no loop runs. CWinApp::Run reads the record both before and after its loop.
  SetQuit(exitCode);
  if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

// Qt dispatches events itself, so pending ones are processed here instead of being returned, and
// only with PM_REMOVE. WM_QUIT is the one message a caller gets back; FALSE therefore does not
// mean that nothing happened.
BOOL PeekMessageW(LPMSG msg, HWND, UINT, UINT, UINT removeMsg) {
  ui::EnsureApplication();
  if (removeMsg & PM_REMOVE) QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (TakeQuitForPeek()) {
    if (msg) {
      int code = 0;
      QuitRequested(&code);
      *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(code), 0, GetTickCount(), {}};
    }
    return TRUE;
  }
  return FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  // A timer with a callback carries its address in lParam; the callback is called directly and the
  // window procedure does not see the message.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL InSendMessage() { return FALSE; }

// ---- text and identity ----
BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  // Null text is sent as an empty string, so WM_SETTEXT handlers get a valid pointer from here.
  return static_cast<BOOL>(SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")));
}
int GetWindowTextW(HWND hwnd, LPWSTR text, int maxCount) {
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
}
int GetWindowTextLengthW(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Searches direct children only and returns the first match, so with duplicate ids the later
// controls cannot be reached by id.
HWND GetDlgItem(HWND dialog, int id) {
  return OnGui([&]() -> HWND {
    if (!Lookup(dialog)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    for (HWND child : ChildrenOf(dialog))
      if (static_cast<int>(Lookup(child)->id) == id) return child;
    return SetLastError(1421), nullptr;  // control id not found
  });
}

int GetDlgCtrlID(HWND hwnd) {
  return OnGui([&]() -> int {
    WindowRecord* rec = Lookup(hwnd);
    return rec ? static_cast<int>(rec->id) : 0;
  });
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND h = GetDlgItem(dialog, id);
  return h && SetWindowTextW(h, text);
}
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
  HWND h = GetDlgItem(dialog, id);
  if (!h) {
    // The buffer is terminated even when the control is missing. GetDlgItemInt depends on this, as
    // it passes an uninitialized buffer and then reads it as a string.
    if (text && maxCount > 0) text[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(h, text, maxCount));
}
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  // The same bits read differently by sign: 0xFFFFFFFF is written as "-1" when signed and as
  // "4294967295" otherwise.
  std::u16string s = ToU16(isSigned ? QString::number(static_cast<int>(value)) : QString::number(value));
  return SetDlgItemTextW(dialog, id, s.c_str());
}
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  WCHAR buf[64];
  GetDlgItemTextW(dialog, id, buf, 64);
  QString s = QString::fromUtf16(buf).trimmed();
  bool ok = false;
  qlonglong v = s.toLongLong(&ok);
  // Parsing in 64 bits lets out-of-range input be seen instead of wrapped. "-1" gives 0xFFFFFFFF
  // when signed and fails when unsigned. Failure returns 0, so only translated tells it from a
  // real zero; "12abc" fails as a whole.
  if (ok && (isSigned ? (v < INT32_MIN || v > INT32_MAX) : (v < 0 || v > UINT32_MAX))) ok = false;
  if (translated) *translated = ok;
  return ok ? static_cast<UINT>(v) : 0;
}
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND h = GetDlgItem(dialog, id);
  return h && (SendMessageW(h, BM_SETCHECK, check, 0), TRUE);
}
UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND h = GetDlgItem(dialog, id);
  return h ? static_cast<UINT>(SendMessageW(h, BM_GETCHECK, 0, 0)) : 0;
}
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
  // Both ends of the range are included and ids without a control are skipped. A checkId outside
  // the range leaves every button in it unchecked.
  for (int id = firstId; id <= lastId; ++id) CheckDlgButton(dialog, id, id == checkId ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND h = GetDlgItem(dialog, id);
  return h ? SendMessageW(h, msg, wParam, lParam) : 0;
}

HWND GetParent(HWND hwnd) {
  return OnGui([&]() -> HWND {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return nullptr;
    // A top-level window reports its owner here; GetAncestor with GA_PARENT is the call that does
    // not mix the two.
    return (rec->style & WS_CHILD) ? rec->parent : rec->owner;
  });
}

HWND SetParent(HWND child, HWND newParent) {
  return OnGui([&]() -> HWND {
    WindowRecord* rec = Lookup(child);
    WindowRecord* prec = Lookup(newParent);
    if (!rec || (newParent && !prec)) return SetLastError(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    HWND old = rec->parent;
    // Qt hides a widget when its parent changes, so the state is read first and restored below.
    // Asking relative to the parent keeps a child marked as shown even while the parent itself is
    // hidden.
    bool visible = rec->widget->isVisibleTo(rec->widget->parentWidget());
    if (prec) {
      rec->parent = newParent;
      rec->widget->setParent(ClientContainer(*prec));
    } else {
      rec->parent = nullptr;
      rec->widget->setParent(nullptr);
    }
    if (visible) rec->widget->show();
    return old;
  });
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  return OnGui([&]() -> HWND {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return nullptr;
    // The parent of a top-level window is the desktop.
    if (flags == GA_PARENT) return rec->parent || IsDesktop(hwnd) ? rec->parent : GetDesktopWindow();
    HWND h = hwnd;
    while (WindowRecord* r = Lookup(h)) {
      if (!(r->style & WS_CHILD) || !r->parent) break;
      h = r->parent;
    }
    // GA_ROOT stops at the first window that is not a child, while GA_ROOTOWNER goes on along the
    // owners. For an edit box in a dialog owned by the main window, the first gives the dialog and
    // the second the main window.
    if (flags == GA_ROOTOWNER)
      while (WindowRecord* r = Lookup(h)) {
        if (!r->owner) break;
        h = r->owner;
      }
    return h;
  });
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  return OnGui([&]() -> HWND {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return nullptr;
    if (cmd == GW_CHILD) {
      auto kids = ChildrenOf(hwnd);
      return kids.empty() ? nullptr : kids.front();
    }
    if (cmd == GW_OWNER) return rec->owner;
    // The remaining commands ask for siblings, which are found through the parent, so a window
    // without one gets null.
    if (!rec->parent) return nullptr;
    auto sibs = ChildrenOf(rec->parent);
    auto it = std::find(sibs.begin(), sibs.end(), hwnd);
    switch (cmd) {
      case GW_HWNDFIRST: return sibs.front();
      case GW_HWNDLAST: return sibs.back();
      case GW_HWNDNEXT: return it + 1 < sibs.end() ? *(it + 1) : nullptr;
      case GW_HWNDPREV: return it > sibs.begin() ? *(it - 1) : nullptr;
      default: return nullptr;
    }
  });
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd, GW_CHILD); }

BOOL IsChild(HWND parent, HWND hwnd) {
  return OnGui([&]() -> BOOL {
    // Climbs from hwnd, so descendants at any depth count. The walk ends at the first window
    // without WS_CHILD, which keeps owned windows out, and a window is not its own child.
    for (WindowRecord* r = Lookup(hwnd); r && (r->style & WS_CHILD); r = Lookup(r->parent))
      if (r->parent == parent) return TRUE;
    return FALSE;
  });
}

BOOL EnumChildWindows(HWND parent, const std::function<BOOL(HWND)>& callback) {
  return OnGui([&]() -> BOOL {
    // Visits each child before that child's own children. A FALSE from the callback unwinds every
    // level and ends the whole walk. The std::function type lets the lambda call itself by name.
    std::function<bool(HWND)> walk = [&](HWND h) {
      for (HWND c : ChildrenOf(h)) {
        if (!callback(c)) return false;
        if (!walk(c)) return false;
      }
      return true;
    };
    walk(parent);
    return TRUE;
  });
}

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
  return OnGui([&]() -> HWND {
    for (HWND h : AllWindows()) {
      WindowRecord* r = Lookup(h);
      if (r->style & WS_CHILD) continue;
      // A null class name or an integer atom does not filter at all. Class names are compared
      // without regard to case, the title exactly.
      if (className && !IS_INTRESOURCE(className) && !EqualsNoCase(r->className, className)) continue;
      if (windowName && r->text != windowName) continue;
      return h;
    }
    return nullptr;
  });
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  return OnGui([&]() -> HWND {
    std::vector<HWND> stops;
    for (HWND c : ChildrenOf(dialog)) {
      WindowRecord* r = Lookup(c);
      if ((r->style & WS_TABSTOP) && r->widget->isVisibleTo(r->widget->parentWidget()) && r->widget->isEnabled())
        stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    // A control that is not a stop itself, null included, starts from the end matching the
    // direction. Otherwise the search wraps: with stops A, B, C, the next after C is A and the one
    // before A is C.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return it + 1 == stops.end() ? stops.front() : *(it + 1);
  });
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  return GetNextDlgTabItem(dialog, control, previous);
}

// ---- long values and properties ----
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  return OnGui([&]() -> LONG_PTR {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    switch (index) {
      case GWL_STYLE: {
        // Visibility and enabling are read from the widget, since they change without the stored
        // style being touched. isHidden and WA_ForceDisabled describe the widget's own setting, so
        // a child of a hidden or disabled parent does not inherit either bit.
        DWORD s = rec->style & ~(WS_VISIBLE | WS_DISABLED);
        if (rec->widget && !rec->widget->isHidden()) s |= WS_VISIBLE;
        if (rec->widget && rec->widget->testAttribute(Qt::WA_ForceDisabled)) s |= WS_DISABLED;
        return static_cast<LONG_PTR>(s);
      }
      case GWL_EXSTYLE: return static_cast<LONG_PTR>(rec->exStyle);
      case GWLP_ID: return static_cast<LONG_PTR>(rec->id);
      case GWLP_USERDATA: return rec->userData;
      case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(rec->proc);
      case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(rec->parent ? rec->parent : rec->owner);
      case GWLP_HINSTANCE: return 0;
      default:
        // The index is a byte offset that is rounded down to a slot: with 8-byte slots, offsets 8
        // to 15 all mean slot 1.
        if (index >= 0 && static_cast<size_t>(index) / sizeof(LONG_PTR) < rec->extra.size())
          return rec->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)];
        return Fail(ERROR_INVALID_PARAMETER), 0;
    }
  });
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  return OnGui([&]() -> LONG_PTR {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    // Read before the change, because callers need the previous value; one that replaces
    // GWLP_WNDPROC passes it to CallWindowProcW to chain to the old procedure.
    LONG_PTR old = GetWindowLongPtrW(hwnd, index);
    switch (index) {
      case GWL_STYLE: {
        DWORD s = static_cast<DWORD>(value);
        // The child and popup bits keep their old values. They decide whether the window is
        // treated as having a parent or an owner, and its widget was set up accordingly at
        // creation.
        rec->style = (rec->style & (WS_CHILD | WS_POPUP)) | (s & ~(WS_CHILD | WS_POPUP));
        if (rec->widget) {
          bool wantVisible = s & WS_VISIBLE;
          if (wantVisible != !rec->widget->isHidden()) rec->widget->setVisible(wantVisible);
          rec->widget->setEnabled(!(s & WS_DISABLED));
          rec->widget->update();
        }
        break;
      }
      case GWL_EXSTYLE: rec->exStyle = static_cast<DWORD>(value); break;
      case GWLP_ID: rec->id = static_cast<UINT_PTR>(value); break;
      case GWLP_USERDATA: rec->userData = value; break;
      case GWLP_WNDPROC: rec->proc = reinterpret_cast<WNDPROC>(value); break;
      default:
        if (index >= 0 && static_cast<size_t>(index) / sizeof(LONG_PTR) < rec->extra.size())
          rec->extra[static_cast<size_t>(index) / sizeof(LONG_PTR)] = value;
        else
          return Fail(ERROR_INVALID_PARAMETER), 0;
    }
    return old;
  });
}

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
  return OnGui([&]() -> BOOL {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !name) return FALSE;
    // Setting an existing name replaces its value. Only the handle is stored; whatever it refers
    // to remains the caller's to release.
    rec->props[TextOf(name)] = data;
    return TRUE;
  });
}
HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
  return OnGui([&]() -> HANDLE {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !name) return nullptr;
    auto it = rec->props.find(TextOf(name));
    return it == rec->props.end() ? nullptr : it->second;
  });
}
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
  return OnGui([&]() -> HANDLE {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec || !name) return nullptr;
    auto it = rec->props.find(TextOf(name));
    if (it == rec->props.end()) return nullptr;
    // The value is saved before the entry is erased, since erasing invalidates the iterator. The
    // caller gets the handle back and nothing is freed here.
    HANDLE h = it->second;
    rec->props.erase(it);
    return h;
  });
}


