#pragma once
// The layer's inside of drawing: the table of drawing objects and device
// contexts. Only the layer's own files include this.

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiObject.h"

class CGdiObject;
class CDC;

namespace ui::detail {

struct GdiObj {
  DWORD type = 0;
  bool stock = false;
  int selected = 0;            // DCs that have it selected
  bool deletePending = false;  // deleted while selected: freed when released
  std::unique_ptr<CGdiObject> wrapper;
  virtual ~GdiObj();
};

struct PenObj : GdiObj {
  LOGPEN pen{};
};
struct BrushObj : GdiObj {
  LOGBRUSH brush{};
  QImage pattern;
};
struct FontObj : GdiObj {
  LOGFONTW lf{};
  QFont font;
};
struct BitmapObj : GdiObj {
  QImage image;  // Format_RGB32; a monochrome bitmap holds only black and white
  bool mono = false;
  // A DIB section keeps its pixels in the layout its creator asked for.
  bool dib = false;
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> palette;
  DWORD masks[3]{};
  std::vector<uint8_t> bits;
  void ImageFromDib();
  void DibFromImage();
};
struct RegionObj : GdiObj {
  QRegion region;
};
struct IconObj : GdiObj {
  QImage image;  // ARGB32
  POINT hotspot{};
  bool cursor = false;
  int shape = -1;  // a system cursor's Qt shape
};

struct DcState {
  HPEN pen{};
  HBRUSH brush{};
  HFONT font{};
  HBITMAP bitmap{};
  COLORREF text = 0;
  COLORREF bk = 0xFFFFFF;
  int bkMode = OPAQUE;
  UINT align = 0;
  int rop2 = R2_COPYPEN;
  int mapMode = MM_TEXT;
  int polyFill = ALTERNATE;
  QPoint viewportOrg;
  std::optional<QRegion> clip;  // device coordinates
  QPoint pos;
};

struct DcObj : GdiObj {
  enum Kind { kWindow, kMemory, kExternal } kind = kMemory;
  HWND hwnd{};
  QPainter* external = nullptr;
  std::optional<QRegion> baseClip;  // device coordinates: the paint region
  DcState s;
  std::vector<DcState> saved;
  std::unique_ptr<CDC> cdc;   // the wrapper CDC::FromHandle gives
  HBITMAP defaultBitmap{};    // a memory DC's own 1 x 1 monochrome bitmap
  bool releaseBlit = false;   // a GetDC drawing to show when released
  QImage* Target() const;  // null for an external painter or no bitmap
};

GdiObj* GdiLookup(HGDIOBJ handle);
template <class T>
T* GdiGet(HGDIOBJ handle, DWORD type) {
  GdiObj* o = GdiLookup(handle);
  return o && o->type == type ? static_cast<T*>(o) : nullptr;
}
HGDIOBJ GdiAdd(std::unique_ptr<GdiObj> object);
void GdiRelease(HGDIOBJ handle);  // a DC stopped selecting it
DcObj* DcLookup(HDC dc);

// A device context over a painter that Qt gives (owner-drawn controls):
// `origin` is where the control's client (0, 0) lies for that painter.
HDC CreatePainterDC(QPainter* painter, HWND hwnd, QPoint origin);
void DeletePainterDC(HDC dc);

QFont MakeQFont(const LOGFONTW& lf);
QImage& BitmapImage(HBITMAP bitmap);  // syncs a DIB section first
QRegion DeviceClip(const DcObj& dc);  // empty optional -> whole target
bool HasClip(const DcObj& dc);

// A painter set up for one drawing call on a DC.
class DcPainter {
 public:
  explicit DcPainter(DcObj* dc);
  ~DcPainter();
  bool ok() const { return p_ != nullptr; }
  QPainter* operator->() { return p_; }
  QPainter& operator*() { return *p_; }

 private:
  DcObj* dc_;
  QPainter* p_ = nullptr;
  std::unique_ptr<QPainter> own_;
};

IconObj* IconLookup(HICON icon);
HICON MakeSystemIcon(QImage image, bool cursor, int shape);
HICON MakeIconFromImage(const QImage& image, bool cursor);
QColor ColorOf(COLORREF c);
QBrush QBrushOf(HBRUSH brush);  // Qt::NoBrush for a null brush
}  // namespace ui::detail
