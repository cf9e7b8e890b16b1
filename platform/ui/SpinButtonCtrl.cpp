// The spin button's window class: two arrow buttons, a range that may run
// either way, and a buddy field that shows the position.

#include "platform/ui/SpinButtonCtrl.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Created by MakeSpin and kept in the window record's controlState. lo may be greater than hi, so
// code that clamps or compares must sort the two first.
struct SpinState {
  int lo = 100, hi = 0, pos = 0;  // the system's default range runs downwards
  HWND buddy{};
};

void ShowInBuddy(HWND h, SpinState* s) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !s->buddy || !(rec->style & UDS_SETBUDDYINT)) return;
  SetWindowTextW(s->buddy, ToU16(QString::number(s->pos)).c_str());
}

// Asks the parent first, then moves, shows the result in the buddy and reports it. With the
// default range (lo 100, hi 0) the up arrow has dir -1, so 5 becomes 4.
void Step(HWND h, int delta) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return;
  auto* s = static_cast<SpinState*>(rec->controlState.get());
  // The up arrow goes towards the upper end of the range, whichever way it runs.
  int dir = s->hi >= s->lo ? delta : -delta;
  NMUPDOWN n{};
  n.iPos = s->pos;
  n.iDelta = dir;
  // A nonzero answer to UDN_DELTAPOS cancels the step. The handler may also destroy the control,
  // so the record is looked up again before anything else is touched.
  if (NotifyParent(h, UDN_DELTAPOS, &n.hdr)) return;
  if (!(rec = Lookup(h))) return;
  int lo = std::min(s->lo, s->hi), hi = std::max(s->lo, s->hi);
  // The delta is read back from n because the parent may have changed it: 10 in place of 1 moves
  // ten positions.
  int next = s->pos + n.iDelta;
  // Wrapping lands on the opposite end and drops any excess: in 0..10, position 9 with a delta of
  // 5 gives 14 and wraps to 0. Without UDS_WRAP it stops at 10.
  if (next > hi) next = (rec->style & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (rec->style & UDS_WRAP) ? hi : lo;
  s->pos = next;
  ShowInBuddy(h, s);
  // Sent after the position is stored and shown, so a parent that asks for it here gets the new
  // one. It is sent even when the step was stopped at an end.
  if (HWND parent = GetParent(h))
    SendMessageW(parent, (rec->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, s->pos),
                 reinterpret_cast<LPARAM>(h));
}

QWidget* MakeSpin(WindowRecord& rec, QWidget* parent) {
  // SpinProc leaves every message to DefWindowProcW while controlState is empty, so the state has
  // to be set here for the control to work.
  rec.controlState = std::make_shared<SpinState>();
  auto* w = new QWidget(parent);
  auto* layout = new QVBoxLayout(w);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* up = new QToolButton(w);
  auto* down = new QToolButton(w);
  up->setArrowType(Qt::UpArrow);
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up, down}) {
    // While an arrow is held down Qt repeats clicked, so each repeat runs a full Step, with its
    // own question to the parent.
    b->setAutoRepeat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  up->setObjectName("up");
  down->setObjectName("down");
  QObject::connect(up, &QToolButton::clicked, [w] { Step(HandleOf(w), 1); });
  QObject::connect(down, &QToolButton::clicked, [w] { Step(HandleOf(w), -1); });
  return w;
}

// Stores the buddy even when it is null, which detaches the old one. The spin button moves only
// with an alignment style; the buddy keeps its own place and size.
void AttachBuddy(HWND h, SpinState* s, HWND buddy) {
  s->buddy = buddy;
  WindowRecord* rec = Lookup(h);
  if (!rec || !buddy) return;
  if (rec->style & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
    // Placed against the field's edge, as tall as the field.
    RECT b;
    GetWindowRect(buddy, &b);
    POINT tl{b.left, b.top};
    // The buddy's rectangle is in screen coordinates, while MoveWindow takes a child's position in
    // its parent's client area.
    ScreenToClient(GetParent(h), &tl);
    int width = std::max(12, static_cast<int>(rec->widget->width()));
    // For a buddy spanning 100 to 150 in the parent and a width of 16, right alignment gives x =
    // 150 and left alignment 84.
    int x = (rec->style & UDS_ALIGNRIGHT) ? tl.x + (b.right - b.left) : tl.x - width;
    MoveWindow(h, x, tl.y, width, b.bottom - b.top, TRUE);
  }
  ShowInBuddy(h, s);
}

LRESULT CALLBACK SpinProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec || !rec->controlState) return DefWindowProcW(h, msg, wp, lp);
  auto* s = static_cast<SpinState*>(rec->controlState.get());
  switch (msg) {
    case WM_CREATE:
      if (rec->style & UDS_AUTOBUDDY) {
        // The window made just before this one.
        auto sibs = ChildrenOf(GetParent(h));
        // A control that is its parent's first child has no window before it and stays without a
        // buddy.
        auto it = std::find(sibs.begin(), sibs.end(), h);
        if (it != sibs.begin() && it != sibs.end()) AttachBuddy(h, s, *(it - 1));
      }
      return 0;
    // The upper limit is in the low word and the lower one in the high word, both signed 16-bit;
    // UDM_GETRANGE packs them the same way.
    case UDM_SETRANGE: s->hi = static_cast<short>(LOWORD(lp)), s->lo = static_cast<short>(HIWORD(lp)); return 0;
    case UDM_SETRANGE32: s->lo = static_cast<int>(wp), s->hi = static_cast<int>(lp); return 0;
    case UDM_GETRANGE: return MAKELONG(s->hi, s->lo);
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = s->lo;
      if (lp) *reinterpret_cast<int*>(lp) = s->hi;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = s->pos;
      int v = msg == UDM_SETPOS ? static_cast<short>(LOWORD(lp)) : static_cast<int>(lp);
      // std::clamp needs its limits in ascending order, hence the sorting: with the default 100
      // down to 0, a request for 150 stores 100.
      s->pos = std::clamp(v, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
      ShowInBuddy(h, s);
      return old;
    }
    case UDM_GETPOS:
    case UDM_GETPOS32: {
      // With a numeric buddy the field's text is the position.
      if (s->buddy && (rec->style & UDS_SETBUDDYINT) && IsWindow(s->buddy)) {
        WCHAR buf[32] = {};
        GetWindowTextW(s->buddy, buf, 32);
        bool ok = false;
        // Commas are dropped so that "1,234" reads as 1234. Text that is empty, not a number or
        // outside the range leaves the last stored position as the answer.
        int v = QString::fromUtf16(buf).remove(',').toInt(&ok);
        if (ok && v >= std::min(s->lo, s->hi) && v <= std::max(s->lo, s->hi)) s->pos = v;
      }
      return s->pos;
    }
    case UDM_SETBUDDY: {
      // Read before AttachBuddy overwrites it, since the caller gets the previous buddy back.
      HWND old = s->buddy;
      AttachBuddy(h, s, reinterpret_cast<HWND>(wp));
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(s->buddy);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterSpinButtonCtrl() {
  RegisterBuiltin(UPDOWN_CLASSW, SpinProc, MakeSpin);
  RegisterWrapper(UPDOWN_CLASSW, MakeWrapperOf<CSpinButtonCtrl>);
}
}  // namespace ui::detail
