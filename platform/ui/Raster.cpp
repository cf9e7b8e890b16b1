// Bitmaps, DIB sections and block transfers with raster operations.

#include <cstring>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"

using namespace ui::detail;

namespace {

// Largest pixel buffer accepted, 1 GiB. CreateDIBSection tests stride times rows against it,
// CreateBitmap four bytes per pixel.
constexpr size_t kMaxBitmapBytes = size_t(1) << 30;

// Bytes per DIB row, rounded up to a multiple of four: 3 pixels at 24 bpp are 72 bits, (72 + 31) /
// 32 = 3 words, so 12 bytes. The plain bitmap functions below pad rows to two bytes instead, so
// the two strides can't be interchanged.
int DibStride(int width, int bpp) { return ((width * bpp + 31) / 32) * 4; }

// Position of the lowest set bit: 0x03E0 gives 5.
int MaskShift(DWORD mask) {
  int s = 0;
  // A zero mask has no set bit to stop at, so the loop would never end.
  if (!mask) return 0;
  while (!(mask & 1)) mask >>= 1, ++s;
  return s;
}
// Length of the run of ones that starts at the lowest set bit: 0x03E0 gives 5. Bits above a gap
// aren't counted.
int MaskBits(DWORD mask) {
  int n = 0;
  mask >>= MaskShift(mask);
  while (mask & 1) mask >>= 1, ++n;
  return n;
}
// Extracts one colour field and brings it to 0..255. Fields of eight bits or more keep their top
// eight; narrower ones are scaled so that their maximum becomes 255: a five-bit 16 gives 16 * 255
// / 31 = 131, and 31 gives 255.
BYTE Channel(DWORD v, DWORD mask) {
  if (!mask) return 0;
  int bits = MaskBits(mask);
  DWORD c = (v & mask) >> MaskShift(mask);
  return bits >= 8 ? static_cast<BYTE>(c >> (bits - 8)) : static_cast<BYTE>(c * 255 / ((1u << bits) - 1));
}

// Tags the object as a bitmap and hands its ownership over with the move; the caller keeps only
// the handle.
HBITMAP AddBitmap(std::unique_ptr<BitmapObj> b) {
  b->type = OBJ_BITMAP;
  return static_cast<HBITMAP>(GdiAdd(std::move(b)));
}

// Combines pattern, source and destination bitwise. The code is a truth table: the result for bits
// p, s, d is bit 4p + 2s + d of the code. The switch merely shortcuts common codes. Inversions
// also set the top byte, so the caller must mask the result to 24 bits.
uint32_t Rop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xEE: return s | d;
    case 0x88: return s & d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0xF0: return p;
    case 0x55: return ~d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFF;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(code & (1u << i))) continue;
    // Adds the one combination of p, s and d that table entry i stands for. For code 0xB8, entries
    // 3, 4, 5 and 7 are set, so a position with p = 1, s = 0, d = 0 (entry 4) yields 1.
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// Compares the table entries where the source bit is 1 with those where it is 0; if they agree,
// the source has no influence. 0xCC gives 0x33 against 0x00, so it needs a source; 0xF0 gives 0x30
// on both sides, so it doesn't.
bool UsesSource(uint32_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }

bool IsMonoTarget(DcObj* dc) {
  if (dc->kind != DcObj::kMemory) return false;
  BitmapObj* b = GdiGet<BitmapObj>(dc->s.bitmap, OBJ_BITMAP);
  return b && b->mono;
}

// COLORREF keeps red in its low byte, while the image words keep it in bits 16 to 23, so the
// channels are swapped: 0x0000FF becomes 0xFF0000. The top byte stays 0, which lets the result be
// compared with masked pixels.
uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

