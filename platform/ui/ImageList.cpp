// Image lists: each picture is kept as an image with transparency.

#include "platform/ui/ImageList.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// One list. The pictures must all be cx by cy, since the drawing and size functions rely on it;
// the wrapper stays null until CImageList::FromHandle asks for it.
struct ImageListObj {
  int cx = 16, cy = 16;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  std::vector<QImage> images;  // ARGB32, cx x cy
  std::unique_ptr<CImageList> wrapper;
};

// The map is never freed, so a CImageList with static lifetime can still look up and destroy its
// list while the program exits.
std::map<uintptr_t, std::unique_ptr<ImageListObj>>& Lists() {
  static auto* lists = new std::map<uintptr_t, std::unique_ptr<ImageListObj>>();
  return *lists;
}
// Handles rise by 4 and are not used again, so the handle of a destroyed list finds nothing
// instead of some newer list.
uintptr_t g_nextList = 0x50010;

ImageListObj* Get(HIMAGELIST h) {
  auto it = Lists().find(reinterpret_cast<uintptr_t>(h));
  return it == Lists().end() ? nullptr : it->second.get();
}

// The pictures of a bitmap cut into cells of the list's size.
std::vector<QImage> Cut(const ImageListObj& l, HBITMAP image, HBITMAP mask, const COLORREF* key) {
  std::vector<QImage> out;
  QImage& src = BitmapImage(image);
  if (src.isNull() || l.cx <= 0 || l.cy <= 0) return out;
  QImage m = mask ? BitmapImage(mask) : QImage();
  // Columns that do not fill a whole cell are dropped: with cx 16, a bitmap 40 wide gives two
  // pictures. One narrower than a cell still gives one picture, with the rest transparent.
  int count = std::max(1, src.width() / l.cx);
  for (int i = 0; i < count; ++i) {
    QImage cell(l.cx, l.cy, QImage::Format_ARGB32);
    cell.fill(Qt::transparent);
    for (int y = 0; y < l.cy && y < src.height(); ++y)
      for (int x = 0; x < l.cx && i * l.cx + x < src.width(); ++x) {
        int sx = i * l.cx + x;
        // The bitmap's own alpha is ignored; only the key or the mask makes a pixel transparent.
        QRgb p = src.pixel(sx, y) | 0xFF000000;
        bool transparent = false;
        // A COLORREF holds red in its low byte and a QRgb holds blue there, so the key is
        // reordered first: RGB(255, 0, 128) is 0x8000FF as a COLORREF and is compared as 0xFF0080.
        if (key) transparent = (p & 0xFFFFFFu) == ((GetRValue(*key) << 16u) | (GetGValue(*key) << 8u) | static_cast<QRgb>(GetBValue(*key)));
        else if (!m.isNull() && sx < m.width() && y < m.height()) transparent = (m.pixel(sx, y) & 0xFFFFFF) != 0;
        cell.setPixel(x, y, transparent ? 0 : p);
      }
    out.push_back(std::move(cell));
  }
  return out;
}

}  // namespace

