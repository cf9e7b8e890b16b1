#pragma once
// A window region traced from a bitmap: every pixel that is not the key
// colour belongs to the shape. The outline is followed pixel by pixel,
// thinned where it runs straight; each contour is a polygon, the region
// their union.

#include <cstdint>
#include <vector>

#include "platform/ui/DC.h"

class CBitmapRgn : public CRgn {
 public:
  CBitmapRgn() = default;
  ~CBitmapRgn() override = default;  // the base deletes a region it still holds

  // Traces `bitmap` and attaches the region; FALSE when the bitmap cannot
  // be read or holds no pixel that is not the key colour.
  BOOL CreateFromBitmap(CBitmap* bitmap, CDC* dc, COLORREF key);
  BOOL CreateFromResource(LPCWSTR name, CDC* dc, COLORREF key);
  BOOL CreateFromResource(UINT id, CDC* dc, COLORREF key) {
    return CreateFromResource(MAKEINTRESOURCEW(id), dc, key);
  }

  // The outline points of the last tracing, all contours in the order
  // traced, each with x in the low and y in the high 16 bits.
  const std::vector<uint32_t>& Points() const { return m_points; }

 private:
  std::vector<uint32_t> m_points;
};
