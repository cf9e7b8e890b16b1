#pragma once
// Drawing helpers shared by windows that paint their own decoration.

#include "platform/ui/DC.h"

// Fills `rect` with `bands` vertical bands running from `start` at the
// left towards `end` at the right; the end colour itself is never painted.
// Nothing is drawn for fewer than one band.
void FillGradientRect(CDC* dc, const CRect& rect, COLORREF end, COLORREF start, int bands);
// One line of text, left-aligned and vertically centred in `rect`, over a
// shadow one pixel right and down. The DC's font and text colour are kept;
// its background mode is left transparent.
void DrawShadowText(CDC* dc, const CRect& rect, CFont* font, COLORREF text, COLORREF shadow, LPCTSTR string);
