/*
 * Draws gradients and shadowed text, sets a fixed-pitch font on controls and adjusts text colours
 * for dark backgrounds. The public functions do not depend on one another and keep no state
 * between calls. A null DC or control makes them return without doing anything.
 */
#include "gui/GdiHelpers.h"

#include <algorithm>
#include <iterator>

namespace {
// One colour component of band i: S - (S - E) / n * i, truncated towards
// zero, its low 8 bits taken.
BYTE Component(int start, int end, int bands, int i) {
  // From 200 to 100 in 4 bands gives 200, 175, 150 and 125.
  double v = start - static_cast<double>(start - end) / bands * i;
  return static_cast<BYTE>(static_cast<int>(v) & 0xFF);
}
}  // namespace

void FillGradientRect(CDC* dc, const CRect& rect, COLORREF end, COLORREF start, int bands) {
  if (!dc || bands <= 0) return;
  double width = static_cast<double>(rect.right - rect.left) / bands;
  for (int i = 0; i < bands; ++i) {
    COLORREF c = RGB(Component(GetRValue(start), GetRValue(end), bands, i),
                     Component(GetGValue(start), GetGValue(end), bands, i),
                     Component(GetBValue(start), GetBValue(end), bands, i));
    // Both edges come from the unrounded width, so neighbouring bands share an edge and leave no
    // gap: 10 pixels in 4 bands have edges at 0, 2, 5, 7 and 10.
    CRect band(rect.left + static_cast<int>(i * width), rect.top, rect.left + static_cast<int>((i + 1) * width),
               rect.bottom);
    CBrush brush(c);
    dc->FillRect(&band, &brush);
  }
}

void DrawShadowText(CDC* dc, const CRect& rect, CFont* font, COLORREF text, COLORREF shadow, LPCTSTR string) {
  if (!dc || !string) return;
  CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
  COLORREF oldText = dc->SetTextColor(shadow);
  dc->SetBkMode(TRANSPARENT);
  CRect r = rect;
  r.OffsetRect(1, 1);
  dc->DrawText(string, -1, &r, DT_SINGLELINE | DT_VCENTER);
  dc->SetTextColor(text);
  r = rect;
  dc->DrawText(string, -1, &r, DT_SINGLELINE | DT_VCENTER);
  dc->SetTextColor(oldText);
  if (oldFont) dc->SelectObject(oldFont);
}

void SetFixedPitchFont(CWnd* control, CFont& font) {
  if (!control) return;
  LOGFONT description{};
  description.lfHeight = -13;
  const char16_t face[] = u"DejaVu Sans Mono";
  std::copy(std::begin(face), std::end(face), description.lfFaceName);
  // A font that already exists is kept, so one CFont can serve several controls.
  if (!font.GetSafeHandle()) font.CreateFontIndirect(&description);
  control->SetFont(&font, TRUE);
}

namespace {
int LightnessOf(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}
}  // namespace

COLORREF ReadableOn(COLORREF text, COLORREF background) {
  if (background == CLR_INVALID) return text;
  const int l = LightnessOf(text);
  if (LightnessOf(background) >= 110 || l >= 128) return text;
  // Towards white until the lightness is mirrored (255 - l), and at least
  // light enough for a mid colour such as pure blue to read.
  const int target = std::max(255 - l, 170);
  // The divisor is at least 128, as l is below 128 here. RGB(0, 0, 128) has lightness 64, target
  // 191 and 66 percent, and becomes RGB(168, 168, 211).
  const int percent = (target - l) * 100 / (255 - l);
  auto toWhite = [&](int v) { return static_cast<BYTE>(v + (255 - v) * percent / 100); };
  return RGB(toWhite(GetRValue(text)), toWhite(GetGValue(text)), toWhite(GetBValue(text)));
}
