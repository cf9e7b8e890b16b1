// Device contexts: painting, attributes, shapes and text.

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

#include "platform/ui/Core.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/Wnd.h"

namespace ui::detail {

// Finds the image that drawing goes to: none for an external painter, the window's persistent
// surface, or the bitmap selected into a memory DC. The image belongs to the record or the bitmap,
// so the pointer is only good while they live.
QImage* DcObj::Target() const {
  if (kind == kExternal) return nullptr;
  if (kind == kWindow) {
    WindowRecord* rec = Lookup(hwnd);
    if (!rec) return nullptr;
    if (rec->surface.isNull() && rec->widget) {
      // The surface is made on first use, at least 1 by 1 because a null image cannot be painted
      // on.
      rec->surface = QImage(rec->widget->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
      rec->surface.fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
    }
    return &rec->surface;
  }
  BitmapObj* b = GdiGet<BitmapObj>(s.bitmap, OBJ_BITMAP);
  return b ? &b->image : nullptr;
}

// Tells "no clip" from "clipped to nothing". DeviceClip gives an empty region for both, so ask
// here first.
bool HasClip(const DcObj& dc) { return dc.baseClip.has_value() || dc.s.clip.has_value(); }

// Intersects the region fixed by BeginPaint with the one the program selected; a program's clip
// can therefore narrow the paint area but never widen it.
QRegion DeviceClip(const DcObj& dc) {
  QRegion r;
  bool set = false;
  if (dc.baseClip) r = *dc.baseClip, set = true;
  if (dc.s.clip) r = set ? (r & *dc.s.clip) : *dc.s.clip;
  return r;
}

namespace {
// Modes not listed draw as a plain copy. R2_NOP has to be caught by the caller, as LineTo does.
QPainter::CompositionMode ModeOf(int rop2) {
  switch (rop2) {
    case R2_XORPEN: return QPainter::RasterOp_SourceXorDestination;
    case R2_NOT: return QPainter::RasterOp_NotDestination;
    default: return QPainter::CompositionMode_SourceOver;
  }
}

bool TargetIsMono(const DcObj* dc) {
  if (dc->kind != DcObj::kMemory) return false;
  BitmapObj* b = GdiGet<BitmapObj>(dc->s.bitmap, OBJ_BITMAP);
  return b && b->mono;
}
}  // namespace

// Sets up a painter for one drawing call. When there is nothing to draw on it stays without one,
// and callers must test ok() before using it.
DcPainter::DcPainter(DcObj* dc) : dc_(dc) {
  if (!dc) return;
  if (dc->kind == DcObj::kExternal) {
    p_ = dc->external;
    if (!p_) return;
    // The external painter belongs to someone else, so its state is saved here and restored in the
    // destructor.
    p_->save();
  } else {
    QImage* target = dc->Target();
    if (!target || target->isNull()) return;
    own_ = std::make_unique<QPainter>(target);
    p_ = own_.get();
  }
  // The clip is in device coordinates and must be set before the translation, which would
  // otherwise shift it by the viewport origin. Intersecting keeps a clip the external painter
  // already had.
  if (HasClip(*dc)) p_->setClipRegion(DeviceClip(*dc), Qt::IntersectClip);
  p_->translate(dc->s.viewportOrg);
  p_->setRenderHint(QPainter::Antialiasing, false);
  p_->setCompositionMode(ModeOf(dc->s.rop2));
}

DcPainter::~DcPainter() {
  if (!p_) return;
  if (own_) {
    // Painting must have ended before the pixels are rewritten below.
    own_->end();
    if (TargetIsMono(dc_)) {
      QImage* img = dc_->Target();
      for (int y = 0; y < img->height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img->scanLine(y));
        // After each drawing a monochrome bitmap is brought back to pure black and white. Colour
        // (200, 100, 50) has grey value 126, below 128, and turns black.
        for (int x = 0; x < img->width(); ++x) line[x] = qGray(line[x]) >= 128 ? 0xFFFFFFFF : 0xFF000000;
      }
    }
  } else {
    p_->restore();
  }
}

namespace {
// The DC starts with stock objects. Window DCs from BeginPaint and GetDC therefore begin with
// SYSTEM_FONT; only CreatePainterDC puts in the window's font.
HDC NewDc(DcObj::Kind kind, HWND hwnd) {
  auto o = std::make_unique<DcObj>();
  o->type = kind == DcObj::kMemory ? OBJ_MEMDC : OBJ_DC;
  o->kind = kind;
  o->hwnd = hwnd;
  o->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  o->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  o->s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  return static_cast<HDC>(GdiAdd(std::move(o)));
}
}  // namespace

// The painter is borrowed: it must stay active while the DC is drawn with, and DeletePainterDC
// does not end it.
HDC CreatePainterDC(QPainter* painter, HWND hwnd, QPoint origin) {
  HDC h = NewDc(DcObj::kExternal, hwnd);
  DcObj* dc = DcLookup(h);
  dc->external = painter;
  dc->s.viewportOrg = origin;
  if (WindowRecord* rec = Lookup(hwnd)) dc->s.font = rec->font ? rec->font : DefaultGuiFont();
  return h;
}

void DeletePainterDC(HDC dc) { DeleteDC(dc); }

}  // namespace ui::detail

