// The splash window: its picture and size, the branded picture name, the
// status line, the timer that ends it, and a quit request met while it
// waits.
#include "gui/SplashWnd.h"

#include <gtest/gtest.h>

#include <chrono>

#include "BmpFiles.h"
#include "gui/GUIMessagePump.h"
#include "gui/OEMInfo.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"

// The window layer's quit request, which every message loop sees until the
// program's loop takes it.
namespace ui::detail {
void ClearQuit();
}  // namespace ui::detail

namespace {

std::vector<uint8_t> Picture(int width, int height) {
  bmptest::Bmp bmp;
  bmp.width = width;
  bmp.height = height;
  const int stride = (width * 3 + 3) / 4 * 4;
  bmp.pixels.assign(static_cast<size_t>(stride) * height, 0x40);
  return bmp.Bytes();
}

class SplashWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // As the program does before it shows the splash.
    InstallGUIMessagePump();
    m_program = GetCurrentModuleFileName();
    m_folder.Write("OVShell", "");
    ASSERT_TRUE(SetCurrentModuleFileName(m_folder.Path("OVShell")));
  }
  void TearDown() override {
    g_pOEMInfo = nullptr;
    SetCurrentModuleFileName(m_program);
    // No program loop takes a quit request a test left: the dialogs of later
    // tests would end at once.
    ui::detail::ClearQuit();
    SetGUIMessagePump(nullptr);
  }
  static CSize Size(CWnd& wnd) {
    CRect rect;
    wnd.GetWindowRect(&rect);
    return rect.Size();
  }
  KString m_program;
  ov::test::TempFolder m_folder;
};

TEST_F(SplashWndTest, PictureGivesTheSize) {
  struct Row {
    const char* name;
    const TCHAR* splash;  // the branded name, or null
    CSize size;
  } rows[] = {
      {"no picture", nullptr, CSize(0, 0)},
      {"splash.bmp", nullptr, CSize(120, 80)},
      {"branded name", _T("brand.bmp"), CSize(64, 32)},
  };
  COEMInfo oem;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::string(row.name) != "no picture") m_folder.Write("splash.bmp", Picture(120, 80));
    m_folder.Write("brand.bmp", Picture(64, 32));
    oem.SPLASH = row.splash ? row.splash : _T("");
    g_pOEMInfo = &oem;
    CSplashWnd splash;
    ASSERT_TRUE(splash.Create(nullptr, 0));
    EXPECT_EQ(Size(splash), row.size);
    splash.WaitMinimumTime();  // the minimum time is over at once
  }
}

// The wait sleeps in short steps and never past the minimum's end; it never
// ends before it either, however the last step falls.
TEST_F(SplashWndTest, TheWaitLastsAtLeastTheMinimum) {
  m_folder.Write("splash.bmp", Picture(20, 20));
  for (int minimum : {1, 49, 50, 51, 120}) {
    SCOPED_TRACE(minimum);
    const auto start = std::chrono::steady_clock::now();
    CSplashWnd splash;
    ASSERT_TRUE(splash.Create(nullptr, minimum));
    splash.WaitMinimumTime();
    // The tick count drops the fraction of its first millisecond.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(minimum - 1));
  }
}

// A splash counting the paints the window system asks of it.
class CCountingSplash : public CSplashWnd {
 public:
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<CCountingSplash>(CSplashWnd::GetMessageMap()).On(WM_PAINT, &CCountingSplash::OnCountedPaint);
    return &map;
  }
  int m_nPaints = 0;

 private:
  void OnCountedPaint() {
    ++m_nPaints;
    OnPaint();
  }
};

// The splash is drawn while the program waits out its minimum time, and a
// new status line while the program works: not left an empty rectangle on
// the screen until the main window comes.
TEST_F(SplashWndTest, TheSplashIsPaintedWhileItWaitsAndWhenItsStatusChanges) {
  m_folder.Write("splash.bmp", Picture(60, 40));
  CCountingSplash splash;
  ASSERT_TRUE(splash.Create(nullptr, 200));
  splash.WaitMinimumTime();
  EXPECT_GE(splash.m_nPaints, 1) << "never painted while it waited";
  const int before = splash.m_nPaints;
  splash.SetStatusText(_T("Loading the backup sets"));
  EXPECT_GT(splash.m_nPaints, before) << "the new status line was not painted";
}

TEST_F(SplashWndTest, StatusLineIsDrawnOverThePicture) {
  m_folder.Write("splash.bmp", Picture(200, 40));
  CSplashWnd splash;
  ASSERT_TRUE(splash.Create(nullptr, 0));
  const ui::test::Image before = ui::test::Render(splash);
  splash.SetStatusText(_T("Loading the backup sets"));
  EXPECT_EQ(splash.GetStatusText(), CString(_T("Loading the backup sets")));
  const ui::test::Image after = ui::test::Render(splash);
  ASSERT_EQ(after.width, 200);
  int changed = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 15; x < 150; ++x) changed += before.Pixel(x, y) != after.Pixel(x, y);
  EXPECT_GT(changed, 20);
  EXPECT_EQ(after.Pixel(190, 35), before.Pixel(190, 35));
}

TEST_F(SplashWndTest, AnyTimerEndsTheWindow) {
  m_folder.Write("splash.bmp", Picture(20, 20));
  CSplashWnd splash;
  ASSERT_TRUE(splash.Create(nullptr, 0));
  splash.SetTimer(1, 100000);
  ASSERT_TRUE(ui::test::FireTimer(splash, 1));
  EXPECT_EQ(splash.GetSafeHwnd(), nullptr);
}

TEST_F(SplashWndTest, AQuitRequestSurvivesThePump) {
  PostQuitMessage(3);
  PumpSplashMessages();
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
}

}  // namespace