// The source tile, already converted to the destination's kind of pixels.
QImage ConvertSource(const QImage& tile, bool srcMono, COLORREF srcBk, DcObj* dst) {
  bool dstMono = IsMonoTarget(dst);
  QImage out = tile.convertToFormat(QImage::Format_RGB32);
  // Mono to colour: black pixels take the destination's text colour and all others its background
  // colour. If both sides are of the same kind, only the image format is converted.
  if (srcMono && !dstMono) {
    uint32_t fg = Rgb(dst->s.text), bg = Rgb(dst->s.bk);
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) line[x] = 0xFF000000 | ((line[x] & 0xFFFFFF) ? bg : fg);
    }
  } else if (!srcMono && dstMono) {
    // Colour to mono: pixels that exactly equal the source DC's background colour turn white and
    // the rest black, which is how a transparency mask is made from a colour bitmap.
    uint32_t key = Rgb(srcBk);
    for (int y = 0; y < out.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < out.width(); ++x) line[x] = (line[x] & 0xFFFFFF) == key ? 0xFFFFFFFF : 0xFF000000;
    }
  }
  return out;
}

// Applies the raster operation over dstRect, given in logical coordinates. The tile must already
// have dstRect's size and the destination's kind of pixels, as StretchBlt prepares it; null means
// no source. A DC with an image is changed pixel by pixel, an external one through its painter.
BOOL Blit(DcObj* dst, QRect dstRect, const QImage* tile, DWORD rop) {
  uint32_t code = (rop >> 16) & 0xFF;
  uint32_t pattern = 0;
  // The brush contributes a single colour, its lbColor; with no brush to be found the pattern is
  // black.
  if (BrushObj* b = GdiGet<BrushObj>(dst->s.brush, OBJ_BRUSH)) pattern = Rgb(b->brush.lbColor);
  // The pixel loop bypasses the painter, so the viewport origin has to be added here. The painter
  // branch passes dstRect on untranslated.
  QRect device = dstRect.translated(dst->s.viewportOrg);
  QImage* target = dst->Target();
  if (!target) {
    // A painter Qt gave: raster operations through composition modes.
    if (!dst->external) return FALSE;
    DcPainter p(dst);
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (code) {
      case 0x88: mode = QPainter::RasterOp_SourceAndDestination; break;
      case 0xEE: mode = QPainter::RasterOp_SourceOrDestination; break;
      case 0x66: mode = QPainter::RasterOp_SourceXorDestination; break;
      case 0x33: mode = QPainter::RasterOp_NotSource; break;
      default: break;
    }
    p->setCompositionMode(mode);
    if (tile) p->drawImage(dstRect.topLeft(), *tile);
    else p->fillRect(dstRect, QColor::fromRgb(code == 0xFF ? 0xFFFFFF : code == 0x00 ? 0 : pattern));
    return TRUE;
  }
  // Cutting to the image's bounds keeps the raw scan line writes inside its memory; the clip
  // region then narrows the area further.
  QRegion area = QRegion(device) & QRegion(target->rect());
  if (HasClip(*dst)) area &= DeviceClip(*dst);
  bool mono = IsMonoTarget(dst);
  for (const QRect& r : area) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(target->scanLine(y));
      // Tile rows and columns count from the unclipped rectangle, so clipping doesn't shift the
      // picture: with device.left() at -5, column 0 of the target reads column 5 of the tile.
      const QRgb* src = tile ? reinterpret_cast<const QRgb*>(tile->constScanLine(y - device.top())) : nullptr;
      for (int x = r.left(); x <= r.right(); ++x) {
        uint32_t s = src ? (src[x - device.left()] & 0xFFFFFF) : 0;
        uint32_t v = Rop3(code, pattern, s, line[x] & 0xFFFFFF) & 0xFFFFFF;
        // A mono target is stored as 32-bit pixels too, so each result is forced to pure black or
        // white, split at a grey level of 128.
        if (mono) v = qGray(v) >= 128 ? 0xFFFFFF : 0;
        line[x] = 0xFF000000 | v;
      }
    }
  }
  return TRUE;
}

}  // namespace

