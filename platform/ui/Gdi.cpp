// Drawing objects: the handle table, pens, brushes, fonts, regions, icons,
// stock objects and the object wrappers.

#include <QFontMetrics>
#include <QPainterPath>
#include <cstring>
#include <QPolygon>
#include <cmath>
#include <unordered_map>

#include "platform/ui/Core.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

namespace ui::detail {
namespace {

// The table owns each object through its unique_ptr, so a raw GdiObj pointer survives rehashing
// and dies only when its entry is erased. It is allocated with new and not freed, so wrappers
// destroyed during static teardown can still look up their handles.
std::unordered_map<uintptr_t, std::unique_ptr<GdiObj>>& Objects() {
  static auto* table = new std::unordered_map<uintptr_t, std::unique_ptr<GdiObj>>();
  return *table;
}
// Grows by 2 for each object and is not wound back, so the handle of a deleted object finds
// nothing instead of a newer object.
uintptr_t g_nextGdi = 0x20010;

}  // namespace

// Runs before the wrapper member is destroyed. ~CGdiObject calls DeleteObject on any handle it
// still holds, so without this the wrapper would try to delete the same table entry while it is
// being erased.
GdiObj::~GdiObj() {
  if (wrapper) wrapper->m_hObject = nullptr;
}

// The result is borrowed from the table: don't keep it across a call that may delete the object.
// Null and unknown handles both give null.
GdiObj* GdiLookup(HGDIOBJ handle) {
  if (!handle) return nullptr;
  auto it = Objects().find(reinterpret_cast<uintptr_t>(handle));
  return it == Objects().end() ? nullptr : it->second.get();
}

// Takes ownership. The caller must have set the type to match the object's class, since lookups
// and casts rely on that tag.
HGDIOBJ GdiAdd(std::unique_ptr<GdiObj> object) {
  uintptr_t value = g_nextGdi;
  g_nextGdi += 2;
  Objects()[value] = std::move(object);
  return reinterpret_cast<HGDIOBJ>(value);
}

// Gives back one selection of the object. If DeleteObject was called while it was selected, the
// last release frees it, so after this call the handle may be gone.
void GdiRelease(HGDIOBJ handle) {
  GdiObj* o = GdiLookup(handle);
  if (!o) return;
  if (o->selected > 0) --o->selected;
  if (o->selected == 0 && o->deletePending) Objects().erase(reinterpret_cast<uintptr_t>(handle));
}

// Screen and memory DCs share DcObj but carry different type tags, so both have to be accepted
// before the cast.
DcObj* DcLookup(HDC dc) {
  GdiObj* o = GdiLookup(dc);
  return o && (o->type == OBJ_DC || o->type == OBJ_MEMDC) ? static_cast<DcObj*>(o) : nullptr;
}

QColor ColorOf(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

QFont MakeQFont(const LOGFONTW& lf) {
  // Qt needs its application object before fonts are used, and a stock font may be the first thing
  // a program asks for.
  ui::EnsureApplication();
  QString face = QString::fromUtf16(lf.lfFaceName, static_cast<qsizetype>(
                                                       std::char_traits<char16_t>::length(lf.lfFaceName)));
  // The faces Windows dialogs name, mapped to the fonts installed here.
  static const std::pair<const char*, const char*> kFaces[] = {
      {"ms shell dlg", "DejaVu Sans"},  {"ms shell dlg 2", "DejaVu Sans"}, {"ms sans serif", "DejaVu Sans"},
      {"tahoma", "DejaVu Sans"},        {"arial", "DejaVu Sans"},          {"segoe ui", "DejaVu Sans"},
      {"verdana", "DejaVu Sans"},       {"system", "DejaVu Sans"},         {"microsoft sans serif", "DejaVu Sans"},
      {"courier new", "DejaVu Sans Mono"}, {"courier", "DejaVu Sans Mono"}, {"lucida console", "DejaVu Sans Mono"},
      {"consolas", "DejaVu Sans Mono"}, {"times new roman", "DejaVu Serif"}, {"georgia", "DejaVu Serif"}};
  // An empty face gets DejaVu Sans. A face missing from the table goes to Qt under its own name,
  // and Qt picks the substitute if it isn't installed.
  QString family = face.isEmpty() ? QString("DejaVu Sans") : face;
  for (auto& [from, to] : kFaces)
    if (face.compare(QLatin1String(from), Qt::CaseInsensitive) == 0) family = QLatin1String(to);
  QFont f(family);
  int h = lf.lfHeight;
  // A negative height is the character height and is used as pixels: -11 gives 11. A positive one
  // is the cell height, which includes internal leading, so it is scaled down: 16 / 1.164 = 13.7
  // gives 14. Zero asks for the default, 13.
  int pixels = h < 0 ? -h : h > 0 ? std::max(1, static_cast<int>(std::lround(h / 1.164))) : 13;
  f.setPixelSize(std::max(1, pixels));
  // Zero means "don't care" in a LOGFONT and becomes normal weight. The upper clamp keeps the
  // value in the 1 to 1000 range that Qt accepts.
  int weight = lf.lfWeight <= 0 ? 400 : std::clamp<int>(lf.lfWeight, 1, 1000);
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  if (lf.lfQuality == 3) f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

namespace {

// The copy takes the terminator too and does not check the length, so the face has to be shorter
// than LF_FACESIZE. Use it with short literals, as MakeStock does.
LOGFONTW MakeLogFont(LONG height, LONG weight, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  std::char_traits<char16_t>::copy(lf.lfFaceName, face, std::char_traits<char16_t>::length(face) + 1);
  return lf;
}

// Builds a new object at each call. GetStockObject is what keeps it to one object per index.
HGDIOBJ MakeStock(int index) {
  auto brush = [](COLORREF c, UINT style = BS_SOLID) {
    auto o = std::make_unique<BrushObj>();
    o->type = OBJ_BRUSH;
    o->brush = {style, c, 0};
    return std::unique_ptr<GdiObj>(std::move(o));
  };
  auto pen = [](COLORREF c, UINT style = PS_SOLID) {
    auto o = std::make_unique<PenObj>();
    o->type = OBJ_PEN;
    o->pen = {style, {1, 0}, c};
    return std::unique_ptr<GdiObj>(std::move(o));
  };
  auto font = [](LOGFONTW lf) {
    auto o = std::make_unique<FontObj>();
    o->type = OBJ_FONT;
    o->lf = lf;
    o->font = MakeQFont(lf);
    return std::unique_ptr<GdiObj>(std::move(o));
  };
  std::unique_ptr<GdiObj> o;
  switch (index) {
    case WHITE_BRUSH: o = brush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = brush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = brush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = brush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = brush(0); break;
    case NULL_BRUSH: o = brush(0, BS_NULL); break;
    case DC_BRUSH: o = brush(RGB(255, 255, 255)); break;
    case WHITE_PEN: o = pen(RGB(255, 255, 255)); break;
    case BLACK_PEN:
    case DC_PEN: o = pen(0); break;
    case NULL_PEN: o = pen(0, PS_NULL); break;
    // The positive height is a cell height, so MakeQFont turns 16 into 14 pixels; the negative
    // heights below are used as they are.
    case SYSTEM_FONT: o = font(MakeLogFont(16, FW_BOLD, u"System")); break;
    case DEFAULT_GUI_FONT:
    case DEVICE_DEFAULT_FONT:
    case ANSI_VAR_FONT: o = font(MakeLogFont(-11, FW_NORMAL, u"MS Shell Dlg")); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT: o = font(MakeLogFont(-12, FW_NORMAL, u"Courier New")); break;
    default: return nullptr;
  }
  // Makes DeleteObject succeed without freeing, so the handle GetStockObject has cached stays
  // valid for the whole run.
  o->stock = true;
  return GdiAdd(std::move(o));
}

}  // namespace

// A null handle, or one that isn't a brush, paints nothing, just like a null brush. A pattern
// brush without an image falls through to a solid brush of lbColor.
QBrush QBrushOf(HBRUSH handle) {
  BrushObj* b = GdiGet<BrushObj>(handle, OBJ_BRUSH);
  if (!b || b->brush.lbStyle == BS_NULL) return Qt::NoBrush;
  if (b->brush.lbStyle == BS_PATTERN && !b->pattern.isNull()) return QBrush(b->pattern);
  if (b->brush.lbStyle == BS_HATCHED) {
    // Indexed by the HS_ constants, so the order must stay: HS_HORIZONTAL is 0 and HS_DIAGCROSS is
    // 5.
    static const Qt::BrushStyle kHatch[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                           Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    // The unsigned cast turns a negative hatch into a huge index, so one test catches both ends
    // and falls back to a solid fill.
    auto i = static_cast<size_t>(b->brush.lbHatch);
    return QBrush(ColorOf(b->brush.lbColor), i < 6 ? kHatch[i] : Qt::SolidPattern);
  }
  return QBrush(ColorOf(b->brush.lbColor));
}

HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// A null, deleted or non-font handle gets the default GUI font. That is a stock object, so the
// second lookup finds it even if someone has called DeleteObject on it.
QFont FontOf(HFONT font) {
  FontObj* f = GdiGet<FontObj>(font, OBJ_FONT);
  if (!f) f = GdiGet<FontObj>(DefaultGuiFont(), OBJ_FONT);
  return f->font;
}

}  // namespace ui::detail

using namespace ui::detail;

// Creates each stock object on first request and returns the same handle afterwards. An unknown
// index gives null and is not remembered.
HGDIOBJ GetStockObject(int index) {
  static std::unordered_map<int, HGDIOBJ> stock;
  auto it = stock.find(index);
  if (it != stock.end()) return it->second;
  HGDIOBJ h = MakeStock(index);
  if (h) stock[index] = h;
  return h;
}

// Returns the raw tag, so an icon or cursor answers OBJ_BITMAP + 100 and not OBJ_BITMAP.
DWORD GetObjectType(HGDIOBJ object) {
  GdiObj* o = GdiLookup(object);
  return o ? o->type : 0;
}

// Refuses DCs. The stock test has to come before the selection test: a stock object marked
// deletePending would be erased by GdiRelease when a DC let go of it.
BOOL DeleteObject(HGDIOBJ object) {
  GdiObj* o = GdiLookup(object);
  if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) return FALSE;
  if (o->stock) return TRUE;
  if (o->selected > 0) {
    // Still selected into a DC: freed when the DC lets go of it.
    o->deletePending = true;
    // The handle is cleared first because the wrapper's destructor would otherwise call
    // DeleteObject on it again. Pointers from FromHandle are dead after this, although the object
    // itself lives on until it is released.
    if (o->wrapper) o->wrapper->m_hObject = nullptr, o->wrapper.reset();
    return TRUE;
  }
  GdiObj* raw = o;
  auto it = Objects().find(reinterpret_cast<uintptr_t>(object));
  (void)raw;
  Objects().erase(it);
  return TRUE;
}

// With a null buffer it returns the size needed. A buffer that is too small gets 0 and no partial
// copy. Regions, icons and DCs also give 0.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
  GdiObj* o = GdiLookup(object);
  if (!o) return 0;
  auto put = [&](const auto& value) {
    int n = static_cast<int>(sizeof(value));
    if (!buffer) return n;
    if (size < n) return 0;
    std::memcpy(buffer, &value, sizeof(value));
    return n;
  };
  // The casts rest only on the type tag, so a new kind of object needs its own tag and case here.
  switch (o->type) {
    case OBJ_PEN: return put(static_cast<PenObj*>(o)->pen);
    case OBJ_BRUSH: return put(static_cast<BrushObj*>(o)->brush);
    case OBJ_FONT: return put(static_cast<FontObj*>(o)->lf);
    case OBJ_BITMAP: {
      auto* b = static_cast<BitmapObj*>(o);
      BITMAP bm{};
      if (b->dib) {
        bm.bmWidth = b->header.biWidth;
        // A DIB stored top-down has a negative biHeight; callers get the plain number of rows.
        bm.bmHeight = std::abs(b->header.biHeight);
        bm.bmBitsPixel = b->header.biBitCount;
        // DIB rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
        // words, so 16 bytes.
        bm.bmWidthBytes = ((b->header.biWidth * b->header.biBitCount + 31) / 32) * 4;
        // Points into the bitmap object's own storage, so it must not be used after the bitmap is
        // deleted. For other bitmaps bmBits stays null.
        bm.bmBits = b->bits.data();
      } else {
        bm.bmWidth = b->image.width();
        bm.bmHeight = b->image.height();
        bm.bmBitsPixel = b->mono ? 1 : 32;
        // Rows of device bitmaps are padded to 2 bytes: a mono bitmap 17 pixels wide gives (17 +
        // 15) / 16 * 2 = 4 bytes.
        bm.bmWidthBytes = b->mono ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
      }
      bm.bmPlanes = 1;
      return put(bm);
    }
    default: return 0;
  }
}

HPEN CreatePen(int style, int width, COLORREF color) {
  LOGPEN lp{static_cast<UINT>(style), {width, 0}, color};
  return CreatePenIndirect(&lp);
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  auto o = std::make_unique<PenObj>();
  o->type = OBJ_PEN;
  o->pen = *pen;
  return static_cast<HPEN>(GdiAdd(std::move(o)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) return nullptr;
  auto o = std::make_unique<BrushObj>();
  o->type = OBJ_BRUSH;
  o->brush = *brush;
  if (brush->lbStyle == BS_PATTERN) {
    // For BS_PATTERN, lbHatch carries a bitmap handle instead of a hatch index. If it doesn't name
    // a live bitmap, the brush isn't created.
    HBITMAP bm = reinterpret_cast<HBITMAP>(brush->lbHatch);
    if (!GdiGet<BitmapObj>(bm, OBJ_BITMAP)) return nullptr;
    // A deep copy, so the caller may delete or draw on the bitmap afterwards without changing the
    // brush.
    o->pattern = BitmapImage(bm).copy();
  }
  return static_cast<HBRUSH>(GdiAdd(std::move(o)));
}
HBRUSH CreateSolidBrush(COLORREF color) {
  LOGBRUSH lb{BS_SOLID, color, 0};
  return CreateBrushIndirect(&lb);
}
HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  LOGBRUSH lb{BS_HATCHED, color, static_cast<ULONG_PTR>(hatch)};
  return CreateBrushIndirect(&lb);
}
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  LOGBRUSH lb{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bitmap)};
  return CreateBrushIndirect(&lb);
}

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (!font) return nullptr;
  auto o = std::make_unique<FontObj>();
  o->type = OBJ_FONT;
  o->lf = *font;
  // The caller's name may fill the whole array. MakeQFont measures it up to the terminator, so one
  // is forced here before the call.
  o->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  o->font = MakeQFont(o->lf);
  return static_cast<HFONT>(GdiAdd(std::move(o)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) {
    // Longer names are cut to LF_FACESIZE - 1 characters. The copy adds no terminator; the zeroed
    // LOGFONTW supplies it.
    size_t n = std::min<size_t>(std::char_traits<char16_t>::length(face), LF_FACESIZE - 1);
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, n);
  }
  return CreateFontIndirectW(&lf);
}

