// The BMP reader: headers, colour tables, masks and the declared pixel
// offset are honoured; short, malformed and oversized files are refused
// without writing past the bitmap made.

#include <gtest/gtest.h>

#include "BmpFiles.h"
#include "gui/BMPLoader.h"
#include "platform/ui/DC.h"
#include "platform/ui/WinApi.h"

namespace {

using bmptest::Bmp;

// Reads one pixel, with y counted from the top. The old bitmap is selected back before the DC is
// deleted, so that the caller can then delete the bitmap.
COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// 2 x 2, 24 bits: red, green on the top row; blue, white below.
Bmp Small24() {
  // Indexed by row first, hence colours[y][x] below.
  const COLORREF colours[2][2] = {{RGB(255, 0, 0), RGB(0, 255, 0)}, {RGB(0, 0, 255), RGB(255, 255, 255)}};
  return bmptest::Picture24(2, 2, [&](int x, int y) { return colours[y][x]; });
}

// 2 x 1, 8 bits, full 256-entry table: entry 1 red, entry 200 blue.
Bmp Palette8(uint32_t clrUsed) {
  // Pass 0 or at least 2 for clrUsed, since entry 1 is always written. A header count of 0 stands
  // for the full 256 entries at 8 bits.
  Bmp b;
  b.width = 2, b.height = 1, b.bpp = 8, b.clrUsed = clrUsed;
  b.table.assign(clrUsed ? clrUsed : 256, 0);
  b.table[1] = 0xFF0000;
  if (b.table.size() > 200) b.table[200] = 0x0000FF;
  // Two index bytes and two bytes of padding, because rows are stored in multiples of four bytes.
  // With a short table the second pixel falls back to index 0 and stays inside the table.
  b.pixels = {1, static_cast<uint8_t>(b.table.size() > 200 ? 200 : 0), 0, 0};
  return b;
}

// 1 x 1, 32 bits with masks after the header.
Bmp Bitfields32() {
  Bmp b;
  b.width = 1, b.height = 1, b.bpp = 32, b.compression = BI_BITFIELDS;
  b.table = {0x00FF0000, 0x0000FF00, 0x000000FF};
  // Little-endian, so the pixel is 0x00102030. The masks above pick red 0x10, green 0x20 and blue
  // 0x30 from it.
  b.pixels = {0x30, 0x20, 0x10, 0x00};
  return b;
}

// Load writes the described file to disk and reads it back through LoadBMPFile, so the tests go
// through the real file path. A bitmap it returns is the caller's to delete.
class BMPLoaderTest : public testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
  HBITMAP Load(const Bmp& b, void** bits = nullptr) { return LoadBMPFile(dir.Write("t.bmp", b.Bytes()).c_str(), bits); }
  bmptest::TempDir dir;
};