// ---- DIB sections ----
void BitmapObj::ImageFromDib() {
  // Rebuilds the 32-bit image, which drawing works on, from the section's raw bits. DibFromImage
  // goes the other way.
  int w = header.biWidth, h = std::abs(header.biHeight), bpp = header.biBitCount;
  if (w <= 0 || h <= 0) return;
  if (image.width() != w || image.height() != h) image = QImage(w, h, QImage::Format_RGB32);
  int stride = DibStride(w, bpp);
  // A positive height means the bottom row is stored first: with four rows, image row 0 comes from
  // stored row 3.
  bool bottomUp = header.biHeight > 0;
  bool fields = header.biCompression == BI_BITFIELDS;
  DWORD m0 = masks[0], m1 = masks[1], m2 = masks[2];
  // Without BI_BITFIELDS the masks are implied: five bits per channel at 16 bpp, eight at 32.
  if (!fields && bpp == 16) m0 = 0x7C00, m1 = 0x03E0, m2 = 0x001F;
  if (!fields && bpp == 32) m0 = 0xFF0000, m1 = 0xFF00, m2 = 0xFF;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bits.data() + static_cast<size_t>(bottomUp ? h - 1 - y : y) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      QRgb c = 0xFF000000;
      if (bpp <= 8) {
        int bitPos = x * bpp;
        // Pixels are packed from the high bits down. At 4 bpp, x = 1 gives bitPos 4 and a shift of
        // 0, the low half of the first byte; x = 0 shifts by 4 and takes the high half.
        unsigned idx = (row[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1u << bpp) - 1);
        // An index beyond a short palette leaves the pixel black instead of reading past its end.
        if (idx < palette.size()) c = qRgb(palette[idx].rgbRed, palette[idx].rgbGreen, palette[idx].rgbBlue);
      } else if (bpp == 24) {
        c = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
      } else {
        // Pixel bytes are little-endian. The fourth is widened to DWORD before its shift, so that
        // it can't run into the sign bit of an int.
        DWORD v = bpp == 16 ? DWORD(row[x * 2] | (row[x * 2 + 1] << 8))
                            : DWORD(row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                                    (DWORD(row[x * 4 + 3]) << 24));
        c = qRgb(Channel(v, m0), Channel(v, m1), Channel(v, m2));
      }
      out[x] = c;
    }
  }
}

// Copies the image back into the raw bits, so that code holding the section's pointer sees what
// was drawn. At 32 bpp the fourth byte isn't written and keeps its value.
void BitmapObj::DibFromImage() {
  int w = header.biWidth, h = std::abs(header.biHeight), bpp = header.biBitCount;
  // Drawing is written back into sections of true-colour layouts only.
  if (bpp < 24 || header.biCompression != BI_RGB || image.width() != w || image.height() != h) return;
  int stride = DibStride(w, bpp);
  bool bottomUp = header.biHeight > 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(bottomUp ? h - 1 - y : y) * stride;
    auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint8_t* p = row + x * (bpp / 8);
      p[0] = static_cast<uint8_t>(qBlue(in[x]));
      p[1] = static_cast<uint8_t>(qGreen(in[x]));
      p[2] = static_cast<uint8_t>(qRed(in[x]));
    }
  }
}

// Gives the image by reference, so callers can change the bitmap through it. An unknown handle
// yields a shared null image.
QImage& ui::detail::BitmapImage(HBITMAP bitmap) {
  static QImage none;
  BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b) return none;
  // The bits can be written through the section's pointer at any time, so an unselected section is
  // read anew on each call. While it is selected the image is left alone, since it may hold
  // drawing not yet written back.
  if (b->dib && b->selected == 0) b->ImageFromDib();
  return b->image;
}

