#pragma once
// Message maps as tables. Each window class fills its own table once, chained
// to its base class's table, and the dispatcher walks the chain:
//
//   const MessageMap* CMyDlg::GetMessageMap() const {
//     static const MessageMap map = MessageMapBuilder<CMyDlg>(CDialog::GetMessageMap())
//         .Command(IDC_BROWSE, &CMyDlg::OnBrowse)
//         .On(WM_TIMER, &CMyDlg::OnTimer)
//         .Notify(NM_DBLCLK, IDC_LIST, &CMyDlg::OnListDblClk);
//     return &map;
//   }
//
// Typed handlers (`On`) take the arguments the message carries, unpacked as
// the framework does; `Message` takes the raw parameters.

#include <functional>
#include <vector>

#include "platform/ui/Rect.h"

class CCmdTarget;
class CCmdUI;
class CDC;
class CWnd;
class CScrollBar;

struct MessageMapEntry {
  enum Kind {
    kMessage,         // a window message
    kRegistered,      // a registered message, number read at dispatch time
    kCommand,         // WM_COMMAND from a menu, accelerator or button click
    kControl,         // WM_COMMAND with a given notification code
    kNotify,          // WM_NOTIFY with a given code
    kUpdateUI,        // command state query
    kReflectNotify,   // WM_NOTIFY sent by this control to its parent
    kReflectCommand,  // WM_COMMAND sent by this control to its parent
    kReflectMessage,  // WM_DRAWITEM, WM_CTLCOLOR... reflected to this control
  };
  Kind kind;
  UINT message;  // the message, the notification code or the control code
  UINT idFirst;
  UINT idLast;
  const UINT* registered;
  // extra: NMHDR*/LRESULT* pairs, CCmdUI*, or the command id.
  std::function<LRESULT(CCmdTarget*, WPARAM, LPARAM, void* extra)> call;
};

struct MessageMap {
  const MessageMap* base = nullptr;
  std::vector<MessageMapEntry> entries;
};

// Arguments a notify handler gets beside the header.
struct NotifyArgs {
  NMHDR* header;
  LRESULT* result;
};

namespace ui::detail {
CWnd* WndFromParam(WPARAM h);
CDC* DcFromParam(WPARAM h);
}  // namespace ui::detail

template <class T>
class MessageMapBuilder {
 public:
  using E = MessageMapEntry;
  explicit MessageMapBuilder(const MessageMap* base) { map_.base = base; }
  operator MessageMap() const { return map_; }

