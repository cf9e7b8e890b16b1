// Pictures: where their files are looked for, how the key colour is baked
// in, the formats beside BMP, broken files, and the image cache.

#include "gui/ImageInfo.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

// Builds CImageInfo items on one owner control, runs Measure and then Draw against a 40 x 20
// memory bitmap, and checks sizes, item rectangles and single pixels. The fixture writes pictures
// into a temporary folder and clears the global image cache before and after each test, so that
// the entry counts start from zero. Where a result depends on what lies under the picture, the
// bitmap is first painted white again.
constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kInk = RGB(0, 0, 160);

// 10 x 10 PNG files: opaque green (0, 200, 0), and fully transparent.
const uint8_t kGreenPng[] = {137, 80,  78,  71,  13,  10, 26,  10,  0,   0,   0,   13,  73,  72,  68,  82,  0,   0,
                             0,   10,  0,   0,   0,   10, 8,   6,   0,   0,   0,   141, 50,  207, 189, 0,   0,   0,
                             19,  73,  68,  65,  84,  120, 218, 99,  96,  56,  193, 240, 159, 40,  60,  170, 144, 190,
                             10,  1,   239, 15,  177, 189, 163, 109, 32,  86,  0,   0,   0,   0,   73,  69,  78,  68,
                             174, 66,  96,  130};
const uint8_t kClearPng[] = {137, 80, 78, 71,  13, 10, 26, 10, 0,   0,   0,  13, 73, 72, 68,  82, 0,   0,   0,
                             10,  0,  0,  0,   10, 8,  6,  0,  0,   0,   141, 50, 207, 189, 0,  0,  0,   14,  73,
                             68,  65, 84, 120, 218, 99, 96, 24, 5,   131, 19, 0,  0,  1,   154, 0,  1,   0,   234,
                             24,  222, 0, 0,   0,  0,  73, 69, 78, 68,  174, 66, 96, 130};

class ImageInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // The cache is global and outlives a test; entries left by an earlier one would spoil the
    // counts checked here.
    ClearImageCache();
    // A 12 x 8 picture: magenta on the left half, ink on the right.
    keyed = dir.Write("keyed.bmp", bmptest::Picture24(12, 8, [](int x, int) { return x < 6 ? kMagenta : kInk; }).Bytes());
    dc.CreateCompatibleDC(nullptr);
    // A new memory DC holds only a 1 x 1 monochrome bitmap, so a 32-bit one must be selected
    // before colours can be read back.
    bitmap.CreateBitmap(40, 20, 1, 32, nullptr);
    old = dc.SelectObject(&bitmap);
    Fill(RGB(255, 255, 255));
  }
  void TearDown() override {
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    dc.SelectObject(old);
    ClearImageCache();
  }
  void Fill(COLORREF color) {
    CRect all(0, 0, 40, 20);
    CBrush brush(color);
    dc.FillRect(&all, &brush);
  }
  // Taking the array by reference lets N be deduced. The data holds zero bytes, so its length
  // could not be found as that of a string.
  template <size_t N>
  std::u16string Png(const std::string& name, const uint8_t (&bytes)[N]) {
    return dir.Write(name, std::vector<uint8_t>(bytes, bytes + N));
  }
  bmptest::TempDir dir;
  std::u16string keyed;
  CFormatTextOutCtrl owner{RGB(255, 255, 255), 0};
  CDC dc;
  CBitmap bitmap;
  CBitmap* old = nullptr;
};

TEST_F(ImageInfoTest, TheKeyColourBecomesTheBackgroundOfItsPlace) {
  CImageInfo plain(&owner, keyed.c_str(), u"", FALSE, 0, RGB(255, 255, 255));
  plain.Measure(&dc, nullptr);
  EXPECT_EQ(plain.GetWidth(), 12);
  EXPECT_EQ(plain.GetHeight(), 8);
  EXPECT_EQ(plain.Draw(&dc, 2, 3), 8);
  // Drawn at (2, 3) with a size of 12 x 8, the item ends at 2 + 12 = 14 and 3 + 8 = 11.
  EXPECT_EQ(plain.GetItemRect(), CRect(2, 3, 14, 11));
  // Canvas pixel (3, 4) is picture pixel (1, 1), in the magenta half. With the colour flag FALSE
  // it stays magenta.
  EXPECT_EQ(dc.GetPixel(3, 4), kMagenta);

  // Wipes the magenta of the first drawing, which would otherwise still lie under the next one.
  Fill(RGB(255, 255, 255));
  CImageInfo white(&owner, keyed.c_str(), u"", TRUE, kMagenta, RGB(255, 255, 255));
  white.Measure(&dc, nullptr);
  white.Draw(&dc, 2, 3);
  EXPECT_EQ(dc.GetPixel(3, 4), RGB(255, 255, 255));
  // Canvas column 12 is picture column 10, in the ink half, which the key colour must not touch.
  EXPECT_EQ(dc.GetPixel(12, 4), kInk);

  // The canvas is not refilled here: (3, 4) is white by now, so green can only come from the
  // background baked into the picture. Skipped key pixels would leave it white.
  CImageInfo green(&owner, keyed.c_str(), u"", TRUE, kMagenta, RGB(0, 255, 0));
  green.Measure(&dc, nullptr);
  green.Draw(&dc, 2, 3);
  EXPECT_EQ(dc.GetPixel(3, 4), RGB(0, 255, 0));
  EXPECT_EQ(g_ImageCache.GetSize(), 3) << "one entry per key: colour flag, key and background count";
}