using namespace ui::detail;

// ---- creating and releasing ----
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  WindowRecord* rec = Lookup(hwnd);
  if (!rec || !ps) return nullptr;
  HDC h = NewDc(DcObj::kWindow, hwnd);
  DcObj* dc = DcLookup(h);
  // Inside a paint pass the region is the one being painted; a call outside one covers the whole
  // widget.
  QRegion region = rec->inPaint ? rec->paintRegion : QRegion(QRect(QPoint(0, 0), rec->widget->size()));
  dc->baseClip = region;
  *ps = PAINTSTRUCT{};
  ps->hdc = h;
  ps->rcPaint = FromQRect(region.boundingRect());
  if (rec->pendingErase) {
    // Cleared before sending, so that a handler calling BeginPaint itself does not start a second
    // erase.
    rec->pendingErase = false;
    // A handler that returns 0 has not erased the background, and fErase then tells the painting
    // code to do so.
    ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(h), 0) == 0;
  }
  return h;
}

// BeginPaint leaves releaseBlit unset, so ending the paint asks for no further update.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) { return ps && DeleteDC(ps->hdc); }

// Drawing goes to the window's surface, not straight to the screen; releaseBlit makes DeleteDC
// request the update that shows it. A null or unknown window gets no DC.
HDC GetDC(HWND hwnd) {
  if (!Lookup(hwnd)) return nullptr;
  HDC h = NewDc(DcObj::kWindow, hwnd);
  DcLookup(h)->releaseBlit = true;
  return h;
}
// Gives the same DC as GetDC, with the origin at the widget's corner and not at an outer frame.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc); }

HDC CreateCompatibleDC(HDC) {
  HDC h = NewDc(DcObj::kMemory, nullptr);
  DcObj* dc = DcLookup(h);
  // A new memory DC holds a 1 by 1 monochrome bitmap until another is selected. The DC owns it and
  // DeleteDC removes it.
  dc->defaultBitmap = CreateBitmap(1, 1, 1, 1, nullptr);
  dc->s.bitmap = dc->defaultBitmap;
  // Counted by hand because the bitmap did not come in through SelectObject.
  GdiLookup(dc->s.bitmap)->selected++;
  return h;
}

namespace {
// Lets go of a bitmap leaving a DC. A DIB's own bits are brought up to date from the image here;
// SelectObject and RestoreDC do the reverse when one comes in.
void ReleaseBitmap(HBITMAP bitmap) {
  if (BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP))
    if (b->dib) b->DibFromImage();
  GdiRelease(bitmap);
}
}  // namespace

BOOL DeleteDC(HDC handle) {
  DcObj* dc = DcLookup(handle);
  if (!dc) return FALSE;
  if (dc->kind == DcObj::kWindow && dc->releaseBlit) {
    // During a paint pass no update is requested, as one is already under way.
    if (WindowRecord* rec = Lookup(dc->hwnd); rec && rec->widget && !rec->inPaint) {
      rec->widget->setProperty("ovblit", true);
      rec->widget->update();
    }
  }
  // The selected objects are released first, since the DC no longer exists after DeleteObject
  // below.
  for (HGDIOBJ o : {HGDIOBJ(dc->s.pen), HGDIOBJ(dc->s.brush), HGDIOBJ(dc->s.font)}) GdiRelease(o);
  if (dc->kind == DcObj::kMemory) ReleaseBitmap(dc->s.bitmap);
  // Read now, because dc is gone after DeleteObject. The bitmap itself goes last, when no DC has
  // it selected.
  HBITMAP def = dc->defaultBitmap;
  // The DC owns this wrapper and destroys it along with itself; a handle left in it would make the
  // CDC destructor look up and delete the same DC again.
  if (dc->cdc) dc->cdc->m_hDC = nullptr;
  dc->stock = false;
  dc->selected = 0;
  dc->type = 0;  // lets DeleteObject remove it
  DeleteObject(handle);
  if (def) DeleteObject(def);
  return TRUE;
}

HWND WindowFromDC(HDC handle) {
  DcObj* dc = DcLookup(handle);
  return dc ? dc->hwnd : nullptr;
}