  MessageMapBuilder& Message(UINT msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) { return (Self(t)->*fn)(w, l); });
  }
  MessageMapBuilder& Registered(const UINT& msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    E e{E::kRegistered, 0, 0, 0, &msg,
        [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) { return (Self(t)->*fn)(w, l); }};
    map_.entries.push_back(std::move(e));
    return *this;
  }
  MessageMapBuilder& Command(UINT id, void (T::*fn)()) {
    return Add(E::kCommand, 0, [fn](CCmdTarget* t, WPARAM, LPARAM, void*) { return (Self(t)->*fn)(), LRESULT(0); },
               id, id);
  }
  MessageMapBuilder& CommandRange(UINT first, UINT last, void (T::*fn)(UINT)) {
    return Add(E::kCommand, 0,
               [fn](CCmdTarget* t, WPARAM w, LPARAM, void*) { return (Self(t)->*fn)(LOWORD(w)), LRESULT(0); },
               first, last);
  }
  // A control notification: ON_BN_CLICKED is Control(BN_CLICKED, id, fn).
  MessageMapBuilder& Control(UINT code, UINT id, void (T::*fn)()) {
    return Add(E::kControl, code,
               [fn](CCmdTarget* t, WPARAM, LPARAM, void*) { return (Self(t)->*fn)(), LRESULT(0); }, id, id);
  }
  MessageMapBuilder& ControlRange(UINT code, UINT first, UINT last, void (T::*fn)(UINT)) {
    return Add(E::kControl, code,
               [fn](CCmdTarget* t, WPARAM w, LPARAM, void*) { return (Self(t)->*fn)(LOWORD(w)), LRESULT(0); },
               first, last);
  }
  MessageMapBuilder& Notify(UINT code, UINT id, void (T::*fn)(NMHDR*, LRESULT*)) {
    return Add(E::kNotify, code, NotifyCall(fn), id, id);
  }
  MessageMapBuilder& NotifyRange(UINT code, UINT first, UINT last, void (T::*fn)(UINT, NMHDR*, LRESULT*)) {
    return Add(E::kNotify, code,
               [fn](CCmdTarget* t, WPARAM w, LPARAM, void* x) {
                 auto* a = static_cast<NotifyArgs*>(x);
                 return (Self(t)->*fn)(static_cast<UINT>(w), a->header, a->result), LRESULT(0);
               },
               first, last);
  }
  MessageMapBuilder& UpdateUI(UINT id, void (T::*fn)(CCmdUI*)) { return UpdateUIRange(id, id, fn); }
  MessageMapBuilder& UpdateUIRange(UINT first, UINT last, void (T::*fn)(CCmdUI*)) {
    return Add(E::kUpdateUI, 0,
               [fn](CCmdTarget* t, WPARAM, LPARAM, void* x) {
                 return (Self(t)->*fn)(static_cast<CCmdUI*>(x)), LRESULT(0);
               },
               first, last);
  }
  MessageMapBuilder& NotifyReflect(UINT code, void (T::*fn)(NMHDR*, LRESULT*)) {
    return Add(E::kReflectNotify, code, NotifyCall(fn));
  }
  MessageMapBuilder& ControlReflect(UINT code, void (T::*fn)()) {
    return Add(E::kReflectCommand, code,
               [fn](CCmdTarget* t, WPARAM, LPARAM, void*) { return (Self(t)->*fn)(), LRESULT(0); });
  }
  MessageMapBuilder& Reflect(UINT msg, LRESULT (T::*fn)(WPARAM, LPARAM)) {
    return Add(E::kReflectMessage, msg,
               [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) { return (Self(t)->*fn)(w, l); });
  }

  // Typed window messages.
  MessageMapBuilder& On(UINT msg, void (T::*fn)()) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM, LPARAM, void*) { return (Self(t)->*fn)(), LRESULT(0); });
  }
  // WM_TIMER
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT_PTR)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM, void*) { return (Self(t)->*fn)(w), LRESULT(0); });
  }
  // Mouse buttons and moves: flags and client point.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, CPoint)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<UINT>(w), CPoint(l)), LRESULT(0);
    });
  }
  // WM_SIZE: type, width, height.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, int, int)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<UINT>(w), GET_X_LPARAM(l), GET_Y_LPARAM(l)), LRESULT(0);
    });
  }
  // WM_MOVE: x, y.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(int, int)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM, LPARAM l, void*) {
      return (Self(t)->*fn)(GET_X_LPARAM(l), GET_Y_LPARAM(l)), LRESULT(0);
    });
  }
  // WM_ERASEBKGND
  MessageMapBuilder& On(UINT msg, BOOL (T::*fn)(CDC*)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM, void*) {
      return static_cast<LRESULT>((Self(t)->*fn)(ui::detail::DcFromParam(w)));
    });
  }
  // WM_HSCROLL, WM_VSCROLL: code, position, scroll bar (or the control).
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, UINT, CScrollBar*)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      auto* bar = reinterpret_cast<CScrollBar*>(ui::detail::WndFromParam(static_cast<WPARAM>(l)));
      return (Self(t)->*fn)(LOWORD(w), static_cast<short>(HIWORD(w)), bar), LRESULT(0);
    });
  }
  // WM_KEYDOWN, WM_KEYUP, WM_CHAR: key, repeat count, flags.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, UINT, UINT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<UINT>(w), LOWORD(l), HIWORD(l)), LRESULT(0);
    });
  }
  // WM_CONTEXTMENU: window, screen point.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(CWnd*, CPoint)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(ui::detail::WndFromParam(w), CPoint(l)), LRESULT(0);
    });
  }
  // WM_SETFOCUS, WM_KILLFOCUS: the other window.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(CWnd*)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM, void*) {
      return (Self(t)->*fn)(ui::detail::WndFromParam(w)), LRESULT(0);
    });
  }
  // WM_CREATE
  MessageMapBuilder& On(UINT msg, int (T::*fn)(LPCREATESTRUCT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM, LPARAM l, void*) {
      return static_cast<LRESULT>((Self(t)->*fn)(reinterpret_cast<LPCREATESTRUCT>(l)));
    });
  }
  // WM_SHOWWINDOW: shown, status.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(BOOL, UINT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<BOOL>(w), static_cast<UINT>(l)), LRESULT(0);
    });
  }
  // WM_CTLCOLOR*: dc, control, kind.
  MessageMapBuilder& On(UINT msg, HBRUSH (T::*fn)(CDC*, CWnd*, UINT)) {
    return Add(E::kMessage, msg, [msg, fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      HBRUSH b = (Self(t)->*fn)(ui::detail::DcFromParam(w), ui::detail::WndFromParam(static_cast<WPARAM>(l)),
                                msg - WM_CTLCOLORMSGBOX);
      return reinterpret_cast<LRESULT>(b);
    });
  }
  // WM_SETCURSOR: window, hit test, mouse message.
  MessageMapBuilder& On(UINT msg, BOOL (T::*fn)(CWnd*, UINT, UINT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return static_cast<LRESULT>((Self(t)->*fn)(ui::detail::WndFromParam(w), LOWORD(l), HIWORD(l)));
    });
  }
  // WM_DRAWITEM
  MessageMapBuilder& On(UINT msg, void (T::*fn)(int, LPDRAWITEMSTRUCT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<int>(w), reinterpret_cast<LPDRAWITEMSTRUCT>(l)), LRESULT(TRUE);
    });
  }
  // WM_MEASUREITEM
  MessageMapBuilder& On(UINT msg, void (T::*fn)(int, LPMEASUREITEMSTRUCT)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<int>(w), reinterpret_cast<LPMEASUREITEMSTRUCT>(l)), LRESULT(TRUE);
    });
  }
  // WM_GETMINMAXINFO
  MessageMapBuilder& On(UINT msg, void (T::*fn)(MINMAXINFO*)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM, LPARAM l, void*) {
      return (Self(t)->*fn)(reinterpret_cast<MINMAXINFO*>(l)), LRESULT(0);
    });
  }
  // WM_MOUSEWHEEL: flags, delta, screen point.
  MessageMapBuilder& On(UINT msg, BOOL (T::*fn)(UINT, short, CPoint)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return static_cast<LRESULT>((Self(t)->*fn)(LOWORD(w), static_cast<short>(HIWORD(w)), CPoint(l)));
    });
  }
  // WM_SYSCOMMAND
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, LPARAM)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(static_cast<UINT>(w), l), LRESULT(0);
    });
  }
  // WM_ACTIVATE: state, other window, minimized.
  MessageMapBuilder& On(UINT msg, void (T::*fn)(UINT, CWnd*, BOOL)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM w, LPARAM l, void*) {
      return (Self(t)->*fn)(LOWORD(w), ui::detail::WndFromParam(static_cast<WPARAM>(l)), HIWORD(w) != 0),
             LRESULT(0);
    });
  }
  // WM_GETDLGCODE, WM_NCHITTEST and other messages answered with a number.
  MessageMapBuilder& On(UINT msg, UINT (T::*fn)()) {
    return Add(E::kMessage, msg,
               [fn](CCmdTarget* t, WPARAM, LPARAM, void*) { return static_cast<LRESULT>((Self(t)->*fn)()); });
  }
  MessageMapBuilder& On(UINT msg, LRESULT (T::*fn)(CPoint)) {
    return Add(E::kMessage, msg, [fn](CCmdTarget* t, WPARAM, LPARAM l, void*) { return (Self(t)->*fn)(CPoint(l)); });
  }

 private:
  static T* Self(CCmdTarget* t) { return static_cast<T*>(t); }
  template <class F>
  static auto NotifyCall(F fn) {
    return [fn](CCmdTarget* t, WPARAM, LPARAM, void* x) {
      auto* a = static_cast<NotifyArgs*>(x);
      return (Self(t)->*fn)(a->header, a->result), LRESULT(0);
    };
  }
  template <class F>
  MessageMapBuilder& Add(MessageMapEntry::Kind kind, UINT msg, F&& call, UINT first = 0, UINT last = 0) {
    map_.entries.push_back(MessageMapEntry{kind, msg, first, last, nullptr, std::forward<F>(call)});
    return *this;
  }
  MessageMap map_;
};