// Checks the header, then allocates zeroed bits and hands out a pointer straight into them. That
// pointer is good only while the vector isn't resized, so b->bits must keep its size for the life
// of the object.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
  // Cleared first, so that every failure below leaves the caller with null.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  const BITMAPINFOHEADER& hd = info->bmiHeader;
  int bpp = hd.biBitCount;
  bool bppOk = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
  bool compOk = hd.biCompression == BI_RGB || (hd.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32));
  // INT32_MIN is refused because its absolute value doesn't fit an int, and the row count is taken
  // with std::abs.
  if (hd.biSize < 40 || hd.biWidth <= 0 || hd.biHeight == 0 || hd.biPlanes != 1 || !bppOk || !compOk ||
      hd.biHeight == INT32_MIN)
    return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  size_t stride = static_cast<size_t>(DibStride(hd.biWidth, bpp));
  size_t rows = static_cast<size_t>(std::abs(hd.biHeight));
  // Dividing the limit avoids computing stride * rows before it is known to fit.
  if (stride == 0 || rows > kMaxBitmapBytes / stride) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  auto b = std::make_unique<BitmapObj>();
  b->dib = true;
  b->header = hd;
  b->header.biSize = 40;
  b->header.biSizeImage = static_cast<DWORD>(stride * rows);
  b->bits.assign(stride * rows, 0);
  if (bpp <= 8) {
    // Zero biClrUsed means a full table, 16 entries at 4 bpp. The caller's BITMAPINFO must really
    // hold as many entries as are copied here.
    size_t count = hd.biClrUsed ? std::min<size_t>(hd.biClrUsed, 256) : (size_t(1) << bpp);
    b->palette.assign(info->bmiColors, info->bmiColors + count);
  }
  if (hd.biCompression == BI_BITFIELDS)
    std::memcpy(b->masks, reinterpret_cast<const uint8_t*>(info) + hd.biSize, sizeof(b->masks));
  b->ImageFromDib();
  // Taken before b is moved away. The object itself stays where it is, so the address remains
  // right afterwards.
  void* p = b->bits.data();
  HBITMAP h = AddBitmap(std::move(b));
  if (bits) *bits = p;
  return h;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (width < 0 || height < 0 || planes != 1) return SetLastError(ERROR_INVALID_PARAMETER), nullptr;
  // Counted at four bytes per pixel whatever bpp is, because the image is held as RGB32.
  if (static_cast<size_t>(width) * static_cast<size_t>(height) > kMaxBitmapBytes / 4)
    return SetLastError(ERROR_NOT_ENOUGH_MEMORY), nullptr;
  auto b = std::make_unique<BitmapObj>();
  // An empty size yields a 1 by 1 mono bitmap; the caller's bits are dropped, as they don't
  // describe it.
  if (width == 0 || height == 0) width = height = 1, bpp = 1, bits = nullptr;
  b->mono = bpp == 1;
  b->image = QImage(width, height, QImage::Format_RGB32);
  b->image.fill(b->mono ? Qt::black : Qt::black);
  if (bits) {
    auto* src = static_cast<const uint8_t*>(bits);
    // Rows here are padded to 16 bits: 17 mono pixels take (17 + 15) / 16 = 2 words, 4 bytes.
    int stride = ((width * static_cast<int>(bpp) + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* row = src + static_cast<size_t>(y) * stride;
        QRgb c = 0xFF000000;
        // The highest bit of a byte is its leftmost pixel, and a set bit is white.
        if (bpp == 1) c = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFF : 0xFF000000;
        else if (bpp == 24) c = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
        else if (bpp == 32) c = qRgb(row[x * 4 + 2], row[x * 4 + 1], row[x * 4]);
        b->image.setPixel(x, y, c);
      }
  }
  return AddBitmap(std::move(b));
}

HBITMAP CreateCompatibleBitmap(HDC handle, int width, int height) {
  DcObj* dc = DcLookup(handle);
  // A memory DC's own bitmap is monochrome, and so is what is compatible
  // with it.
  bool mono = dc && dc->kind == DcObj::kMemory && dc->s.bitmap == dc->defaultBitmap;
  // Tested on either side being zero, before the DC's kind matters, so the result is mono even for
  // a colour DC.
  if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
  return CreateBitmap(width, height, 1, mono ? 1 : 32, nullptr);
}