// Returns the new depth, counted from 1, which RestoreDC accepts. Each saved state holds its own
// reference to its objects, so they still count as selected while they wait on the stack.
int SaveDC(HDC handle) {
  DcObj* dc = DcLookup(handle);
  if (!dc) return 0;
  dc->saved.push_back(dc->s);
  for (HGDIOBJ o : {HGDIOBJ(dc->s.pen), HGDIOBJ(dc->s.brush), HGDIOBJ(dc->s.font), HGDIOBJ(dc->s.bitmap)})
    if (GdiObj* g = GdiLookup(o)) g->selected++;
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int saved) {
  DcObj* dc = DcLookup(handle);
  if (!dc || dc->saved.empty()) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  // Positive numbers are levels from SaveDC and negative ones count back from the top. With three
  // states saved, 1 gives index 0 and -1 gives index 2; 0 gives -1 and is refused.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  for (HGDIOBJ o : {HGDIOBJ(dc->s.pen), HGDIOBJ(dc->s.brush), HGDIOBJ(dc->s.font)}) GdiRelease(o);
  if (dc->kind == DcObj::kMemory) ReleaseBitmap(dc->s.bitmap);
  // The references SaveDC took pass to the current state, so nothing is counted again here.
  dc->s = dc->saved[static_cast<size_t>(index)];
  // States above the restored one are dropped, with their references.
  for (int i = n - 1; i > index; --i)
    for (HGDIOBJ o : {HGDIOBJ(dc->saved[i].pen), HGDIOBJ(dc->saved[i].brush), HGDIOBJ(dc->saved[i].font),
                      HGDIOBJ(dc->saved[i].bitmap)})
      GdiRelease(o);
  // The restored level is dropped too, so it cannot be restored a second time.
  dc->saved.resize(static_cast<size_t>(index));
  if (BitmapObj* b = GdiGet<BitmapObj>(dc->s.bitmap, OBJ_BITMAP); b && b->dib) b->ImageFromDib();
  return TRUE;
}

// The screen the program shows its windows on; without one (no display
// yet) the figures of a common desktop screen.
int GetDeviceCaps(HDC, int index) {
  // The DC is not looked at: memory DCs and a null handle get the same figures. Without an
  // application there is no screen to ask.
  const QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
  switch (index) {
    case LOGPIXELSX: return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
    case LOGPIXELSY: return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchY())) : 96;
    case BITSPIXEL: return screen ? screen->depth() : 32;
    case PLANES: return 1;
    case HORZRES: return screen ? screen->geometry().width() : 1920;
    case VERTRES: return screen ? screen->geometry().height() : 1080;
    default: return 0;
  }
}

// ---- objects ----
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
  // Swaps the object into the slot for its type and returns the old one, which the caller should
  // select back later. Null means that nothing changed, except for a region.
  DcObj* dc = DcLookup(handle);
  GdiObj* o = GdiLookup(object);
  if (!dc || !o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->type) {
    case OBJ_PEN: old = dc->s.pen, dc->s.pen = static_cast<HPEN>(object); break;
    case OBJ_BRUSH: old = dc->s.brush, dc->s.brush = static_cast<HBRUSH>(object); break;
    case OBJ_FONT: old = dc->s.font, dc->s.font = static_cast<HFONT>(object); break;
    case OBJ_BITMAP: {
      if (dc->kind != DcObj::kMemory) return nullptr;
      auto* b = static_cast<BitmapObj*>(o);
      // A bitmap is selected into one DC at a time.
      if (b->selected > 0 && object != dc->s.bitmap) return nullptr;
      if (b->dib) b->ImageFromDib();
      old = dc->s.bitmap;
      dc->s.bitmap = static_cast<HBITMAP>(object);
      // Counted before the old one is released, so selecting the bitmap that is already in the DC
      // goes from 1 to 2 and back without touching 0.
      o->selected++;
      ReleaseBitmap(static_cast<HBITMAP>(old));
      return old;
    }
    case OBJ_REGION: {
      int r = SelectClipRgn(handle, static_cast<HRGN>(object));
      // For a region the result is the code from SelectClipRgn in the shape of a handle, not an
      // object to select back.
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    default: return nullptr;
  }
  o->selected++;
  GdiRelease(old);
  return old;
}

HGDIOBJ GetCurrentObject(HDC handle, UINT type) {
  DcObj* dc = DcLookup(handle);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->s.pen;
    case OBJ_BRUSH: return dc->s.brush;
    case OBJ_FONT: return dc->s.font;
    case OBJ_BITMAP: return dc->s.bitmap;
    default: return nullptr;
  }
}

// ---- attributes ----
#define OV_DC_SET(Name, field, Type)         \
  Type Name(HDC handle, Type value) {        \
    DcObj* dc = DcLookup(handle);            \
    if (!dc) return Type{};                  \
    Type old = static_cast<Type>(dc->s.field); \
    dc->s.field = value;                     \
    return old;                              \
  }