namespace ui::detail {
// The picture `index` of a list, or a null image.
QImage ImageListPicture(HIMAGELIST list, int index) {
  ImageListObj* l = Get(list);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->images.size()) return QImage();
  return l->images[static_cast<size_t>(index)];
}
}  // namespace ui::detail

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
  if (cx <= 0 || cy <= 0) return nullptr;
  auto l = std::make_unique<ImageListObj>();
  l->cx = cx, l->cy = cy, l->flags = flags;
  uintptr_t h = g_nextList;
  g_nextList += 4;
  Lists()[h] = std::move(l);
  return reinterpret_cast<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  auto it = Lists().find(reinterpret_cast<uintptr_t>(list));
  if (it == Lists().end()) return FALSE;
  // The wrapper is taken out and its handle cleared before the list goes, because its destructor
  // calls DeleteImageList and would otherwise come back here for the same list.
  std::unique_ptr<CImageList> wrapper = std::move(it->second->wrapper);
  if (wrapper) wrapper->m_hImageList = nullptr;
  Lists().erase(it);
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  ImageListObj* l = Get(list);
  return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST list, UINT count) {
  ImageListObj* l = Get(list);
  if (!l) return FALSE;
  QImage blank(l->cx, l->cy, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  // A smaller count drops pictures from the end; a larger one appends fully transparent ones to be
  // replaced later.
  l->images.resize(count, blank);
  return TRUE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  ImageListObj* l = Get(list);
  if (!l) return -1;
  // The mask counts only in a list made with ILC_MASK; without that flag the pictures are added
  // opaque.
  auto cells = Cut(*l, image, (l->flags & ILC_MASK) ? mask : nullptr, nullptr);
  if (cells.empty()) return -1;
  // The old size is the first new index: adding four cells to a list of three returns 3.
  int first = static_cast<int>(l->images.size());
  l->images.insert(l->images.end(), cells.begin(), cells.end());
  return first;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key) {
  ImageListObj* l = Get(list);
  if (!l) return -1;
  auto cells = Cut(*l, image, nullptr, key == CLR_NONE ? nullptr : &key);
  if (cells.empty()) return -1;
  int first = static_cast<int>(l->images.size());
  l->images.insert(l->images.end(), cells.begin(), cells.end());
  return first;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  ImageListObj* l = Get(list);
  IconObj* i = IconLookup(icon);
  if (!l || !i || i->image.isNull()) return -1;
  // The icon is stretched to the cell without keeping its proportions, so that the list's pictures
  // stay equal in size.
  QImage cell = i->image.convertToFormat(QImage::Format_ARGB32).scaled(l->cx, l->cy, Qt::IgnoreAspectRatio,
                                                                      Qt::SmoothTransformation);
  if (index == -1) {
    l->images.push_back(cell);
    return static_cast<int>(l->images.size()) - 1;
  }
  if (index < 0 || static_cast<size_t>(index) >= l->images.size()) return -1;
  l->images[static_cast<size_t>(index)] = cell;
  return index;
}

BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask) {
  ImageListObj* l = Get(list);
  if (!l || index < 0 || static_cast<size_t>(index) >= l->images.size()) return FALSE;
  auto cells = Cut(*l, image, mask, nullptr);
  if (cells.empty()) return FALSE;
  // Only the first cell is used, however wide the bitmap is.
  l->images[static_cast<size_t>(index)] = cells.front();
  return TRUE;
}

BOOL ImageList_Remove(HIMAGELIST list, int index) {
  ImageListObj* l = Get(list);
  if (!l) return FALSE;
  if (index == -1) return l->images.clear(), TRUE;
  if (index < 0 || static_cast<size_t>(index) >= l->images.size()) return FALSE;
  // Later pictures move down by one, so indexes that callers hold beyond this one now mean the
  // next picture.
  l->images.erase(l->images.begin() + index);
  return TRUE;
}

namespace {

// A disabled command's picture: grey, and lighter, so that it reads as
// unavailable on any face; its transparency stays.
QImage Greyed(const QImage& picture) {
  QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      // Keeps 5/8 of the distance from white: black becomes 96, a grey of 128 becomes 176, and
      // white stays 255.
      const int v = 255 - (255 - qGray(line[x])) * 5 / 8;
      line[x] = qRgba(v, v, v, qAlpha(line[x]));
    }
  }
  return grey;
}

// What lies under a picture about to be drawn: the target's pixels at its
// corners (where pictures are transparent), else the palette's face.
QColor BackgroundUnder(DcObj* dc, const QRect& r) {
  const QImage* target = dc->Target();
  if (!target) return QApplication::palette().color(QPalette::Window);
  int sum = 0, n = 0;
  QColor last;
  for (QPoint p : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) {
    // Picture positions are logical; the viewport origin turns them into pixels of the target.
    // Corners outside the target are left out of the mean.
    const QPoint d = p + dc->s.viewportOrg;
    if (!target->rect().contains(d)) continue;
    last = QColor(target->pixel(d));
    sum += last.lightness();
    ++n;
  }
  if (!n) return QApplication::palette().color(QPalette::Window);
  // Lightness is the mean of the corners found, hue and saturation those of the last one. InkOn
  // decides by lightness alone, so corners of 200, 200, 100 and 100 count as 150, a light
  // background.
  return QColor::fromHsl(last.hslHue() < 0 ? 0 : last.hslHue(), last.hslSaturation(), sum / n);
}