// Works in two ways: with null bits it only fills in the header and returns the height; otherwise
// it copies up to `lines` rows from DIB row `start` on and returns how many were copied.
int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT) {
  BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !info) return 0;
  const QImage& img = BitmapImage(bitmap);
  BITMAPINFOHEADER& hd = info->bmiHeader;
  int w = img.width(), h = img.height();
  if (!bits) {
    // A depth the caller has set is kept, so that biSizeImage fits the format it is going to ask
    // for.
    int bpp = hd.biBitCount ? hd.biBitCount : 32;
    hd.biWidth = w;
    hd.biHeight = h;
    hd.biPlanes = 1;
    hd.biBitCount = static_cast<WORD>(bpp);
    hd.biCompression = BI_RGB;
    hd.biSizeImage = static_cast<DWORD>(DibStride(w, bpp) * h);
    return h;
  }
  int bpp = hd.biBitCount;
  if (bpp != 24 && bpp != 32) return 0;
  int stride = DibStride(w, bpp);
  // The sign of the caller's height chooses the row order. Bottom-up with h = 10, DIB row 0 is
  // image row 9.
  bool topDown = hd.biHeight < 0;
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int dibRow = static_cast<int>(start + i);
    if (dibRow >= h) break;
    int y = topDown ? dibRow : h - 1 - dibRow;
    // Indexed by i, not dibRow: the buffer begins with the first row asked for, whatever `start`
    // is.
    auto* out = static_cast<uint8_t*>(bits) + static_cast<size_t>(i) * stride;
    auto* in = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint8_t* p = out + x * (bpp / 8);
      p[0] = static_cast<uint8_t>(qBlue(in[x]));
      p[1] = static_cast<uint8_t>(qGreen(in[x]));
      p[2] = static_cast<uint8_t>(qRed(in[x]));
      if (bpp == 32) p[3] = 0;
    }
    ++copied;
  }
  return copied;
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT) {
  BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !info || !bits) return 0;
  // Brings a section's image up to date before the change, so that rows and columns not covered by
  // the call keep their present pixels when the whole image is written back at the end.
  QImage& img = BitmapImage(bitmap);
  int bpp = info->bmiHeader.biBitCount;
  if (bpp != 24 && bpp != 32) return 0;
  int w = img.width(), h = img.height();
  // The stride follows the caller's width, not the bitmap's. If the two differ, the loop below
  // copies only the columns both have.
  int stride = DibStride(info->bmiHeader.biWidth, bpp);
  bool topDown = info->bmiHeader.biHeight < 0;
  int copied = 0;
  for (UINT i = 0; i < lines; ++i) {
    int dibRow = static_cast<int>(start + i);
    if (dibRow >= h) break;
    int y = topDown ? dibRow : h - 1 - dibRow;
    auto* in = static_cast<const uint8_t*>(bits) + static_cast<size_t>(i) * stride;
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w && x < info->bmiHeader.biWidth; ++x) {
      const uint8_t* p = in + x * (bpp / 8);
      out[x] = qRgb(p[2], p[1], p[0]);
    }
    ++copied;
  }
  // Without this, the next BitmapImage call on an unselected section would reload the old bits
  // over the new pixels.
  if (b->dib) b->DibFromImage();
  return copied;
}

// Builds the whole packed copy first, then hands over at most `size` bytes and returns that
// number. Mono bitmaps come as one bit per pixel with rows padded to 16 bits, others as four bytes
// per pixel.
LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
  BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !bits || size <= 0) return 0;
  const QImage& img = BitmapImage(bitmap);
  std::vector<uint8_t> out;
  if (b->mono) {
    int stride = ((img.width() + 15) / 16) * 2;
    out.assign(static_cast<size_t>(stride) * img.height(), 0);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (img.pixel(x, y) & 0xFFFFFF) out[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  } else {
    out.resize(static_cast<size_t>(img.width()) * img.height() * 4);
    for (int y = 0; y < img.height(); ++y) std::memcpy(&out[y * img.width() * 4], img.constScanLine(y), img.width() * 4);
  }
  size_t n = std::min(out.size(), static_cast<size_t>(size));
  std::memcpy(bits, out.data(), n);
  return static_cast<LONG>(n);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
  BitmapObj* b = GdiGet<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !bits || b->mono) return 0;
  QImage& img = BitmapImage(bitmap);
  size_t total = std::min(static_cast<size_t>(size), static_cast<size_t>(img.width()) * img.height() * 4);
  // Stops before an incomplete last pixel: 10 bytes set two pixels.
  for (size_t i = 0; i + 3 < total; i += 4) {
    auto* p = static_cast<const uint8_t*>(bits) + i;
    // Rows follow each other without padding, so the position comes from the pixel number alone:
    // at width 10, byte 48 is pixel 12, column 2 of row 1.
    int px = static_cast<int>(i / 4);
    img.setPixel(px % img.width(), px / img.width(), qRgb(p[2], p[1], p[0]));
  }
  if (b->dib) b->DibFromImage();
  return static_cast<LONG>(total);
}

// ---- block transfers ----
BOOL BitBlt(HDC dstH, int x, int y, int w, int h, HDC srcH, int sx, int sy, DWORD rop) {
  // Equal sizes on both sides mean no scaling, and since their signs are equal too, a negative
  // width or height moves both rectangles without mirroring.
  return StretchBlt(dstH, x, y, w, h, srcH, sx, sy, w, h, rop);
}