// Each setter returns the previous value so that the caller can restore it, or zero for an unknown
// DC. The map mode is only stored: painting and the point conversions apply just the viewport
// origin, so one logical unit is one pixel.
OV_DC_SET(SetTextColor, text, COLORREF)
OV_DC_SET(SetBkColor, bk, COLORREF)
OV_DC_SET(SetBkMode, bkMode, int)
OV_DC_SET(SetTextAlign, align, UINT)
OV_DC_SET(SetROP2, rop2, int)
OV_DC_SET(SetMapMode, mapMode, int)
#undef OV_DC_SET
COLORREF GetTextColor(HDC h) { DcObj* dc = DcLookup(h); return dc ? dc->s.text : 0; }
COLORREF GetBkColor(HDC h) { DcObj* dc = DcLookup(h); return dc ? dc->s.bk : 0; }
int GetBkMode(HDC h) { DcObj* dc = DcLookup(h); return dc ? dc->s.bkMode : 0; }
UINT GetTextAlign(HDC h) { DcObj* dc = DcLookup(h); return dc ? dc->s.align : 0; }
int GetMapMode(HDC h) { DcObj* dc = DcLookup(h); return dc ? dc->s.mapMode : 0; }
int SetStretchBltMode(HDC, int) { return COLORONCOLOR; }

BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  if (old) *old = POINT{dc->s.viewportOrg.x(), dc->s.viewportOrg.y()};
  dc->s.viewportOrg = QPoint(x, y);
  return TRUE;
}
BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  if (old) *old = POINT{dc->s.viewportOrg.x(), dc->s.viewportOrg.y()};
  dc->s.viewportOrg += QPoint(dx, dy);
  return TRUE;
}
BOOL GetViewportOrgEx(HDC h, LPPOINT org) {
  DcObj* dc = DcLookup(h);
  if (!dc || !org) return FALSE;
  *org = POINT{dc->s.viewportOrg.x(), dc->s.viewportOrg.y()};
  return TRUE;
}
BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) {
  // The window origin moves the other way: logical (x, y) lands on the
  // viewport origin.
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  // One field holds both origins, with the sign turned. SetWindowOrgEx(10, 20) stores (-10, -20),
  // so logical (10, 20) lands on device (0, 0), and a later SetViewportOrgEx replaces it.
  if (old) *old = POINT{-dc->s.viewportOrg.x(), -dc->s.viewportOrg.y()};
  dc->s.viewportOrg = QPoint(-x, -y);
  return TRUE;
}
// The mapping is a pure shift: with the origin at (10, 10), device point (30, 40) is logical (20,
// 30). LPtoDP adds the origin back.
BOOL DPtoLP(HDC h, LPPOINT points, int count) {
  DcObj* dc = DcLookup(h);
  if (!dc || !points) return FALSE;
  for (int i = 0; i < count; ++i) points[i].x -= dc->s.viewportOrg.x(), points[i].y -= dc->s.viewportOrg.y();
  return TRUE;
}
BOOL LPtoDP(HDC h, LPPOINT points, int count) {
  DcObj* dc = DcLookup(h);
  if (!dc || !points) return FALSE;
  for (int i = 0; i < count; ++i) points[i].x += dc->s.viewportOrg.x(), points[i].y += dc->s.viewportOrg.y();
  return TRUE;
}

// ---- shapes ----
namespace {
PenObj* PenOf(DcObj* dc) { return GdiGet<PenObj>(dc->s.pen, OBJ_PEN); }

// A handle that leads to no pen counts as a null pen. Code that has passed this test may therefore
// use PenOf without checking for null.
bool NullPen(DcObj* dc) {
  PenObj* p = PenOf(dc);
  return !p || (p->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL;
}

// Width 0 means the thinnest line, so it counts as one pixel.
int PenWidth(DcObj* dc) {
  PenObj* p = PenOf(dc);
  return p ? std::max<int>(1, p->pen.lopnWidth.x) : 1;
}

// Solid pens are drawn as filled rectangles where possible, which gives exact pixels; other styles
// go through a QPen.
bool SolidPen(DcObj* dc) {
  PenObj* p = PenOf(dc);
  UINT st = p ? (p->pen.lopnStyle & PS_STYLE_MASK) : PS_SOLID;
  return st == PS_SOLID || st == PS_INSIDEFRAME;
}

QPen QPenOf(DcObj* dc) {
  PenObj* p = PenOf(dc);
  if (!p || (p->pen.lopnStyle & PS_STYLE_MASK) == PS_NULL) return Qt::NoPen;
  QPen pen(ColorOf(p->pen.lopnColor));
  pen.setWidth(std::max<int>(1, p->pen.lopnWidth.x));
  switch (p->pen.lopnStyle & PS_STYLE_MASK) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
  }
  // Flat caps keep a thick line from reaching past its end points.
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

// Accepts corners in either order, with right and bottom exclusive: (10, 20, 4, 25) gives x 4, y
// 20, width 6, height 5.
QRect Norm(int l, int t, int r, int b) {
  return QRect(std::min(l, r), std::min(t, b), std::abs(r - l), std::abs(b - t));
}
}  // namespace

BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  if (old) *old = POINT{dc->s.pos.x(), dc->s.pos.y()};
  dc->s.pos = QPoint(x, y);
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC h, LPPOINT point) {
  DcObj* dc = DcLookup(h);
  if (!dc || !point) return FALSE;
  *point = POINT{dc->s.pos.x(), dc->s.pos.y()};
  return TRUE;
}