// All drawing functions end here. It returns FALSE for an unknown list or DC or an index out of
// range, but TRUE when the painter is not ready and nothing is drawn.
BOOL DrawPicture(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, UINT style,
                 DWORD state) {
  ImageListObj* l = Get(list);
  DcObj* dc = DcLookup(hdc);
  if (!l || !dc || index < 0 || static_cast<size_t>(index) >= l->images.size()) return FALSE;
  QImage picture = l->images[static_cast<size_t>(index)];
  // dx and dy crop from the top left corner and do not scale. Unless both are positive, the whole
  // picture is drawn.
  if (dx > 0 && dy > 0) picture = picture.copy(0, 0, dx, dy);
  if (state & ILS_SATURATE) picture = Greyed(picture);
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  // CLR_DEFAULT stands for the list's own colour, which is CLR_NONE, no fill, until
  // ImageList_SetBkColor changes it.
  COLORREF back = bk == CLR_DEFAULT ? l->bk : bk;
  const QRect where(x, y, picture.width(), picture.height());
  if (back != CLR_NONE && !(style & ILD_TRANSPARENT)) {
    p->fillRect(where, ColorOf(back));
    picture = InkOn(picture, ColorOf(back));
  } else {
    // Without a fill the background has to be read from the target, and this must happen before
    // the picture is drawn over it.
    picture = InkOn(picture, BackgroundUnder(dc, where));
  }
  p->drawImage(x, y, picture);
  // A selected picture is blended with the highlight colour.
  if (style & (ILD_SELECTED | ILD_FOCUS)) {
    QImage tint = picture;
    QPainter tp(&tint);
    // SourceIn keeps the picture's alpha and replaces its colours, so the highlight covers the
    // drawn shape and not the whole cell.
    tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tp.fillRect(tint.rect(), ColorOf(GetSysColor(COLOR_HIGHLIGHT)));
    // The painter must end before its image is drawn with another one.
    tp.end();
    p->setOpacity((style & ILD_BLEND50) ? 0.5 : 0.25);
    p->drawImage(x, y, tint);
  }
  return TRUE;
}

}  // namespace

namespace ui::detail {

// Turns dark, nearly colourless pixels light when the background's lightness is below 110, so that
// black lines stay visible on a dark desktop. Black becomes white and a grey of 40 becomes 215,
// while a dark red of (120, 0, 0) stays, its channels being 120 apart. Alpha is kept, so soft
// edges remain soft.
QImage InkOn(const QImage& picture, const QColor& background) {
  if (picture.isNull() || background.lightness() >= 110) return picture;
  QImage out = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb c = line[x];
      const int hi = std::max({qRed(c), qGreen(c), qBlue(c)}), lo = std::min({qRed(c), qGreen(c), qBlue(c)});
      // Ink: dark and without colour of its own.
      if (qAlpha(c) == 0 || hi - lo > 40 || (hi + lo) / 2 >= 110) continue;
      const int v = 255 - qGray(c);
      line[x] = qRgba(v, v, v, qAlpha(c));
    }
  }
  return out;
}

}  // namespace ui::detail

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, COLORREF,
                      UINT style) {
  return DrawPicture(list, index, hdc, x, y, dx, dy, bk, style, ILS_NORMAL);
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
  return ImageList_DrawEx(list, index, dc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

BOOL ImageList_DrawIndirect(IMAGELISTDRAWPARAMS* params) {
  // A smaller structure might lack the fields read below, such as fState; a larger one is
  // accepted.
  if (!params || params->cbSize < sizeof(IMAGELISTDRAWPARAMS)) return FALSE;
  return DrawPicture(params->himl, params->i, params->hdcDst, params->x, params->y, params->cx, params->cy,
                     params->rgbBk, params->fStyle, params->fState);
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  ImageListObj* l = Get(list);
  if (!l) return FALSE;
  if (cx) *cx = l->cx;
  if (cy) *cy = l->cy;
  return TRUE;
}

// Fills in only rcImage; the other fields, the bitmap handles among them, are zero.
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info) {
  ImageListObj* l = Get(list);
  if (!l || !info || index < 0 || static_cast<size_t>(index) >= l->images.size()) return FALSE;
  *info = IMAGEINFO{};
  // All pictures lie side by side in one strip, as the system keeps them.
  info->rcImage = RECT{index * l->cx, 0, (index + 1) * l->cx, l->cy};
  return TRUE;
}

HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
  QImage picture = ImageListPicture(list, index);
  return picture.isNull() ? nullptr : MakeIconFromImage(picture, false);
}