// Copies the source area into a tile, mirrors and scales it, converts it between mono and colour,
// then lets Blit combine it. Because the tile is a copy, overlapping areas of one DC still read
// the original pixels.
BOOL StretchBlt(HDC dstH, int x, int y, int w, int h, HDC srcH, int sx, int sy, int sw, int sh, DWORD rop) {
  DcObj* dst = DcLookup(dstH);
  if (!dst) return FALSE;
  uint32_t code = (rop >> 16) & 0xFF;
  // A negative extent reaches left or up from the start point: x = 10, w = -4 covers columns 6 to
  // 9.
  QRect dstRect(std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h));
  if (dstRect.isEmpty()) return TRUE;
  // Decided before srcH is looked up, so operations that ignore the source work with a null source
  // DC.
  if (!UsesSource(code)) return Blit(dst, dstRect, nullptr, rop);
  DcObj* src = DcLookup(srcH);
  if (!src) return FALSE;
  QImage* simg = src->Target();
  if (!simg) return FALSE;
  QRect srcRect(sx + src->s.viewportOrg.x(), sy + src->s.viewportOrg.y(), std::abs(sw), std::abs(sh));
  if (sw < 0) srcRect.moveLeft(srcRect.left() - std::abs(sw));
  if (sh < 0) srcRect.moveTop(srcRect.top() - std::abs(sh));
  // Pixels outside the source read as black, as a bitmap's surroundings.
  QImage tile(srcRect.size(), QImage::Format_RGB32);
  tile.fill(Qt::black);
  {
    // Only the part that overlaps the source image is copied, at its offset within the tile. With
    // no overlap the rectangle is empty, the loop doesn't run and the tile stays black.
    QRect inside = srcRect & simg->rect();
    for (int yy = inside.top(); yy <= inside.bottom(); ++yy)
      std::memcpy(tile.scanLine(yy - srcRect.top()) + (inside.left() - srcRect.left()) * 4,
                  simg->constScanLine(yy) + inside.left() * 4, static_cast<size_t>(inside.width()) * 4);
  }
  // Mirrored only if the signs differ; two negative extents cancel out.
  bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
  if (mirrorX || mirrorY) tile = tile.mirrored(mirrorX, mirrorY);
  // Fast scaling repeats or drops pixels and never blends them. Blended colours would miss the
  // exact background match in ConvertSource and blur mono sources.
  if (tile.size() != dstRect.size()) tile = tile.scaled(dstRect.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
  BitmapObj* sb = GdiGet<BitmapObj>(src->s.bitmap, OBJ_BITMAP);
  bool srcMono = src->kind == DcObj::kMemory && sb && sb->mono;
  QImage converted = ConvertSource(tile, srcMono, src->s.bk, dst);
  return Blit(dst, dstRect, &converted, rop);
}

// Passes no tile, so the source counts as 0 in the operation; the brush colour and the destination
// decide the result.
BOOL PatBlt(HDC h, int x, int y, int w, int hh, DWORD rop) {
  DcObj* dc = DcLookup(h);
  if (!dc) return FALSE;
  QRect r(std::min(x, x + w), std::min(y, y + hh), std::abs(w), std::abs(hh));
  return Blit(dc, r, nullptr, rop);
}

// ---- icons ----
BOOL DrawIconEx(HDC h, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
  DcObj* dc = DcLookup(h);
  IconObj* ic = IconLookup(icon);
  if (!dc || !ic) return FALSE;
  DcPainter p(dc);
  if (!p.ok()) return TRUE;
  // A zero or negative size falls back to the icon image's own, separately for width and height.
  QSize size(cx > 0 ? cx : ic->image.width(), cy > 0 ? cy : ic->image.height());
  // The icon's alpha does the masking, so transparent parts leave the destination as it is.
  p->setCompositionMode(QPainter::CompositionMode_SourceOver);
  p->drawImage(QRect(QPoint(x, y), size), ic->image);
  return TRUE;
}

// Zero sizes make DrawIconEx use the image's own dimensions.
BOOL DrawIcon(HDC h, int x, int y, HICON icon) { return DrawIconEx(h, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