BOOL LineTo(HDC h, int x, int y) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  QPoint a = dc->s.pos, b(x, y);
  // The position moves even when nothing gets drawn, as the next LineTo starts from it.
  dc->s.pos = b;
  if (a == b || NullPen(dc) || dc->s.rop2 == R2_NOP) return TRUE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  int w = PenWidth(dc);
  QColor c = ColorOf(PenOf(dc)->pen.lopnColor);
  // The end point is not drawn.
  if (SolidPen(dc) && (a.y() == b.y() || a.x() == b.x())) {
    if (a.y() == b.y()) {
      // Leaves out the end point in both directions: from 5 to 10 fills 5 to 9, and from 10 to 5
      // fills 6 to 10.
      int x0 = a.x() < b.x() ? a.x() : b.x() + 1, x1 = a.x() < b.x() ? b.x() : a.x() + 1;
      // A thick line is centred on the path: width 3 covers one row above and one below.
      p->fillRect(QRect(x0, a.y() - (w - 1) / 2, x1 - x0, w), c);
    } else {
      int y0 = a.y() < b.y() ? a.y() : b.y() + 1, y1 = a.y() < b.y() ? b.y() : a.y() + 1;
      p->fillRect(QRect(a.x() - (w - 1) / 2, y0, w, y1 - y0), c);
    }
    return TRUE;
  }
  int dx = b.x() - a.x(), dy = b.y() - a.y();
  int n = std::max(std::abs(dx), std::abs(dy));
  // Stops one step short of the end along the longer axis: from (0, 0) to (4, 2), n is 4 and the
  // last point is (3, 2). Equal points returned earlier, so n is not zero.
  QPoint last(a.x() + static_cast<int>(std::lround(dx * (n - 1.0) / n)),
              a.y() + static_cast<int>(std::lround(dy * (n - 1.0) / n)));
  QPen pen = QPenOf(dc);
  // Width 0 is Qt's cosmetic pen, one device pixel wide under any transform.
  if (w == 1) pen.setWidth(0);
  p->setPen(pen);
  p->drawLine(a, last);
  return TRUE;
}

BOOL Polyline(HDC h, const POINT* points, int count) {
  DcObj* dc = DcLookup(h);
  if (!dc || !points || count < 2) return FALSE;
  // LineTo moves the current position, which a polyline must leave unchanged. Each segment omits
  // its end point and the next one starts there, so joints are drawn once and the very last point
  // is not drawn.
  QPoint saved = dc->s.pos;
  MoveToEx(h, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(h, points[i].x, points[i].y);
  dc->s.pos = saved;
  return TRUE;
}

BOOL Rectangle(HDC h, int l, int t, int r, int b) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  QRect q = Norm(l, t, r, b);
  DcPainter p(dc);
  // A DC with nothing to draw on is no error; the shape functions report success.
  if (!p.ok()) return TRUE;
  QBrush brush = QBrushOf(dc->s.brush);
  if (NullPen(dc)) {
    // Without a pen the filled area is one pixel smaller each way.
    if (brush.style() != Qt::NoBrush) p->fillRect(QRect(q.x(), q.y(), q.width() - 1, q.height() - 1), brush);
    return TRUE;
  }
  // Keeps a thick pen within a small box: for 4 by 10 with pen width 5 the limit is 4 / 2 + 1, so
  // 3 is used.
  int w = std::min(PenWidth(dc), std::min(q.width(), q.height()) / 2 + 1);
  if (brush.style() != Qt::NoBrush && q.width() > 2 * w && q.height() > 2 * w)
    p->fillRect(q.adjusted(w, w, -w, -w), brush);
  if (SolidPen(dc)) {
    QColor c = ColorOf(PenOf(dc)->pen.lopnColor);
    p->fillRect(QRect(q.x(), q.y(), q.width(), w), c);
    p->fillRect(QRect(q.x(), q.bottom() - w + 1, q.width(), w), c);
    // The side strips leave out the corners the top and bottom strips cover. In a box higher than
    // two pen widths each frame pixel is thus painted once, which matters for XOR and NOT, where a
    // second pass undoes the first.
    p->fillRect(QRect(q.x(), q.y() + w, w, q.height() - 2 * w), c);
    p->fillRect(QRect(q.right() - w + 1, q.y() + w, w, q.height() - 2 * w), c);
  } else {
    QPen pen = QPenOf(dc);
    pen.setWidth(0);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // Qt outlines a rectangle one pixel beyond its size, hence the smaller width and height.
    p->drawRect(QRect(q.x(), q.y(), q.width() - 1, q.height() - 1));
  }
  return TRUE;
}