TEST_F(ImageInfoTest, OtherFormatsKeepTheirOwnTransparency) {
  std::u16string half = Png("green.png", kGreenPng);
  // The key equals the picture's own green and the background is red, so a key that was applied
  // would turn the checked pixel red.
  CImageInfo png(&owner, half.c_str(), u"", TRUE, RGB(0, 200, 0), RGB(255, 0, 0));
  png.Measure(&dc, nullptr);
  EXPECT_EQ(CSize(png.GetWidth(), png.GetHeight()), CSize(10, 10));
  EXPECT_EQ(png.Draw(&dc, 0, 0), 10);
  EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 200, 0)) << "the key colour is not applied to read pictures";

  Fill(RGB(255, 255, 255));
  std::u16string clear = Png("clear.png", kClearPng);
  // The background 0 is black: pixels filled with it would show black, not the white of the page.
  CImageInfo invisible(&owner, clear.c_str(), u"", FALSE, 0, 0);
  invisible.Measure(&dc, nullptr);
  invisible.Draw(&dc, 0, 0);
  EXPECT_EQ(dc.GetPixel(5, 5), RGB(255, 255, 255)) << "transparent pixels leave the page";
}

TEST_F(ImageInfoTest, PicturesFoundNowhereTakeNoRoom) {
  bmptest::Bmp broken = bmptest::Picture24(30, 30, [](int, int) { return kInk; });
  // 20 bytes are the 14-byte file header and the first 6 bytes of the info header, so the size of
  // the picture cannot be read.
  broken.truncateTo = 20;  // inside the headers
  const std::u16string rows[] = {u"/nonexistent/x.bmp", dir.Write("broken.bmp", broken.Bytes()),
                                 dir.Write("junk.png", std::vector<uint8_t>(100, 0x41)), dir.Path(),
                                 u"NO_SUCH_RESOURCE", dir.Write("empty.bmp", {})};
  for (const std::u16string& source : rows) {
    SCOPED_TRACE(htmltest::Narrow(source.c_str()));
    CImageInfo item(&owner, source.c_str(), u"", FALSE, 0, 0);
    item.Measure(&dc, nullptr);
    EXPECT_EQ(CSize(item.GetWidth(), item.GetHeight()), CSize(0, 0));
    // Draw is called although nothing was loaded: it has to cope with that and report a height of
    // 0.
    EXPECT_EQ(item.Draw(&dc, 0, 0), 0);
    EXPECT_TRUE(item.GetItemRect().IsRectEmpty());
  }
}

TEST_F(ImageInfoTest, NamesResolveToTheProgramFolderAndResources) {
  // Only the name with a leading slash stays as written. The bare name and the one with a drive
  // letter are both put under the program folder.
  EXPECT_EQ(CImageInfo::CLink::ResolvePath(u"/abs/p.bmp"), KString(u"/abs/p.bmp"));
  EXPECT_EQ(CImageInfo::CLink::ResolvePath(u"p.bmp"), GetProgramFolderFileName(u"p.bmp"));
  EXPECT_EQ(CImageInfo::CLink::ResolvePath(u"C:\\p.bmp"), GetProgramFolderFileName(u"C:\\p.bmp"));

  // A name that is no file is a bitmap resource.
  dir.Write("res.bmp", bmptest::Picture24(7, 5, [](int, int) { return kInk; }).Bytes());
  // The identifier in the script is the name the item asks for below, and the bitmap it refers to
  // lies in the same folder.
  std::string rc = "IDB_TEST_PICTURE BITMAP \"res.bmp\"\n";
  dir.Write("pics.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
  CImageInfo item(&owner, u"IDB_TEST_PICTURE", u"", FALSE, 0, 0);
  item.Measure(&dc, nullptr);
  EXPECT_EQ(CSize(item.GetWidth(), item.GetHeight()), CSize(7, 5));
}

TEST_F(ImageInfoTest, TheCacheHoldsOneEntryPerKeyUntilCleared) {
  CImageInfo a(&owner, keyed.c_str(), u"", FALSE, 0, 0);
  // Differs from the first item in the link text alone, so both must share one entry.
  CImageInfo b(&owner, keyed.c_str(), u"link", FALSE, 0, 0);
  a.Measure(&dc, nullptr);
  b.Measure(&dc, nullptr);
  EXPECT_EQ(g_ImageCache.GetSize(), 1) << "the link is no part of the key";
  ClearImageCache();
  EXPECT_EQ(g_ImageCache.GetSize(), 0);
  // Items look their entry up again: clearing under them is safe.
  EXPECT_EQ(a.Draw(&dc, 0, 0), 8);
  // Draw alone brought the entry back, without another Measure: the count goes from 0 to 1.
  EXPECT_EQ(g_ImageCache.GetSize(), 1);
}

}  // namespace
