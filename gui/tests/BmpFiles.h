#pragma once
// Small BMP files made by the tests: a writer for the fields a test wants
// to get right or wrong, and a private folder to put them in.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/WinGdi.h"
#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace bmptest {

struct Bmp {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t planes = 1;
  uint16_t bpp = 24;
  uint32_t compression = 0;
  uint32_t clrUsed = 0;
  uint32_t headerSize = 40;
  std::vector<uint32_t> headerTail;  // fields of a longer header after its first 40 bytes
  std::vector<uint32_t> table;       // colour table (or masks), as written after the header
  int32_t offBits = -1;         // -1: right after header and table
  std::vector<uint8_t> pixels;  // as stored, rows padded by the caller
  size_t truncateTo = SIZE_MAX;
  bool badMagic = false;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    uint32_t dataAt = 14 + headerSize + 4 * static_cast<uint32_t>(table.size());
    uint32_t off = offBits < 0 ? dataAt : static_cast<uint32_t>(offBits);
    out.push_back(badMagic ? 'M' : 'B'), out.push_back(badMagic ? 'B' : 'M');
    u32(0), u32(0), u32(off);
    u32(headerSize), u32(static_cast<uint32_t>(width)), u32(static_cast<uint32_t>(height));
    u16(planes), u16(bpp), u32(compression), u32(0), u32(2835), u32(2835), u32(clrUsed), u32(0);
    for (uint32_t t : headerTail) u32(t);
    while (out.size() < 14 + headerSize) out.push_back(0);
    for (uint32_t t : table) u32(t);
    while (out.size() < off) out.push_back(0xEE);
    out.insert(out.end(), pixels.begin(), pixels.end());
    if (out.size() > truncateTo) out.resize(truncateTo);
    return out;
  }
};

// A test folder that hands out paths as UTF-16, as the loaders take them.
class TempDir {
 public:
  std::u16string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    return Utf8ToUtf16(folder_.Write(name, bytes));
  }
  std::u16string Path() const { return folder_.Wide(); }

 private:
  ov::test::TempFolder folder_;
};

// A 24-bit bottom-up picture of `pixel(x, y)` colours (row 0 at the top).
template <class F>
Bmp Picture24(int w, int h, F pixel) {
  Bmp b;
  b.width = w, b.height = h;
  int stride = ((w * 24 + 31) / 32) * 4;
  b.pixels.assign(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = pixel(x, y);
      uint8_t* p = &b.pixels[static_cast<size_t>(h - 1 - y) * stride + 3 * x];
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return b;
}

}  // namespace bmptest