TEST_F(BMPLoaderTest, ReadsPicturesAsTheirHeadersDeclare) {
  struct Row {
    const char* name;
    Bmp bmp;
    int x, y;
    COLORREF expect;
  };
  Bmp gap = Small24();
  gap.offBits = 200;  // pixels after a gap the header declares
  // The bytes stay as they were for the bottom-up picture, blue and white first. Read top-down,
  // that row becomes the top one, so red moves to (0, 1).
  Bmp topDown = Small24();
  topDown.height = -2;  // rows stored top row first: the stored first row is the top
  Bmp padded = Small24();
  padded.pixels.resize(padded.pixels.size() + 5000, 0xAB);  // bytes after the pixel array
  Bmp v5 = Bitfields32();
  // The masks start at offset 14 + 40 = 54 either way. Here they move from the table after the
  // header into the header's tail, so they must not be written twice.
  v5.headerSize = 124;  // masks inside a longer header, at the same place
  v5.headerTail = v5.table;
  v5.table.clear();
  const Row rows[] = {
      {"24-bit 2x2 of 70 bytes", Small24(), 0, 0, RGB(255, 0, 0)},
      {"24-bit bottom-right", Small24(), 1, 1, RGB(255, 255, 255)},
      {"gap before pixels", gap, 1, 0, RGB(0, 255, 0)},
      {"top-down", topDown, 0, 1, RGB(255, 0, 0)},
      {"trailing bytes", padded, 0, 1, RGB(0, 0, 255)},
      {"8-bit full table at 1078", Palette8(0), 0, 0, RGB(255, 0, 0)},
      {"8-bit entry 200", Palette8(0), 1, 0, RGB(0, 0, 255)},
      {"8-bit short table", Palette8(2), 0, 0, RGB(255, 0, 0)},
      {"32-bit bitfields at 66", Bitfields32(), 0, 0, RGB(0x10, 0x20, 0x30)},
      {"32-bit bitfields, long header", v5, 0, 0, RGB(0x10, 0x20, 0x30)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    void* bits = nullptr;
    HBITMAP h = Load(r.bmp, &bits);
    ASSERT_TRUE(h);
    EXPECT_TRUE(bits);
    EXPECT_EQ(PixelOf(h, r.x, r.y), r.expect);
    DeleteObject(h);
  }
  // 14 + 40 bytes of headers, then two rows of 6 bytes, each padded to 8.
  EXPECT_EQ(Small24().Bytes().size(), 70u);
  // 14 + 40 + 256 * 4 = 1078 bytes come before the single padded row.
  EXPECT_EQ(Palette8(0).Bytes().size(), 1078u + 4);
  // 14 + 40 bytes of headers and three 4-byte masks make 66, then one 4-byte pixel.
  EXPECT_EQ(Bitfields32().Bytes().size(), 66u + 4);
}

TEST_F(BMPLoaderTest, RefusesShortAndMalformedFiles) {
  struct Row {
    const char* name;
    Bmp bmp;
  };
  // Starts from a fresh valid picture each time, so what a row changes is the only reason for its
  // refusal.
  auto with = [](auto change) {
    Bmp b = Small24();
    change(b);
    return b;
  };
  // The numbers sit around the real layout. 69 is one byte short of the 70 needed, offset 20 lies
  // within the 54 header bytes, and offset 100 lies within a table that ends at 1078. At 60000 x
  // 60000 the pixels would take 10.8 billion bytes, more than 32 bits can count, and INT32_MIN has
  // no positive counterpart to use as a height.
  const Row rows[] = {
      {"not BM", with([](Bmp& b) { b.badMagic = true; })},
      {"file header only", with([](Bmp& b) { b.truncateTo = 14; })},
      {"header cut short", with([](Bmp& b) { b.truncateTo = 40; })},
      {"pixels cut short", with([](Bmp& b) { b.truncateTo = 69; })},
      {"pixel offset past the end", with([](Bmp& b) { b.offBits = 5000, b.truncateTo = 70; })},
      {"pixel offset inside the header", with([](Bmp& b) { b.offBits = 20; })},
      {"pixel offset inside the colour table", [] { Bmp b = Palette8(0); b.offBits = 100; return b; }()},
      {"colour table past the end", [] { Bmp b = Palette8(0); b.truncateTo = 600; return b; }()},
      {"core header", with([](Bmp& b) { b.headerSize = 12; })},
      {"header longer than the file", with([](Bmp& b) { b.headerSize = 100000, b.truncateTo = 200; })},
      {"zero width", with([](Bmp& b) { b.width = 0; })},
      {"negative width", with([](Bmp& b) { b.width = -2; })},
      {"zero height", with([](Bmp& b) { b.height = 0; })},
      {"two planes", with([](Bmp& b) { b.planes = 2; })},
      {"7 bits per pixel", with([](Bmp& b) { b.bpp = 7; })},
      {"run-length compressed", with([](Bmp& b) { b.compression = BI_RLE8; })},
      {"bitfields at 24 bits", with([](Bmp& b) { b.compression = BI_BITFIELDS; })},
      {"more colours than 8 bits hold", [] { Bmp b = Palette8(0); b.clrUsed = 300; return b; }()},
      {"huge picture in a small file", with([](Bmp& b) { b.width = 60000, b.height = 60000; })},
      {"lowest height", with([](Bmp& b) { b.height = INT32_MIN; })},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Starts as a non-null marker, so the check below proves that a refusal clears the pointer and
    // does not merely leave it untouched.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(Load(r.bmp, &bits), nullptr);
    EXPECT_EQ(bits, nullptr);
  }
}

TEST_F(BMPLoaderTest, MissingOrEmptyFilesAreRefused) {
  EXPECT_EQ(LoadBMPFile((dir.Path() + u"/none.bmp").c_str()), nullptr);
  EXPECT_EQ(LoadBMPFile(dir.Write("empty.bmp", {}).c_str()), nullptr);
  EXPECT_EQ(LoadBMPFile(dir.Path().c_str()), nullptr) << "a folder";
  EXPECT_EQ(LoadBMPFile(nullptr), nullptr);
}

}  // namespace