// ---- regions ----
namespace {
HRGN AddRegion(QRegion r) {
  auto o = std::make_unique<RegionObj>();
  o->type = OBJ_REGION;
  o->region = std::move(r);
  return static_cast<HRGN>(GdiAdd(std::move(o)));
}
RegionObj* Rgn(HRGN h) { return GdiGet<RegionObj>(h, OBJ_REGION); }
// Translates a Qt region into the result code that CombineRgn, GetRgnBox and OffsetRgn return.
int Complexity(const QRegion& r) {
  return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
QRect NormRect(int l, int t, int r, int b) {
  // Accepts edges in either order. A QRect built from two points includes both corners, while
  // right and bottom are exclusive here, hence the - 1: 0 to 10 becomes 0 to 9, which is 10 pixels
  // wide.
  return QRect(QPoint(std::min(l, r), std::min(t, b)), QPoint(std::max(l, r) - 1, std::max(t, b) - 1));
}
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) {
  return AddRegion(l == r || t == b ? QRegion() : QRegion(NormRect(l, t, r, b)));
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
  QRect q = NormRect(l, t, r, b);
  return AddRegion(q.isEmpty() ? QRegion() : QRegion(q, QRegion::Ellipse));
}
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  QRect q = NormRect(l, t, r, b);
  QPainterPath path;
  // w and h are the full axes of the corner ellipse, while Qt wants radii: w = 20 gives a radius
  // of 10.
  path.addRoundedRect(QRectF(q.x(), q.y(), q.width(), q.height()), w / 2.0, h / 2.0);
  // QRegion takes integer polygons, so the curves are flattened and their points rounded to whole
  // pixels.
  return AddRegion(QRegion(path.toFillPolygon().toPolygon()));
}
HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  if (!points || count < 0) return nullptr;
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
  // Fewer than three points enclose nothing and give a valid empty region, not a failure. Any fill
  // mode other than WINDING is treated as alternate.
  return AddRegion(count < 3 ? QRegion() : QRegion(poly, fillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill));
}
// dst must already be a region, and its old contents are replaced. It may be the same as a or b,
// because the result is computed before it is assigned. RGN_COPY ignores b, which may then be
// null.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  RegionObj *d = Rgn(dst), *ra = Rgn(a), *rb = Rgn(b);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR_REGION;
  switch (mode) {
    case RGN_AND: d->region = ra->region & rb->region; break;
    case RGN_OR: d->region = ra->region | rb->region; break;
    case RGN_XOR: d->region = ra->region ^ rb->region; break;
    case RGN_DIFF: d->region = ra->region - rb->region; break;
    case RGN_COPY: d->region = ra->region; break;
    default: return ERROR_REGION;
  }
  return Complexity(d->region);
}
// Changes the region in place, so the handle stays the same for everyone who holds it.
BOOL SetRectRgn(HRGN h, int l, int t, int r, int b) {
  RegionObj* o = Rgn(h);
  if (!o) return FALSE;
  o->region = l == r || t == b ? QRegion() : QRegion(NormRect(l, t, r, b));
  return TRUE;
}
BOOL PtInRegion(HRGN h, int x, int y) {
  RegionObj* o = Rgn(h);
  return o && o->region.contains(QPoint(x, y));
}
BOOL RectInRegion(HRGN h, const RECT* r) {
  RegionObj* o = Rgn(h);
  return o && r && o->region.intersects(NormRect(r->left, r->top, r->right, r->bottom));
}
// An empty region zeroes the rectangle and returns NULLREGION; a bad handle returns ERROR_REGION
// and leaves the rectangle untouched.
int GetRgnBox(HRGN h, LPRECT r) {
  RegionObj* o = Rgn(h);
  if (!o || !r) return ERROR_REGION;
  *r = o->region.isEmpty() ? RECT{0, 0, 0, 0} : FromQRect(o->region.boundingRect());
  return Complexity(o->region);
}
BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObj *ra = Rgn(a), *rb = Rgn(b);
  return ra && rb && ra->region == rb->region;
}
int OffsetRgn(HRGN h, int dx, int dy) {
  RegionObj* o = Rgn(h);
  if (!o) return ERROR_REGION;
  o->region.translate(dx, dy);
  return Complexity(o->region);
}

