// Clips in markup: the control the layout makes for them, where the clip
// comes from, and how drawing moves the control.

#include "gui/AnimationInfo.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"

namespace {

// Gives each test its own resource folder and a live 300 x 200 renderer inside a host window. The
// order in SetUp matters: the files are written before the folder is loaded, and the host exists
// before the renderer is created as its child.
class AnimationInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.Make());
    dir.Write("clip.bmp", bmptest::Picture24(16, 16, [](int, int) { return RGB(0, 0, 255); }).Bytes());
    // A RIFF header whose size field reads 0x7FFFFFFF in a file of 14 bytes, so the name resolves
    // to data that cannot be opened as a clip.
    dir.Write("junk.avi", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'A', 'V', 'I', ' ', 1, 2});
    std::string rc = "IDA_TEST_CLIP AVI \"clip.bmp\"\nIDA_JUNK AVI \"junk.avi\"\n";
    dir.Write("clips.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
    ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
    ASSERT_TRUE(renderer.Create(CRect(0, 0, 300, 200), &host, 9, WS_VISIBLE));
  }
  // The child window goes first, while its parent still exists.
  void TearDown() override {
    renderer.DestroyWindow();
    host.DestroyWindow();
  }
  // Finds the first clip in the first column of the first layer, or null. The pointer belongs to
  // the layout, so fetch it again after each SetHTMLText.
  CAnimationInfo* Clip() {
    auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
    for (INT_PTR i = 0; i < items.GetSize(); ++i)
      if (auto* clip = dynamic_cast<CAnimationInfo*>(items[i])) return clip;
    return nullptr;
  }
  bmptest::TempDir dir;
  htmltest::Host host;
  CFormatTextOutCtrl renderer{RGB(255, 255, 255), 0};
};

TEST_F(AnimationInfoTest, AResourceClipPlaysWhereTheItemStands) {
  renderer.SetHTMLText(u"<IMG TYPE=AVI SRC=IDA_TEST_CLIP NAME=busy WIDTH=100 HEIGHT=50 BGCOLOR=#00FF00>");
  CAnimationInfo* clip = Clip();
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->GetControl().GetSafeHwnd());
  EXPECT_EQ(renderer.GetControlByName(u"busy"), &clip->GetControl());
  EXPECT_EQ(renderer.GetControlByName(u"BUSY"), nullptr) << "names are case-sensitive";
  EXPECT_EQ(renderer.GetControlObjectCount(), 1);
  EXPECT_EQ(clip->GetOpenedPath(), GetProgramFolderFileName(u"IDA_TEST_CLIP"));
  // The height comes from the tag's HEIGHT, not from the 16-pixel picture.
  EXPECT_EQ(renderer.GetContentHeight(), 50);
  CRect r;
  clip->GetControl().GetWindowRect(&r);
  // GetWindowRect answers in screen coordinates, so they are mapped to the renderer's client area
  // before comparing.
  renderer.ScreenToClient(&r);
  EXPECT_EQ(r, CRect(0, 0, 100, 50));

  // Drawing again elsewhere moves the one control.
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  clip->Draw(&dc, 30, 40);
  clip->GetControl().GetWindowRect(&r);
  renderer.ScreenToClient(&r);
  // The size stays 100 x 50 and only the corner moves: 30 + 100 = 130 and 40 + 50 = 90.
  EXPECT_EQ(r, CRect(30, 40, 130, 90));

  // The control asks for its background colour; the renderer answers with
  // the tag's BGCOLOR.
  HBRUSH brush = reinterpret_cast<HBRUSH>(
      renderer.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                           reinterpret_cast<LPARAM>(clip->GetControl().GetSafeHwnd())));
  LOGBRUSH lb{};
  ASSERT_TRUE(GetObjectW(brush, sizeof(lb), &lb));
  EXPECT_EQ(lb.lbColor, RGB(0, 255, 0));
  // The handler also sets the background colour on the DC it was passed, besides returning the
  // brush.
  EXPECT_EQ(dc.GetBkColor(), RGB(0, 255, 0));
}

TEST_F(AnimationInfoTest, AClipFoundNowhereIsTriedAgainLater) {
  renderer.SetHTMLText(u"<IMG TYPE=AVI SRC=IDA_JUNK WIDTH=40 HEIGHT=30>");
  ASSERT_TRUE(Clip());
  EXPECT_TRUE(Clip()->GetOpenedPath().IsEmpty()) << "a broken clip is no clip";
  renderer.SetHTMLText(u"<IMG TYPE=AVI SRC=IDA_MISSING WIDTH=40 HEIGHT=30>");
  CAnimationInfo* clip = Clip();
  ASSERT_TRUE(clip);
  ASSERT_TRUE(clip->GetControl().GetSafeHwnd());
  EXPECT_TRUE(clip->GetOpenedPath().IsEmpty());
  CDC dc;
  dc.CreateCompatibleDC(nullptr);
  CRect available(0, 0, 100, 100);
  // Measuring again must leave the path empty, as nothing of that name has turned up.
  clip->Measure(&dc, &available);
  EXPECT_TRUE(clip->GetOpenedPath().IsEmpty());
  // The tag's height is reserved even though no clip was opened.
  EXPECT_EQ(renderer.GetContentHeight(), 30);
}

}  // namespace
