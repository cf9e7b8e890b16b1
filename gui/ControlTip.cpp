/*
 * Adds or removes one control's tip, doing nothing when the control has no window or the tooltip
 * cannot be created.
 */
#include "gui/ControlTip.h"

void SetControlTip(CToolTipCtrl& tip, CWnd* owner, CWnd* control, const CString& text) {
  if (!control || !control->GetSafeHwnd()) return;
  if (!tip.GetSafeHwnd() && (text.IsEmpty() || !tip.Create(owner, TTS_NOPREFIX))) return;
  if (text.IsEmpty()) {
    tip.DelTool(control);
  } else {
    tip.SetMaxTipWidth(300);
    tip.AddTool(control, text);
  }
}