// ---- icons and cursors ----
namespace {
HICON AddIcon(QImage image, POINT hotspot, bool cursor, int shape) {
  auto o = std::make_unique<IconObj>();
  o->type = OBJ_BITMAP + 100;  // its own kind: not selectable into a DC
  o->image = std::move(image);
  o->hotspot = hotspot;
  o->cursor = cursor;
  o->shape = shape;
  return reinterpret_cast<HICON>(GdiAdd(std::move(o)));
}
}  // namespace

IconObj* ui::detail::IconLookup(HICON icon) { return GdiGet<IconObj>(icon, OBJ_BITMAP + 100); }

// The colour bitmap is required and the mask optional. Both are only read, so the caller still
// owns them and has to delete them.
HICON CreateIconIndirect(ICONINFO* info) {
  if (!info || !GdiGet<BitmapObj>(info->hbmColor, OBJ_BITMAP)) return nullptr;
  QImage color = BitmapImage(info->hbmColor).convertToFormat(QImage::Format_ARGB32);
  if (BitmapObj* mask = GdiGet<BitmapObj>(info->hbmMask, OBJ_BITMAP)) {
    const QImage& m = BitmapImage(info->hbmMask);
    (void)mask;
    // Both images are read as 32-bit pixels, so mono bitmaps must be stored that way too. If the
    // mask is smaller than the image, the pixels beyond it keep their colour.
    for (int y = 0; y < color.height() && y < m.height(); ++y) {
      auto* c = reinterpret_cast<QRgb*>(color.scanLine(y));
      auto* mk = reinterpret_cast<const QRgb*>(m.constScanLine(y));
      for (int x = 0; x < color.width() && x < m.width(); ++x)
        if ((mk[x] & 0xFFFFFF) != 0) c[x] = 0;  // a set mask bit is transparent
    }
  }
  return AddIcon(std::move(color), {static_cast<LONG>(info->xHotspot), static_cast<LONG>(info->yHotspot)},
                 !info->fIcon, -1);
}

