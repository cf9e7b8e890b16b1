// Text output, text metrics and clipping.

#include <QFontMetrics>
#include <QTextLayout>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"

using namespace ui::detail;

namespace {

// Measuring and drawing both take their font from here, which keeps extents in step with the
// output.
QFont DcFont(DcObj* dc) { return FontOf(dc->s.font); }

// Gives 0, meaning unrotated, when the DC's font handle does not name a font.
int Escapement(DcObj* dc) {
  FontObj* f = GdiGet<FontObj>(dc->s.font, OBJ_FONT);
  return f ? f->lf.lfEscapement : 0;
}

// '&' marks the next character as a mnemonic; "&&" is one '&'.
QString StripPrefix(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// A count of zero or more is taken literally, so such text needs no terminator. Null text gives an
// empty string, which lets callers go on without a test.
QString TextArg(LPCWSTR text, int count) {
  if (!text) return {};
  return count < 0 ? QString::fromUtf16(text) : QString::fromUtf16(text, count);
}

}  // namespace

BOOL GetTextExtentPoint32W(HDC h, LPCWSTR text, int count, LPSIZE size) {
  DcObj* dc = DcLookup(h);
  if (!dc || !size) return FALSE;
  // The width is the advance, not the inked extent. Empty text has width 0 but still a full line's
  // height.
  QFontMetrics fm(DcFont(dc));
  QString s = TextArg(text, count);
  *size = SIZE{fm.horizontalAdvance(s), fm.height()};
  return TRUE;
}

BOOL GetTextMetricsW(HDC h, TEXTMETRICW* tm) {
  DcObj* dc = DcLookup(h);
  if (!dc || !tm) return FALSE;
  QFont f = DcFont(dc);
  QFontMetrics fm(f);
  *tm = TEXTMETRICW{};
  tm->tmAscent = fm.ascent();
  tm->tmDescent = fm.descent();
  tm->tmHeight = fm.ascent() + fm.descent();
  // A height of 16 with a 13 pixel font gives 3. This relies on the font being sized in pixels,
  // since Qt's pixelSize() is -1 for one sized in points.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - f.pixelSize());
  tm->tmExternalLeading = std::max(0, fm.leading());
  tm->tmAveCharWidth = fm.averageCharWidth();
  tm->tmMaxCharWidth = fm.maxWidth();
  tm->tmWeight = f.weight();
  tm->tmItalic = f.italic();
  tm->tmUnderlined = f.underline();
  tm->tmStruckOut = f.strikeOut();
  tm->tmFirstChar = 0x20;
  tm->tmLastChar = 0xFFFC;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmCharSet = DEFAULT_CHARSET;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  return TRUE;
}

BOOL TextOutW(HDC h, int x, int y, LPCWSTR text, int count) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  QString s = TextArg(text, count);
  QFont f = DcFont(dc);
  QFontMetrics fm(f);
  int width = fm.horizontalAdvance(s);
  UINT align = dc->s.align;
  // TA_CENTER includes the TA_RIGHT bit, so the full value must be compared first or centred text
  // would be taken as right-aligned. With x = 100 and a width of 50, centring starts at 75 and
  // right alignment at 50.
  if ((align & TA_CENTER) == TA_CENTER) x -= width / 2;
  else if (align & TA_RIGHT) x -= width;
  int top = y;
  // TA_BASELINE likewise includes the TA_BOTTOM bit. With y = 100 and an ascent of 12 the top is
  // 88, which puts the baseline back on 100.
  if ((align & TA_BASELINE) == TA_BASELINE) top = y - fm.ascent();
  else if (align & TA_BOTTOM) top = y - fm.height();
  DcPainter p(dc);
  // Having nothing to draw on counts as success; only a bad DC fails.
  if (!p.ok()) return TRUE;
  p->setFont(f);
  int esc = Escapement(dc);
  // Moving the origin before rotating makes the text turn about its own top left corner, and lets
  // the fill and text below work from (0, 0).
  p->translate(x, top);
  // Escapement is in tenths of a degree counterclockwise while Qt turns clockwise, hence the sign:
  // 900 becomes -90 and the text runs upwards.
  if (esc) p->rotate(-esc / 10.0);
  if (dc->s.bkMode == OPAQUE) p->fillRect(QRect(0, 0, width, fm.height()), ColorOf(dc->s.bk));
  p->setPen(ColorOf(dc->s.text));
  // Qt takes the baseline here, so the ascent puts the top of the text at 0.
  p->drawText(QPoint(0, fm.ascent()), s);
  return TRUE;
}

