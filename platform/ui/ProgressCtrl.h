#pragma once
// CProgressCtrl: the progress bar (window class "msctls_progress32"), drawn
// by the layer so that a subclass can paint it. A bar of style PBS_MARQUEE
// whose marquee is on shows work whose end nobody can tell: a block that
// moves along the trough, one step each MARQUEE_TIMER tick, whatever the
// position.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CProgressCtrl : public CWnd {
 public:
  static constexpr UINT_PTR MARQUEE_TIMER = 0x5042;
  // The moving block's share of the trough, and its step, in parts of it.
  static constexpr int MARQUEE_BLOCK = 4, MARQUEE_STEPS = 40;

  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(PROGRESS_CLASSW, nullptr, style, rect, parent, id);
  }
  void SetRange(short lower, short upper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(lower, upper)); }
  void SetRange32(int lower, int upper) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lower), upper); }
  void GetRange(int& lower, int& upper) const;
  int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int OffsetPos(int delta) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(delta))); }
  int SetStep(int step) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(step))); }
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
  // Starts (every `interval` ms) or stops the moving block of a marquee bar.
  BOOL SetMarquee(BOOL on, int interval) {
    return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, static_cast<WPARAM>(on), interval));
  }
};

namespace ui::detail {
void RegisterProgressCtrl();
}
