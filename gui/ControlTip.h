#pragma once
// A tip that a window shows over one of its controls only while there is
// something to say: help beside a control's own text, never in its place.
#include "platform/ui/ToolTipCtrl.h"

// Shows `text` as the tip of `control` (wrapped at 300 pixels), or takes
// the tip away when `text` is empty. The tooltip control is made, owned by
// `owner`, the first time a text is given.
void SetControlTip(CToolTipCtrl& tip, CWnd* owner, CWnd* control, const CString& text);