// Creates two new bitmaps at each call, which the caller has to delete.
BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  IconObj* o = IconLookup(icon);
  if (!o || !info) return FALSE;
  int w = o->image.width(), h = o->image.height();
  info->fIcon = !o->cursor;
  info->xHotspot = static_cast<DWORD>(o->hotspot.x);
  info->yHotspot = static_cast<DWORD>(o->hotspot.y);
  info->hbmColor = CreateBitmap(w, h, 1, 32, nullptr);
  info->hbmMask = CreateBitmap(w, h, 1, 1, nullptr);
  QImage& c = BitmapImage(info->hbmColor);
  QImage& m = BitmapImage(info->hbmMask);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      QRgb p = o->image.pixel(x, y);
      // The mask has one bit per pixel, so partial alpha is lost: 127 becomes transparent and 128
      // opaque.
      bool transparent = qAlpha(p) < 128;
      // Transparent pixels are black in the colour bitmap and white in the mask, the form
      // CreateIconIndirect turns back into transparency.
      c.setPixel(x, y, transparent ? 0xFF000000 : (p | 0xFF000000));
      m.setPixel(x, y, transparent ? 0xFFFFFFFF : 0xFF000000);
    }
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  IconObj* o = IconLookup(icon);
  if (!o) return FALSE;
  // System icons are shared, so destroying one reports success but keeps it.
  if (!o->stock) Objects().erase(reinterpret_cast<uintptr_t>(icon));
  return TRUE;
}
BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

