// The animation control: a clip written here as an uncompressed AVI is
// opened, shown frame by frame through the timer, and bad files are refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include "ControlParent.h"
#include "platform/ui/AnimateCtrl.h"
#include "testing/ui/TestHelper.h"

namespace {

void Put32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
std::string Chunk(const char* id, const std::string& data) {
  std::string s(id, 4);
  Put32(s, static_cast<uint32_t>(data.size()));
  s += data;
  if (data.size() & 1) s += '\0';
  return s;
}
std::string List(const char* type, const std::string& data) { return Chunk("LIST", std::string(type, 4) + data); }

// Frames of 4 x 2 pixels in 24 bits, each one solid colour; the low byte
// of a colour is the pixel's first byte, its blue.
std::string Clip(const std::vector<uint32_t>& colours) {
  std::string avih(56, '\0');
  uint32_t usPerFrame = 50000;
  std::memcpy(avih.data(), &usPerFrame, 4);
  BITMAPINFOHEADER bih{};
  bih.biSize = 40, bih.biWidth = 4, bih.biHeight = 2, bih.biPlanes = 1, bih.biBitCount = 24;
  std::string strh(56, '\0');
  std::memcpy(strh.data(), "vids", 4);
  std::string strl = List("strl", Chunk("strh", strh) + Chunk("strf", std::string(reinterpret_cast<char*>(&bih), 40)));
  std::string movi;
  for (uint32_t c : colours) {
    std::string pixels;
    for (int i = 0; i < 8; ++i) pixels.append(reinterpret_cast<const char*>(&c), 3);
    movi += Chunk("00db", pixels);
  }
  std::string body = "AVI " + List("hdrl", Chunk("avih", avih) + strl) + List("movi", movi);
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// `count` RLE8 frames of 4096 x 4096 pixels, each two bytes long (the code
// that ends a picture: all of it the first colour).
std::string BlankRleClip(int count) {
  BITMAPINFOHEADER bih{};
  bih.biSize = 40, bih.biWidth = 4096, bih.biHeight = 4096, bih.biPlanes = 1, bih.biBitCount = 8;
  bih.biCompression = BI_RLE8, bih.biClrUsed = 1;
  std::string strf(reinterpret_cast<char*>(&bih), 40);
  strf += std::string("\0\0\0\0", 4);
  std::string strl = List("strl", Chunk("strh", "vids" + std::string(52, '\0')) + Chunk("strf", strf));
  std::string movi;
  for (int i = 0; i < count; ++i) movi += Chunk("00dc", std::string("\0\1", 2));
  std::string body = "AVI " + List("hdrl", Chunk("avih", std::string(56, '\0')) + strl) + List("movi", movi);
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

// One frame of 40 x 4 pixels in 24 bits: its first four columns red, its
// last four blue, grey between.
std::string EdgedClip() {
  const int w = 40, h = 4;
  std::string avih(56, '\0');
  BITMAPINFOHEADER bih{};
  bih.biSize = 40, bih.biWidth = w, bih.biHeight = h, bih.biPlanes = 1, bih.biBitCount = 24;
  std::string strh(56, '\0');
  std::memcpy(strh.data(), "vids", 4);
  std::string strl = List("strl", Chunk("strh", strh) + Chunk("strf", std::string(reinterpret_cast<char*>(&bih), 40)));
  std::string pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const char red[3] = {0, 0, static_cast<char>(255)}, blue[3] = {static_cast<char>(255), 0, 0},
                 grey[3] = {static_cast<char>(128), static_cast<char>(128), static_cast<char>(128)};
      pixels.append(x < 4 ? red : x >= w - 4 ? blue : grey, 3);
    }
  std::string body = "AVI " + List("hdrl", Chunk("avih", avih) + strl) + List("movi", Chunk("00db", pixels));
  std::string file = "RIFF";
  Put32(file, static_cast<uint32_t>(body.size()));
  return file + body;
}

std::u16string Write(const std::string& name, const std::string& bytes) {
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::ofstream(path, std::ios::binary) << bytes;
  return std::u16string(path.begin(), path.end());
}

TEST(AnimateCtrlTest, ClipIsOpenedAndStepsThroughItsFrames) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CAnimateCtrl anim;
  ASSERT_TRUE(anim.Create(WS_VISIBLE, CRect(0, 0, 4, 2), &parent, 50));
  std::u16string path = Write("ov_anim_test.avi", Clip({0x0000FF, 0x00FF00, 0xFF0000}));
  ASSERT_TRUE(anim.Open(path.c_str()));
  EXPECT_EQ(ui::test::Render(anim).Pixel(1, 1), RGB(0, 0, 255)) << "first frame shown";
  ASSERT_TRUE(anim.Play(0, static_cast<UINT>(-1), 1));
  EXPECT_TRUE(anim.IsPlaying());
  EXPECT_EQ(parent.commands, std::vector<UINT>{ACN_START});
  // The clip's timer, driven by hand.
  ASSERT_TRUE(anim.Seek(1));
  EXPECT_EQ(ui::test::Render(anim).Pixel(1, 1), RGB(0, 255, 0));
  EXPECT_TRUE(anim.Stop());
  EXPECT_FALSE(anim.IsPlaying());
  parent.DestroyWindow();
}

// A clip made transparent shows its parent's face where the first frame's
// upper-left colour is, in every frame; other colours stay. Without the
// style the clip keeps its own background.
TEST(AnimateCtrlTest, ATransparentClipShowsItsParentsFaceForItsBackground) {
  const COLORREF grey = RGB(240, 240, 240), blue = RGB(0, 0, 255);
  std::u16string path = Write("ov_anim_transparent.avi", Clip({0xF0F0F0, 0x0000FF, 0xF0F0F0}));
  const struct {
    DWORD style;
    bool clear;
  } rows[] = {{0, false}, {ACS_TRANSPARENT, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.style);
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CAnimateCtrl anim;
    ASSERT_TRUE(anim.Create(WS_VISIBLE | row.style, CRect(10, 10, 14, 12), &parent, 50));
    ASSERT_TRUE(anim.Open(path.c_str()));
    for (UINT frame : {0u, 1u, 2u}) {
      SCOPED_TRACE(frame);
      ASSERT_TRUE(anim.Seek(frame));
      const ui::test::Image picture = ui::test::Render(parent);
      const COLORREF face = picture.Pixel(50, 50);
      ASSERT_NE(face, grey) << "the parent's face differs from the clip's background";
      const COLORREF shown = picture.Pixel(11, 11);
      if (frame == 1) EXPECT_EQ(shown, blue);
      else EXPECT_EQ(shown, row.clear ? face : grey);
    }
    parent.DestroyWindow();
  }
}

TEST(AnimateCtrlTest, BrokenClipsAreRefused) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CAnimateCtrl anim;
  ASSERT_TRUE(anim.Create(WS_VISIBLE, CRect(0, 0, 4, 2), &parent, 50));
  std::string good = Clip({0x0000FF});
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {{"empty", ""},
                     {"truncated", good.substr(0, good.size() - 10)},
                     {"not riff", "JUNKJUNKJUNKJUNK"},
                     // A file of a few hundred bytes whose frames hold more pixels than a clip may.
                     {"frames beyond the memory bound", BlankRleClip(3)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::u16string path = Write("ov_anim_bad.avi", r.bytes);
    EXPECT_FALSE(anim.Open(path.c_str()));
    EXPECT_FALSE(anim.Play(0, 0, 1));
  }
  EXPECT_FALSE(anim.Open(u"/nonexistent/clip.avi"));
  parent.DestroyWindow();
}

// A clip wider than its control is shown whole, smaller: both its edges
// are in sight, whether centred or not.
TEST(AnimateCtrlTest, AClipWiderThanItsControlIsShownWhole) {
  std::u16string path = Write("ov_anim_edged.avi", EdgedClip());
  for (DWORD style : {0ul, static_cast<unsigned long>(ACS_CENTER)}) {
    SCOPED_TRACE(style);
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CAnimateCtrl anim;
    ASSERT_TRUE(anim.Create(WS_VISIBLE | style, CRect(0, 0, 20, 10), &parent, 50));
    ASSERT_TRUE(anim.Open(path.c_str()));
    const ui::test::Image picture = ui::test::Render(anim);
    int red = 0, blue = 0;
    for (COLORREF c : picture.pixels) {
      red += GetRValue(c) > 180 && GetGValue(c) < 90 && GetBValue(c) < 90;
      blue += GetBValue(c) > 180 && GetRValue(c) < 90 && GetGValue(c) < 90;
    }
    EXPECT_GT(red, 0) << "the left edge is cut";
    EXPECT_GT(blue, 0) << "the right edge is cut";
    parent.DestroyWindow();
  }
}

}  // namespace
