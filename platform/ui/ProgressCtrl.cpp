// The progress bar's window class: range, position, step, and a plain bar
// painted in the highlight colour inside a framed trough. A new bar runs
// from 0 to 100 and stands at 0: empty.

#include "platform/ui/ProgressCtrl.h"

#include "platform/ui/ControlSupport.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

struct ProgressState {
  int lo = 0, hi = 100, pos = 0, step = 10;
};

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
      if (range > 0) {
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