int DrawTextW(HDC h, LPCWSTR text, int count, LPRECT rect, UINT format) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return 0;
  QString s = TextArg(text, count);
  bool prefix = !(format & DT_NOPREFIX);
  QFont f = DcFont(dc);
  QFontMetrics fm(f);
  int flags = 0;
  if (format & DT_CENTER) flags |= Qt::AlignHCenter;
  else if (format & DT_RIGHT) flags |= Qt::AlignRight;
  else flags |= Qt::AlignLeft;
  bool single = format & DT_SINGLELINE;
  // Vertical centring and bottom alignment count only for single-line text; otherwise the text
  // starts at the top.
  if (single) {
    flags |= Qt::TextSingleLine;
    if (format & DT_VCENTER) flags |= Qt::AlignVCenter;
    else if (format & DT_BOTTOM) flags |= Qt::AlignBottom;
    else flags |= Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  }
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (prefix) flags |= (format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  QRect r = ToQRect(*rect);
  QString shown = s;
  // Elision works on the text without its marks, so that they add nothing to the measured width.
  if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) {
    QString plain = prefix ? StripPrefix(s) : s;
    Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight;
    QString elided = fm.elidedText(plain, mode, std::max(0, r.width()));
    // Shortened text has lost its marks, so the mnemonic flags must go too, or a literal '&' would
    // be read as one. Text that fits keeps its marks and its underline.
    if (elided != plain) {
      shown = elided;
      flags &= ~(Qt::TextShowMnemonic | Qt::TextHideMnemonic);
    }
  }
  // Measures from the top left in a box too large to matter; the real width applies only when
  // wrapping, and is at least 1. Dropping the alignment keeps the result independent of the
  // rectangle's height.
  QRect bound = fm.boundingRect(QRect(r.x(), r.y(), (flags & Qt::TextWordWrap) ? std::max(1, r.width()) : 100000,
                                      100000),
                                (flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom)) |
                                    Qt::AlignLeft | Qt::AlignTop,
                                shown);
  // Empty text has no useful bounds, so it counts as one line.
  int height = shown.isEmpty() ? fm.height() : bound.height();
  if (format & DT_CALCRECT) {
    // Wrapped text never widens the rectangle: at a width of 100, a word 130 wide leaves it at
    // 100. Unwrapped text sets the width to its own, larger or smaller.
    rect->right = rect->left + ((flags & Qt::TextWordWrap) ? std::min(bound.width(), std::max(0, r.width()))
                                                            : bound.width());
    rect->bottom = rect->top + height;
    return height;
  }
  DcPainter p(dc);
  if (!p.ok()) return height;
  p->setFont(f);
  // Intersecting narrows any clip already on the painter instead of replacing it.
  if (!(format & DT_NOCLIP)) p->setClipRect(r, Qt::IntersectClip);
  if (dc->s.bkMode == OPAQUE) {
    // Measured again with the real alignment, so that the fill lies under the text where it will
    // be drawn.
    QRect box = fm.boundingRect(r, flags, shown);
    p->fillRect(box, ColorOf(dc->s.bk));
  }
  p->setPen(ColorOf(dc->s.text));
  if (format & DT_NOCLIP) flags |= Qt::TextDontClip;
  p->drawText(r, flags, shown);
  if (single && (format & DT_VCENTER)) return height;
  return height;
}