HICON ui::detail::MakeSystemIcon(QImage image, bool cursor, int shape) {
  HICON h = AddIcon(std::move(image), {0, 0}, cursor, shape);
  // Set after the add, since AddIcon makes ordinary icons that DestroyIcon frees.
  GdiLookup(h)->stock = true;
  return h;
}

HICON ui::detail::MakeIconFromImage(const QImage& image, bool cursor) {
  return AddIcon(image.convertToFormat(QImage::Format_ARGB32), {0, 0}, cursor, -1);
}

// ---- wrappers ----
CGdiObject::~CGdiObject() { DeleteObject(); }

// The wrapper is made on first request, owned by the object and returned again on later calls. It
// lasts no longer than the handle, so don't store the pointer.
CGdiObject* CGdiObject::FromHandle(HGDIOBJ object) {
  GdiObj* o = GdiLookup(object);
  if (!o) return nullptr;
  if (!o->wrapper) {
    std::unique_ptr<CGdiObject> w;
    switch (o->type) {
      case OBJ_PEN: w = std::make_unique<CPen>(); break;
      case OBJ_BRUSH: w = std::make_unique<CBrush>(); break;
      case OBJ_FONT: w = std::make_unique<CFont>(); break;
      case OBJ_BITMAP: w = std::make_unique<CBitmap>(); break;
      case OBJ_REGION: w = std::make_unique<CRgn>(); break;
      // Icons and DCs have no wrapper class of their own here and get a plain CGdiObject.
      default: w = std::make_unique<CGdiObject>(); break;
    }
    w->m_hObject = object;
    o->wrapper = std::move(w);
  }
  return o->wrapper.get();
}

