// The track bar's window class over a Qt slider.

#include "platform/ui/SliderCtrl.h"

#include <QSlider>
#include <algorithm>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Where the bar's tick marks go, as the system's track bar puts them: one
// for each position with TBS_AUTOTICKS (until TBM_SETTICFREQ says every
// how many), else one at each end of the range; none with TBS_NOTICKS.
void PlaceTicks(QSlider* s, DWORD style) {
  // Both styles leave the interval as it stands: no ticks are drawn with the first, and
  // MakeSlider's interval of 1, or a later TBM_SETTICFREQ, holds through range changes with the
  // second.
  if (style & (TBS_NOTICKS | TBS_AUTOTICKS)) return;
  // An interval as long as the range puts ticks at its two ends: 0 to 100 gives 100. The floor of
  // 1 matters for an empty range, as an interval of 0 makes Qt pick its own from the step sizes.
  s->setTickInterval(std::max(1, s->maximum() - s->minimum()));
}

QWidget* MakeSlider(WindowRecord& rec, QWidget* parent) {
  auto* s = new QSlider((rec.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  s->setRange(0, 100);
  s->setTickPosition((rec.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
  if (rec.style & TBS_AUTOTICKS) s->setTickInterval(1);
  PlaceTicks(s, rec.style);
  // Qt emits actionTriggered for user moves but not for setValue, so a TBM_SETPOS from the parent
  // does not come back to it as a scroll message. At this point only sliderPosition() has moved;
  // value() follows after the signal, hence the position sent.
  QObject::connect(s, &QSlider::actionTriggered, [s](int action) {
    HWND h = HandleOf(s);
    if (!h) return;
    UINT code = action == QAbstractSlider::SliderMove ? TB_THUMBTRACK
                : action == QAbstractSlider::SliderPageStepAdd ? TB_PAGEDOWN
                : action == QAbstractSlider::SliderPageStepSub ? TB_PAGEUP
                : action == QAbstractSlider::SliderSingleStepAdd ? TB_LINEDOWN
                : action == QAbstractSlider::SliderSingleStepSub ? TB_LINEUP
                                                                 : TB_ENDTRACK;
    UINT msg = s->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
    if (HWND p = GetParent(h))
      SendMessageW(p, msg, MAKEWPARAM(code, s->sliderPosition()), reinterpret_cast<LPARAM>(h));
  });
  return s;
}

LRESULT CALLBACK SliderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* s = qobject_cast<QSlider*>(rec->widget.data());
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case TBM_GETPOS: return s->value();
    case TBM_SETPOS: s->setValue(static_cast<int>(lp)); return 0;
    case TBM_SETRANGE:
      // The halves are read as signed 16-bit numbers so that limits below zero survive: a low word
      // of 0xFFF6 becomes -10.
      s->setRange(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
      PlaceTicks(s, rec->style);
      return 0;
    case TBM_SETRANGEMIN:
      // Qt raises the maximum if the new minimum passes it, so min then max reaches a higher
      // range: from 0..100, a minimum of 200 gives 200..200, and a maximum of 300 then gives
      // 200..300. A value outside the range is pulled in. The ticks depend on the span and are
      // placed again.
      s->setMinimum(static_cast<int>(lp));
      PlaceTicks(s, rec->style);
      return 0;
    case TBM_SETRANGEMAX:
      s->setMaximum(static_cast<int>(lp));
      PlaceTicks(s, rec->style);
      return 0;
    case TBM_GETRANGEMIN: return s->minimum();
    case TBM_GETRANGEMAX: return s->maximum();
    case TBM_SETTICFREQ: s->setTickInterval(static_cast<int>(wp)); return 0;
    case TBM_SETPAGESIZE: {
      int old = s->pageStep();
      s->setPageStep(static_cast<int>(lp));
      return old;
    }
    case TBM_GETPAGESIZE: return s->pageStep();
    case TBM_SETLINESIZE: {
      int old = s->singleStep();
      s->setSingleStep(static_cast<int>(lp));
      return old;
    }
    case TBM_GETLINESIZE: return s->singleStep();
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterSliderCtrl() {
  RegisterBuiltin(TRACKBAR_CLASSW, SliderProc, MakeSlider);
  RegisterWrapper(TRACKBAR_CLASSW, MakeWrapperOf<CSliderCtrl>);
}
}  // namespace ui::detail