namespace {
// Shapes drawn through a painter path inside the bounding box, the pen
// inside the frame.
BOOL DrawPath(HDC h, const QRect& box, const std::function<void(QPainterPath&, const QRectF&)>& build,
              bool fill) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  int w = NullPen(dc) ? 0 : PenWidth(dc);
  // Moves the outline in by half the pen, so that the stroke stays inside the box. For width 10,
  // pen 1 runs from 0.5 to 9.5, and pen 3 from 1.5 to 8.5, where its stroke covers 0 to 10.
  QRectF r(box.x() + w / 2.0, box.y() + w / 2.0, box.width() - 1 - (w > 0 ? w - 1 : 0) - (w ? 0 : 0),
           box.height() - 1 - (w > 0 ? w - 1 : 0));
  QPainterPath path;
  build(path, r);
  QPen pen = QPenOf(dc);
  if (w == 1) pen.setWidth(0);
  p->setPen(pen);
  p->setBrush(fill ? QBrushOf(dc->s.brush) : QBrush(Qt::NoBrush));
  p->drawPath(path);
  return TRUE;
}

// Degrees counter-clockwise from the right, as QPainterPath counts them. Screen y grows downwards
// and is negated, so a point straight above the centre gives 90.
double AngleOf(const QRectF& r, int x, int y) {
  QPointF c = r.center();
  return std::atan2(-(y - c.y()), x - c.x()) * 180.0 / M_PI;
}
}  // namespace

// The corner sizes are full widths and heights of the corner ellipse, while Qt takes radii, so
// both are halved.
BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
  return DrawPath(
      h, Norm(l, t, r, b), [&](QPainterPath& path, const QRectF& rc) { path.addRoundedRect(rc, w / 2.0, hh / 2.0); },
      true);
}

BOOL Ellipse(HDC h, int l, int t, int r, int b) {
  return DrawPath(h, Norm(l, t, r, b), [](QPainterPath& path, const QRectF& rc) { path.addEllipse(rc); }, true);
}

namespace {
// Draws counter-clockwise from the direction of the first point to that of the second; the points
// need not lie on the ellipse. Kind 0 is an open, unfilled arc, 1 is closed by a straight line,
// and 2 is closed through the centre.
BOOL ArcShape(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2, int kind) {
  return DrawPath(
      h, Norm(l, t, r, b),
      [&](QPainterPath& path, const QRectF& rc) {
        double a1 = AngleOf(rc, x1, y1), a2 = AngleOf(rc, x2, y2);
        // Brought above zero so the sweep stays counter-clockwise: from 90 to 0 gives -90 and
        // becomes 270. Equal angles give a full 360.
        double span = a2 - a1;
        while (span <= 0) span += 360;
        // Starting at the centre makes arcTo add the first radius; closing the path adds the
        // second.
        if (kind == 2) path.moveTo(rc.center());
        else path.arcMoveTo(rc, a1);
        path.arcTo(rc, a1, span);
        if (kind != 0) path.closeSubpath();
      },
      kind != 0);
}
}  // namespace

BOOL Pie(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ArcShape(h, l, t, r, b, x1, y1, x2, y2, 2);
}
BOOL Arc(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ArcShape(h, l, t, r, b, x1, y1, x2, y2, 0);
}
BOOL Chord(HDC h, int l, int t, int r, int b, int x1, int y1, int x2, int y2) {
  return ArcShape(h, l, t, r, b, x1, y1, x2, y2, 1);
}

BOOL Polygon(HDC h, const POINT* points, int count) {
  DcObj* dc = DcLookup(h);
  if (!dc || !points || count < 2) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  QPolygon poly;
  for (int i = 0; i < count; ++i) poly << QPoint(points[i].x, points[i].y);
  QPen pen = QPenOf(dc);
  if (PenWidth(dc) == 1) pen.setWidth(0);
  p->setPen(pen);
  p->setBrush(QBrushOf(dc->s.brush));
  // The shape is closed by Qt, so the first point need not be repeated at the end.
  p->drawPolygon(poly, dc->s.polyFill == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  return TRUE;
}

int FillRect(HDC h, const RECT* rect, HBRUSH brush) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return FALSE;
  // A brush given as a system colour index plus one.
  auto value = reinterpret_cast<uintptr_t>(brush);
  // A value of 16 stands for colour index 15. Zero is left alone and looked up as a brush.
  if (value > 0 && value <= 31) brush = GetSysColorBrush(static_cast<int>(value - 1));
  QBrush b = QBrushOf(brush);
  if (b.style() == Qt::NoBrush) return TRUE;
  DcPainter p(dc);
  if (p.ok()) p->fillRect(ToQRect(*rect), b);
  return TRUE;
}

