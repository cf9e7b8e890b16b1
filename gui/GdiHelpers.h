#pragma once
// Drawing helpers shared by windows that paint their own decoration.

#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/Wnd.h"

// Fills `rect` with `bands` vertical bands running from `start` at the
// left towards `end` at the right; the end colour itself is never painted.
// Nothing is drawn for fewer than one band.
void FillGradientRect(CDC* dc, const CRect& rect, COLORREF end, COLORREF start, int bands);
// One line of text, left-aligned and vertically centred in `rect`, over a
// shadow one pixel right and down. The DC's font and text colour are kept;
// its background mode is left transparent.
void DrawShadowText(CDC* dc, const CRect& rect, CFont* font, COLORREF text, COLORREF shadow, LPCTSTR string);
// The control shows its text in the fixed-pitch font of the program (13
// pixels high), made into `font`, which must live as long as the control:
// key dumps and other columns of letters keep their columns.
void SetFixedPitchFont(CWnd* control, CFont& font);
// The text colour to draw with on `background`: the colour itself, unless
// both are dark (a colour chosen for a light page, shown on a dark desktop);
// then the colour lightened as far as it was dark (and at least to a light
// tone), its hue kept, so that it reads. A background of CLR_INVALID (unknown) keeps the colour.
COLORREF ReadableOn(COLORREF text, COLORREF background);