// Deletes the object held so far and takes ownership of the new one. A null handle is refused and
// the old object kept, so a failed create leaves the wrapper as it was. Don't pass the handle it
// already holds: that would be deleted first.
BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (!object) return FALSE;
  DeleteObject();
  m_hObject = object;
  return TRUE;
}

// Ownership goes to the caller; the destructor then has nothing to delete.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  m_hObject = nullptr;
  return h;
}

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  // Emptied before the deletion, so the wrapper no longer refers to the handle, even when the
  // object lives on because a DC still has it selected.
  HGDIOBJ h = Detach();
  GdiObj* o = GdiLookup(h);
  // A temporary wrapper of this handle must not outlive it.
  if (o && o->wrapper.get() == this) {
    // Released, not reset: this method is running on that very wrapper, and a reset would destroy
    // it in the middle of the call.
    o->wrapper.release();
  }
  return ::DeleteObject(h);
}

// The wrapper later calls DeleteObject on the stock handle like on any other, which is harmless
// because stock objects are kept.
BOOL CGdiObject::CreateStockObject(int index) { return Attach(GetStockObject(index)); }

BOOL CBrush::CreatePatternBrush(CBitmap* bitmap) {
  return bitmap && Attach(::CreatePatternBrush(static_cast<HBITMAP>(*bitmap)));
}
// The colour is read once, so a later change of the system colours doesn't reach the brush.
BOOL CBrush::CreateSysColorBrush(int index) { return CreateSolidBrush(GetSysColor(index)); }

