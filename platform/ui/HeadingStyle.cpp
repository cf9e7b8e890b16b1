/*
 * Keeps the heading's look in one place and derives the rest from it: the font description, the
 * made font and the drawing colour all come from GetHeadingStyle. The font is made ahead and
 * handed in by the caller, while DrawHeading asks for the colour at each call, so a changed
 * palette shows at the next drawing with the same font.
 */
#include "platform/ui/HeadingStyle.h"

#include <QApplication>
#include <QPalette>
#include <string>

#include "platform/ui/WinApi.h"

namespace ui {

namespace {
// Four pixels over the dialog font's eleven: large enough to stand above a
// page's text, small enough for a one-line title in the narrowest page.
constexpr LONG kHeadingHeight = -15;
constexpr char16_t kHeadingFace[] = u"MS Shell Dlg";
}  // namespace

HeadingStyle GetHeadingStyle() {
  EnsureApplication();
  const QColor text = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
  return HeadingStyle{kHeadingHeight, FW_BOLD, RGB(text.red(), text.green(), text.blue()), kHeadingFace};
}

LOGFONTW HeadingLogFont() {
  const HeadingStyle style = GetHeadingStyle();
  LOGFONTW lf{};
  lf.lfHeight = style.height;
  lf.lfWeight = style.weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  // The + 1 copies the terminating null as well. lfFaceName holds 32 characters, so a face name
  // may have at most 31; the present one has 12.
  std::char_traits<char16_t>::copy(lf.lfFaceName, style.face, std::char_traits<char16_t>::length(style.face) + 1);
  return lf;
}

BOOL CreateHeadingFont(CFont& font) {
  const LOGFONTW lf = HeadingLogFont();
  return font.CreateFontIndirect(&lf);
}

void DrawHeading(CDC* dc, const RECT& rect, CFont* font, LPCTSTR text) {
  if (!dc || !text) return;
  CFont* oldFont = font ? dc->SelectObject(font) : nullptr;
  const COLORREF oldColour = dc->SetTextColor(GetHeadingStyle().colour);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  CRect r(rect);
  dc->DrawText(text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  dc->SetBkMode(oldMode);
  dc->SetTextColor(oldColour);
  if (oldFont) dc->SelectObject(oldFont);
}

}  // namespace ui
