#pragma once
// The look of a wizard page's heading, the title its frame draws above the
// page. Size and weight are fixed against the dialog font; the colour is the
// palette's text colour for windows, read when asked, so that a dark desktop
// gets a light heading.

#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/WinGdi.h"

namespace ui {

struct HeadingStyle {
  LONG height;        // LOGFONT height: negative, the em in pixels
  LONG weight;
  COLORREF colour;
  const char16_t* face;
};

HeadingStyle GetHeadingStyle();
// The style as a font description (not italic, not underlined).
LOGFONTW HeadingLogFont();
// Makes `font` the heading font; FALSE when it could not be made.
BOOL CreateHeadingFont(CFont& font);
// One line of heading in `rect`: left-aligned, vertically centred, in
// `font` (made by CreateHeadingFont) and the style's colour, over whatever
// the rectangle shows. The DC's font, colour and background mode are kept.
void DrawHeading(CDC* dc, const RECT& rect, CFont* font, LPCTSTR text);

}  // namespace ui
