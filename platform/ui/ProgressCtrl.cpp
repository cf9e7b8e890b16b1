// The progress bar's window class: range, position, step, and a plain bar
// painted in the highlight colour inside a framed trough. A new bar runs
// from 0 to 100 and stands at 0: empty. A marquee bar's block starts at the
// trough's left end and leaves it at the right, then comes in again.

#include "platform/ui/ProgressCtrl.h"

#include "platform/ui/ControlSupport.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

struct ProgressState {
  int lo = 0, hi = 100, pos = 0, step = 10;
  bool marquee = false;
  int phase = 0;  // of the marquee: 0 .. MARQUEE_STEPS + the block's steps
};

// The marquee's steps in a round: across the trough and out at its end.
constexpr int kMarqueeRound = CProgressCtrl::MARQUEE_STEPS + CProgressCtrl::MARQUEE_STEPS / CProgressCtrl::MARQUEE_BLOCK;

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  if (!rec->controlState) rec->controlState = std::make_shared<ProgressState>();
  auto* s = static_cast<ProgressState*>(rec->controlState.get());
  auto set = [&](int pos) {
    int old = s->pos;
    s->pos = std::clamp(pos, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
    if (old != s->pos) InvalidateRect(h, nullptr, FALSE);
    return old;
  };
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      LRESULT old = MAKELONG(s->lo, s->hi);
      if (msg == PBM_SETRANGE) s->lo = static_cast<short>(LOWORD(lp)), s->hi = static_cast<short>(HIWORD(lp));
      else s->lo = static_cast<int>(wp), s->hi = static_cast<int>(lp);
      set(s->pos);
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE:
      if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{s->lo, s->hi};
      return wp ? s->lo : s->hi;
    case PBM_SETPOS: return set(static_cast<int>(wp));
    case PBM_GETPOS: return s->pos;
    case PBM_DELTAPOS: return set(s->pos + static_cast<int>(wp));
    case PBM_SETSTEP: {
      int old = s->step;
      s->step = static_cast<int>(wp);
      return old;
    }
    case PBM_SETMARQUEE: {
      const bool on = wp != 0 && (GetWindowLong(h, GWL_STYLE) & PBS_MARQUEE) != 0;
      s->marquee = on;
      if (on) SetTimer(h, CProgressCtrl::MARQUEE_TIMER, lp > 0 ? static_cast<UINT>(lp) : 30, nullptr);
      else KillTimer(h, CProgressCtrl::MARQUEE_TIMER);
      InvalidateRect(h, nullptr, FALSE);
      return TRUE;
    }
    case WM_TIMER:
      if (wp != CProgressCtrl::MARQUEE_TIMER || !s->marquee) return 0;
      s->phase = (s->phase + 1) % kMarqueeRound;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case PBM_STEPIT: {
      int next = s->pos + s->step;
      // Stepping past the end starts again at the beginning.
      if (next > s->hi) next = s->lo + (next - s->hi);
      return set(next);
    }
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      // The trough's edge: an empty bar still shows where progress goes,
      // instead of vanishing into the dialog's face.
      FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
      int range = s->hi - s->lo;
      if (s->marquee) {
        // The block enters from the left, a step at a time, and leaves at
        // the right, cut by the trough's edges.
        RECT trough = r;
        InflateRect(&trough, -1, -1);
        const LONG width = trough.right - trough.left;
        const LONG block = width / CProgressCtrl::MARQUEE_BLOCK;
        const LONG right = trough.left + width * s->phase / CProgressCtrl::MARQUEE_STEPS;
        RECT bar = trough;
        bar.left = std::max(trough.left, right - block);
        bar.right = std::min(trough.right, right);
        if (bar.right > bar.left) FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
      } else if (range > 0) {
        RECT bar = r;
        InflateRect(&bar, -1, -1);
        bar.right = bar.left + static_cast<LONG>((static_cast<long long>(bar.right - bar.left) * (s->pos - s->lo)) / range);
        FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterProgressCtrl() {
  RegisterBuiltin(PROGRESS_CLASSW, ProgressProc, nullptr);
  RegisterWrapper(PROGRESS_CLASSW, MakeWrapperOf<CProgressCtrl>);
}
}  // namespace ui::detail

void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE r{};
  SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
  lower = r.iLow, upper = r.iHigh;
}