int FrameRect(HDC h, const RECT* rect, HBRUSH brush) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return FALSE;
  QRect q = ToQRect(*rect);
  if (q.isEmpty()) return TRUE;
  QBrush b = QBrushOf(brush);
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  // One pixel wide and inside the rectangle, painted with the brush; the selected pen plays no
  // part.
  p->fillRect(QRect(q.x(), q.y(), q.width(), 1), b);
  p->fillRect(QRect(q.x(), q.bottom(), q.width(), 1), b);
  p->fillRect(QRect(q.x(), q.y(), 1, q.height()), b);
  p->fillRect(QRect(q.right(), q.y(), 1, q.height()), b);
  return TRUE;
}

BOOL InvertRect(HDC h, const RECT* rect) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  // Replaces the DC's own drawing mode for this call. Each pixel is inverted whatever the fill
  // colour, so a second call with the same rectangle brings the picture back.
  p->setCompositionMode(QPainter::RasterOp_NotDestination);
  p->fillRect(ToQRect(*rect), Qt::black);
  return TRUE;
}

BOOL DrawFocusRect(HDC h, const RECT* rect) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  QRect q = ToQRect(*rect);
  // XOR with white inverts every other pixel along the border, so drawing the same rectangle again
  // removes it.
  p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  for (int x = q.left(); x <= q.right(); x += 2) p->fillRect(x, q.top(), 1, 1, Qt::white), p->fillRect(x, q.bottom(), 1, 1, Qt::white);
  // Starts two rows down because the top row has already inverted the corner; doing it twice would
  // erase it.
  for (int y = q.top() + 2; y < q.bottom(); y += 2) p->fillRect(q.left(), y, 1, 1, Qt::white), p->fillRect(q.right(), y, 1, 1, Qt::white);
  return TRUE;
}

BOOL DrawEdge(HDC h, LPRECT rect, UINT edge, UINT flags) {
  DcObj* dc = DcLookup(h);
  if (!dc || !rect) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  QRect q = ToQRect(*rect);
  // Bottom and right are painted after top and left, so they own the corners they share.
  auto frame = [&](QRect r, COLORREF tl, COLORREF br) {
    if (flags & BF_TOP) p->fillRect(QRect(r.x(), r.y(), r.width(), 1), ColorOf(tl));
    if (flags & BF_LEFT) p->fillRect(QRect(r.x(), r.y(), 1, r.height()), ColorOf(tl));
    if (flags & BF_BOTTOM) p->fillRect(QRect(r.x(), r.bottom(), r.width(), 1), ColorOf(br));
    if (flags & BF_RIGHT) p->fillRect(QRect(r.right(), r.y(), 1, r.height()), ColorOf(br));
  };
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    // When both the raised and the sunken bit of a ring are given, raised wins.
    bool raised = edge & BDR_RAISEDOUTER;
    frame(q, GetSysColor(raised ? COLOR_3DLIGHT : COLOR_BTNSHADOW),
          GetSysColor(raised ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT));
    q.adjust(1, 1, -1, -1);
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    bool raised = edge & BDR_RAISEDINNER;
    frame(q, GetSysColor(raised ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW),
          GetSysColor(raised ? COLOR_BTNSHADOW : COLOR_3DLIGHT));
    q.adjust(1, 1, -1, -1);
  }
  // Hands back the space left inside: with both rings, (0, 0, 20, 20) becomes (2, 2, 18, 18).
  if (flags & BF_ADJUST) *rect = FromQRect(q);
  return TRUE;
}

COLORREF SetPixel(HDC h, int x, int y, COLORREF color) {
  DcObj* dc = DcLookup(h);
  if (!dc) return CLR_INVALID;
  DcPainter p(dc);
  if (!p.ok()) return CLR_INVALID;
  p->fillRect(QRect(x, y, 1, 1), ColorOf(color));
  return color;
}