// CLR_NONE comes back both for an unknown list and for a list that had no background colour.
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color) {
  ImageListObj* l = Get(list);
  if (!l) return CLR_NONE;
  COLORREF old = l->bk;
  l->bk = color;
  return old;
}

HIMAGELIST ImageList_Duplicate(HIMAGELIST list) {
  ImageListObj* l = Get(list);
  if (!l) return nullptr;
  HIMAGELIST copy = ImageList_Create(l->cx, l->cy, l->flags, 0, 0);
  // QImage shares its pixels until one side is changed, so this is cheap and the two lists still
  // stay independent. The wrapper is not copied, as it belongs to one handle.
  Get(copy)->images = l->images;
  Get(copy)->bk = l->bk;
  return copy;
}

// ---- CImageList ----
CImageList* CImageList::FromHandle(HIMAGELIST list) {
  ImageListObj* l = Get(list);
  if (!l) return nullptr;
  // Made once for each list, so repeated calls return the same pointer. It is valid until the list
  // is destroyed.
  if (!l->wrapper) {
    l->wrapper = std::make_unique<CImageList>();
    l->wrapper->m_hImageList = list;
  }
  return l->wrapper.get();
}

BOOL CImageList::Attach(HIMAGELIST list) {
  // A null list is refused before the held one is deleted, so a Create whose ImageList_Create
  // fails leaves the old list in place.
  if (!list) return FALSE;
  DeleteImageList();
  m_hImageList = list;
  return TRUE;
}

HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  m_hImageList = nullptr;
  return h;
}

BOOL CImageList::DeleteImageList() {
  if (!m_hImageList) return FALSE;
  HIMAGELIST h = Detach();
  ImageListObj* l = Get(h);
  // The layer's own wrapper of this list is this object: nothing to free twice.
  if (l && l->wrapper.get() == this) l->wrapper.release();
  return ImageList_Destroy(h);
}

BOOL CImageList::Create(UINT bitmapId, int cx, int, COLORREF key) {
  HBITMAP b = LoadBitmapW(nullptr, MAKEINTRESOURCEW(bitmapId));
  if (!b) return FALSE;
  BITMAP bm{};
  GetObjectW(b, sizeof bm, &bm);
  // The bitmap's height becomes the picture height: one of 64 by 16 with cx 16 gives four pictures
  // of 16 by 16. If adding the pictures fails, the new, empty list stays attached although the
  // result is FALSE.
  BOOL ok = Create(cx, bm.bmHeight, ILC_COLOR32 | ILC_MASK, 0, 0) &&
            (key == CLR_NONE ? ImageList_Add(m_hImageList, b, nullptr) : ImageList_AddMasked(m_hImageList, b, key)) >= 0;
  // The list holds its own copies of the pixels, so the bitmap is no longer needed.
  DeleteObject(b);
  return ok;
}
