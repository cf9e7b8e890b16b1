#include "gui/BitmapRgn.h"

#include <array>

namespace {

// The eight neighbours in the order the boundary follower tries them
// (x grows to the right, y downward), starting down-left.
constexpr std::array<POINT, 8> kRing = {{{-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}}};

uint32_t Pack(int x, int y) { return static_cast<uint32_t>(x & 0xFFFF) | static_cast<uint32_t>(y & 0xFFFF) << 16; }
int XOf(uint32_t p) { return static_cast<int>(p & 0xFFFF); }
int YOf(uint32_t p) { return static_cast<int>(p >> 16); }

// One tracing run over a 24-bit top-down copy of the picture.
class Tracer {
 public:
  Tracer(std::vector<uint8_t>& pixels, int w, int h, COLORREF key)
      : px_(pixels), w_(w), h_(h), stride_(((w * 24 + 31) / 32) * 4), key_(key) {}

  // `starts` gets the index in `points` where each contour begins.
  void Run(std::vector<uint32_t>& points, std::vector<size_t>& starts) {
    points.clear();
    starts.clear();
    int row = 0;
    int sx = 0, sy = 0;
    while (FindStart(row, sx, sy)) {
      row = sy + 1;
      const uint32_t start = Pack(sx, sy);
      starts.push_back(points.size());
      points.push_back(start);
      int cx = sx, cy = sy;
      for (;;) {
        int first = 0;
        if (points.size() >= 2) {
          // Resume the turn just after the point we came from.
          uint32_t prev = points[points.size() - 2];
          for (int i = 0; i < 8; ++i)
            if (XOf(prev) == cx + kRing[i].x && YOf(prev) == cy + kRing[i].y) {
              first = (i + 1) % 8;
              break;
            }
        }
        bool found = false;
        int nx = 0, ny = 0;
        for (int k = 0; k < 8 && !found; ++k) {
          const POINT& d = kRing[(first + k) % 8];
          nx = cx + d.x, ny = cy + d.y;
          if (nx < 0 || nx >= w_ || ny < 0 || ny >= h_) continue;
          found = !Transparent(nx, ny);
        }
        if (!found || Pack(nx, ny) == start) break;
        points.push_back(Pack(nx, ny));
        // A traced pixel is transparent from now on, for the start search
        // and the rest of this contour.
        Paint(nx, ny);
        if (ny > row) row = ny + 1;
        cx = nx, cy = ny;
      }
    }
  }

 private:
  bool FindStart(int row, int& x, int& y) const {
    for (y = row; y < h_; ++y)
      for (x = 0; x < w_; ++x)
        if (!Transparent(x, y)) return true;
    return false;
  }
  uint8_t* At(int x, int y) const { return px_.data() + static_cast<size_t>(y) * stride_ + 3 * static_cast<size_t>(x); }
  bool Transparent(int x, int y) const {
    const uint8_t* p = At(x, y);
    return p[0] == GetBValue(key_) && p[1] == GetGValue(key_) && p[2] == GetRValue(key_);
  }
  void Paint(int x, int y) {
    uint8_t* p = At(x, y);
    p[0] = GetBValue(key_), p[1] = GetGValue(key_), p[2] = GetRValue(key_);
  }

  std::vector<uint8_t>& px_;
  int w_, h_;
  size_t stride_;
  COLORREF key_;
};

// Drops points in the middle of straight runs of one contour (points
// `begin` to `end`): vertical, horizontal, and diagonals along which x
// grows. The contour's first two and last point stay.
std::vector<POINT> Thin(const std::vector<uint32_t>& all, size_t begin, size_t end) {
  std::vector<POINT> kept;
  const uint32_t* pts = all.data() + begin;
  const size_t n = end - begin;
  for (size_t k = 0; k < n; ++k) {
    if (k >= 2 && n >= 2 && k <= n - 2) {
      int x0 = XOf(pts[k - 1]), y0 = YOf(pts[k - 1]);
      int x1 = XOf(pts[k]), y1 = YOf(pts[k]);
      int x2 = XOf(pts[k + 1]), y2 = YOf(pts[k + 1]);
      bool sameX = x0 == x1 && x1 == x2;
      bool sameY = y0 == y1 && y1 == y2;
      bool diagonal = x1 - x0 == 1 && x2 - x1 == 1 &&
                      ((y1 - y0 == 1 && y2 - y1 == 1) || (y1 - y0 == -1 && y2 - y1 == -1));
      if (sameX || sameY || diagonal) continue;
    }
    kept.push_back(POINT{XOf(pts[k]), YOf(pts[k])});
  }
  return kept;
}

}  // namespace

BOOL CBitmapRgn::CreateFromBitmap(CBitmap* bitmap, CDC* dc, COLORREF key) {
  BITMAP bm{};
  if (!bitmap || !bitmap->m_hObject || !bitmap->GetBitmap(&bm)) return FALSE;
  const int w = bm.bmWidth, h = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  // Points keep each coordinate in 16 bits.
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return FALSE;
  const size_t stride = ((static_cast<size_t>(w) * 24 + 31) / 32) * 4;
  std::vector<uint8_t> pixels(stride * static_cast<size_t>(h), 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(pixels.size());
  if (GetDIBits(dc ? dc->m_hDC : nullptr, *bitmap, 0, static_cast<UINT>(h), pixels.data(), &info, DIB_RGB_COLORS) == 0)
    return FALSE;
  std::vector<size_t> starts;
  Tracer(pixels, w, h, key).Run(m_points, starts);
  if (m_points.empty()) return FALSE;
  // Each contour is a polygon of its own, the region their union: one
  // polygon through all of them would join each contour's end to the next
  // one's start, and the thin band along that join would show key-colour
  // pixels between the picture's separate parts.
  HRGN region = ::CreateRectRgn(0, 0, 0, 0);
  if (!region) return FALSE;
  for (size_t c = 0; c < starts.size(); ++c) {
    const std::vector<POINT> polygon = Thin(m_points, starts[c], c + 1 < starts.size() ? starts[c + 1] : m_points.size());
    HRGN part = ::CreatePolygonRgn(polygon.data(), static_cast<int>(polygon.size()), WINDING);
    if (!part || ::CombineRgn(region, region, part, RGN_OR) == ERROR_REGION) {
      if (part) ::DeleteObject(part);
      ::DeleteObject(region);
      return FALSE;
    }
    ::DeleteObject(part);
  }
  DeleteObject();
  return Attach(region);
}

BOOL CBitmapRgn::CreateFromResource(LPCWSTR name, CDC* dc, COLORREF key) {
  CBitmap picture;
  if (!picture.LoadBitmap(name)) return FALSE;
  return CreateFromBitmap(&picture, dc, key);
}