COLORREF GetPixel(HDC h, int x, int y) {
  DcObj* dc = DcLookup(h);
  if (!dc) return CLR_INVALID;
  // Reads the image without a painter, so the viewport origin and the clip are applied by hand. An
  // external painter offers no image, and its pixels read as CLR_INVALID.
  QImage* img = dc->Target();
  QPoint d = QPoint(x, y) + dc->s.viewportOrg;
  if (!img || !img->rect().contains(d)) return CLR_INVALID;
  if (HasClip(*dc) && !DeviceClip(*dc).contains(d)) return CLR_INVALID;
  QRgb p = img->pixel(d);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

// ---- CDC ----
CDC::~CDC() {
  if (m_hDC) {
    DcObj* dc = DcLookup(m_hDC);
    // When the DC still owns this wrapper, it must give up ownership first or it would delete the
    // object a second time.
    if (dc && dc->cdc.get() == this) dc->cdc.release();
    // Only memory DCs end with their wrapper. Window DCs are ended by ReleaseDC or EndPaint, and
    // painter DCs by DeletePainterDC.
    if (dc && dc->kind == DcObj::kMemory) ::DeleteDC(m_hDC);
  }
}
// Makes one wrapper per DC on first request. The DC owns it, so the pointer must not be kept past
// DeleteDC.
CDC* CDC::FromHandle(HDC h) {
  DcObj* dc = DcLookup(h);
  if (!dc) return nullptr;
  if (!dc->cdc) {
    dc->cdc = std::make_unique<CDC>();
    dc->cdc->m_hDC = dc->cdc->m_hAttribDC = h;
  }
  return dc->cdc.get();
}
// Takes over the handle without releasing one held before; detach or delete that first.
BOOL CDC::Attach(HDC h) {
  if (!h) return FALSE;
  m_hDC = m_hAttribDC = h;
  return TRUE;
}
HDC CDC::Detach() {
  HDC h = m_hDC;
  m_hDC = m_hAttribDC = nullptr;
  return h;
}
BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  HDC h = Detach();
  DcObj* dc = DcLookup(h);
  // Without this, deleting the DC would destroy this object while its own method is running.
  if (dc && dc->cdc.get() == this) dc->cdc.release();
  return ::DeleteDC(h);
}
CWnd* CDC::GetWindow() const { return CWnd::FromHandle(::WindowFromDC(m_hDC)); }
CPen* CDC::SelectObject(CPen* pen) { return CPen::FromHandle(static_cast<HPEN>(::SelectObject(m_hDC, pen ? pen->m_hObject : nullptr))); }
CBrush* CDC::SelectObject(CBrush* b) { return CBrush::FromHandle(static_cast<HBRUSH>(::SelectObject(m_hDC, b ? b->m_hObject : nullptr))); }
CFont* CDC::SelectObject(CFont* f) { return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, f ? f->m_hObject : nullptr))); }
CBitmap* CDC::SelectObject(CBitmap* b) {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::SelectObject(m_hDC, b ? b->m_hObject : nullptr)));
}
int CDC::SelectObject(CRgn* r) { return SelectClipRgn(r); }
CGdiObject* CDC::SelectStockObject(int index) { return CGdiObject::FromHandle(::SelectObject(m_hDC, GetStockObject(index))); }
CPen* CDC::GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
CBrush* CDC::GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }
CFont* CDC::GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
CBitmap* CDC::GetCurrentBitmap() const {
  return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP)));
}
CPoint CDC::SetViewportOrg(int x, int y) {
  // Stays (0, 0) when the DC is unknown, so the result is defined in that case too.
  POINT old{};
  ::SetViewportOrgEx(m_hDC, x, y, &old);
  return old;
}
CPoint CDC::OffsetViewportOrg(int dx, int dy) {
  POINT old{};
  ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
  return old;
}
CPoint CDC::GetViewportOrg() const {
  POINT p{};
  ::GetViewportOrgEx(m_hDC, &p);
  return p;
}
// The mapping only shifts points, so a size is the same in device and logical units.
void CDC::DPtoLP(LPSIZE) const {}
CPoint CDC::MoveTo(int x, int y) {
  POINT old{};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}
CPoint CDC::GetCurrentPosition() const {
  POINT p{};
  ::GetCurrentPositionEx(m_hDC, &p);
  return p;
}
void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
  // Set for the fill and put back at the end, so the caller's background colour survives.
  COLORREF old = ::SetBkColor(m_hDC, c);
  HBRUSH b = ::CreateSolidBrush(c);
  ::FillRect(m_hDC, r, b);
  ::DeleteObject(b);
  ::SetBkColor(m_hDC, old);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF c) {
  // A negative size extends to the left or upwards: x 10 with cx -1 fills column 9. Draw3dRect
  // relies on this.
  if (cx < 0) x += cx, cx = -cx;
  if (cy < 0) y += cy, cy = -cy;
  RECT r{x, y, x + cx, y + cy};
  FillSolidRect(&r, c);
}
void CDC::Draw3dRect(LPCRECT r, COLORREF tl, COLORREF br) {
  Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br);
}
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF tl, COLORREF br) {
  // The top and left lines stop one pixel short, leaving those corners to the bottom-right colour.
  // For a 10 by 8 box at (0, 0) the top covers columns 0 to 8, the right line is column 9 and the
  // bottom line is row 7.
  FillSolidRect(x, y, cx - 1, 1, tl);
  FillSolidRect(x, y, 1, cy - 1, tl);
  FillSolidRect(x + cx, y, -1, cy, br);
  FillSolidRect(x, y + cy, cx, -1, br);
}
CSize CDC::GetTextExtent(LPCWSTR text, int count) const {
  SIZE s{};
  ::GetTextExtentPoint32W(m_hDC, text, count, &s);
  return s;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
  ::EndPaint(m_hWnd, &m_ps);
  // EndPaint has already deleted the DC, so the handle is dropped before the base destructor looks
  // at it.
  Detach();
}
// Without a window GetDC gives null and Attach refuses it, leaving an object that draws nothing.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detached before the release, so that the base destructor finds no handle.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