// ---- clipping ----
namespace {
int ClipComplexity(const DcObj& dc) {
  // No clip means the whole target, which is a single rectangle.
  if (!HasClip(dc)) return SIMPLEREGION;
  QRegion r = DeviceClip(dc);
  return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
// The set operations need a region to start from when no clip is set. Without an image the bounds
// are unknown, so a square from -100000 to 99999 on both axes stands for everything.
QRegion Whole(DcObj* dc) {
  QImage* img = dc->Target();
  return img ? QRegion(img->rect()) : QRegion(QRect(-100000, -100000, 200000, 200000));
}
}  // namespace

int ExtSelectClipRgn(HDC h, HRGN region, int mode) {
  DcObj* dc = DcLookup(h);
  if (!dc) return ERROR_REGION;
  RegionObj* r = GdiGet<RegionObj>(region, OBJ_REGION);
  if (!r) {
    // A null or wrong handle can only mean "remove the clip", which makes sense for RGN_COPY
    // alone.
    if (mode != RGN_COPY) return ERROR_REGION;
    dc->s.clip.reset();
    return ClipComplexity(*dc);
  }
  // Clip regions are given in device coordinates.
  QRegion cur = dc->s.clip ? *dc->s.clip : Whole(dc);
  // Modes other than these four replace the clip.
  switch (mode) {
    case RGN_AND: dc->s.clip = cur & r->region; break;
    case RGN_OR: dc->s.clip = cur | r->region; break;
    case RGN_XOR: dc->s.clip = cur ^ r->region; break;
    case RGN_DIFF: dc->s.clip = cur - r->region; break;
    default: dc->s.clip = r->region; break;
  }
  return ClipComplexity(*dc);
}

int SelectClipRgn(HDC h, HRGN region) { return ExtSelectClipRgn(h, region, RGN_COPY); }

int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  DcObj* dc = DcLookup(h);
  if (!dc) return ERROR_REGION;
  QRegion cur = dc->s.clip ? *dc->s.clip : Whole(dc);
  // With a viewport origin of (10, 20), the rectangle 0, 0, 50, 30 covers device columns 10 to 59
  // and rows 20 to 49. An empty rectangle leaves an empty clip.
  dc->s.clip = cur & QRegion(QRect(l, t, r - l, b - t).translated(dc->s.viewportOrg));
  return ClipComplexity(*dc);
}

int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  DcObj* dc = DcLookup(h);
  if (!dc) return ERROR_REGION;
  QRegion cur = dc->s.clip ? *dc->s.clip : Whole(dc);
  // Here an empty rectangle removes nothing, but the clip still becomes an explicit region.
  dc->s.clip = cur - QRegion(QRect(l, t, r - l, b - t).translated(dc->s.viewportOrg));
  return ClipComplexity(*dc);
}

int GetClipBox(HDC h, LPRECT rect) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return ERROR_REGION;
  QRegion r = HasClip(*dc) ? DeviceClip(*dc) : Whole(dc);
  // A clip may reach past the image, so the box is cut to it before being moved back to logical
  // coordinates.
  if (QImage* img = dc->Target()) r &= QRegion(img->rect());
  *rect = FromQRect(r.boundingRect().translated(-dc->s.viewportOrg));
  return ClipComplexity(*dc);
}

BOOL FillRgn(HDC h, HRGN region, HBRUSH brush) {
  DcObj* dc = DcLookup(h);
  RegionObj* r = GdiGet<RegionObj>(region, OBJ_REGION);
  if (!dc || !r) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  QBrush b = QBrushOf(brush);
  // A QRegion's rectangles do not overlap, so no pixel is filled twice.
  for (const QRect& rc : r->region) p->fillRect(rc, b);
  return TRUE;
}

BOOL PaintRgn(HDC h, HRGN region) {
  DcObj* dc = DcLookup(h);
  // The DC is tested first because its brush is read in the same expression.
  return dc && FillRgn(h, region, dc->s.brush);
}

BOOL FrameRgn(HDC h, HRGN region, HBRUSH brush, int w, int hh) {
  DcObj* dc = DcLookup(h);
  RegionObj* r = GdiGet<RegionObj>(region, OBJ_REGION);
  if (!dc || !r) return FALSE;
  // The frame is the region less itself shrunk by the frame's size.
  QRegion inner = r->region;
  // A pixel is inner if it survives all four shifts. For columns 0 to 9 and w = 2, the shifts
  // cover 2 to 11 and -2 to 7, so 2 to 7 is inner and the frame is 0, 1, 8 and 9. If both sizes
  // are 0, nothing is framed.
  inner &= r->region.translated(w, 0);
  inner &= r->region.translated(-w, 0);
  inner &= r->region.translated(0, hh);
  inner &= r->region.translated(0, -hh);
  QRegion frame = r->region - inner;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  QBrush b = QBrushOf(brush);
  for (const QRect& rc : frame) p->fillRect(rc, b);
  return TRUE;
}