BOOL CFont::CreatePointFont(int pointSize, LPCWSTR face, CDC* dc) {
  LOGFONTW lf{};
  // Still in tenths of a point here; CreatePointFontIndirect converts it to pixels.
  lf.lfHeight = pointSize;
  lf.lfCharSet = DEFAULT_CHARSET;
  if (face) {
    size_t n = std::min<size_t>(std::char_traits<char16_t>::length(face), LF_FACESIZE - 1);
    std::char_traits<char16_t>::copy(lf.lfFaceName, face, n);
  }
  return CreatePointFontIndirect(&lf, dc);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* font, CDC* dc) {
  LOGFONTW lf = *font;
  // Without a DC, 96 dpi is assumed. 80 tenths of a point then give 80 * 96 / 720 = 10.67, so
  // lfHeight becomes -11, negative to ask for character height. The work is done on a copy, so the
  // caller's LOGFONTW keeps its value.
  int dpi = dc ? dc->GetDeviceCaps(LOGPIXELSY) : 96;
  // Tenths of a point to a character height in pixels, rounded as the
  // framework does.
  lf.lfHeight = -std::abs(static_cast<LONG>(std::lround(lf.lfHeight * dpi / 720.0)));
  return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height));
}

CSize CBitmap::GetBitmapDimension() const { return CSize(0, 0); }
