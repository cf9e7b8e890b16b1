// The main frame's ribbon: its buttons are the main frame's commands with
// the language's captions, and the branding decides on the console and the
// remote support button.
#include <gtest/gtest.h>

#include "shell/ApplicationRibbonBar.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/GdiObject.h"
#include "resources/shell.h"
#include "testing/ui/TestHelper.h"

namespace {

class ApplicationRibbonBarTest : public ov::test::ShellTestHome {
 protected:
  void Create(const CApplicationRibbonBar::Options& options) {
    ASSERT_TRUE(m_Frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 400)));
    ASSERT_TRUE(m_Ribbon.CreateRibbon(&m_Frame, options));
    m_Frame.ShowWindow(SW_SHOW);
  }
  CFrameWnd m_Frame;
  CApplicationRibbonBar m_Ribbon;
};

TEST_F(ApplicationRibbonBarTest, ButtonsCarryTheirCommandsAndTexts) {
  CApplicationRibbonBar::Options options;
  options.strProgramName = u"Ovindo";
  Create(options);
  CMFCRibbonBar& bar = m_Ribbon.GetRibbonBar();
  struct Row {
    UINT command;
    const char16_t* caption;  // null: the button is not there
  } rows[] = {
      {ID_SETTINGS, u"Settings..."},
      {ID_NEW_SET, u"New backup set..."},
      {ID_CLONE_SET, u"Clone..."},
      {ID_RUN_REGULAR, u"Run backup"},
      {ID_COPY_FOLDER, u"Copy a folder..."},
      {ID_NETWORK_ADMIN, u"Network administration..."},
      {ID_ONLINE_MANUAL, u"Manual online"},
      {ID_REMOTE_SUPPORT, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    CMFCRibbonBaseElement* button = bar.FindByID(row.command);
    if (!row.caption) {
      EXPECT_EQ(nullptr, button);
      continue;
    }
    ASSERT_NE(nullptr, button);
    CString text = button->GetText();
    text.Replace(u"&", u"");
    EXPECT_EQ(CString(row.caption), text);
  }
}

// Every image number a button uses (0 to 39) has its picture in both strips.
TEST_F(ApplicationRibbonBarTest, BothStripsHoldAPicturePerImageNumber) {
  for (const auto& [id, size] : {std::pair{IDB_RIBBON_SMALL, 16}, std::pair{IDB_RIBBON_LARGE, 48}}) {
    SCOPED_TRACE(size);
    CBitmap strip;
    ASSERT_TRUE(strip.LoadBitmap(static_cast<UINT>(id)));
    BITMAP bm{};
    ASSERT_TRUE(strip.GetBitmap(&bm));
    EXPECT_EQ(bm.bmHeight, size);
    EXPECT_EQ(bm.bmWidth, size * 40);
  }
}

TEST_F(ApplicationRibbonBarTest, BrandingChoosesConsoleAndRemoteSupport) {
  CApplicationRibbonBar::Options options;
  options.bNetworkAdmin = FALSE;
  options.bRemoteSupport = TRUE;
  Create(options);
  EXPECT_EQ(nullptr, m_Ribbon.GetRibbonBar().FindByID(ID_NETWORK_ADMIN));
  EXPECT_NE(nullptr, m_Ribbon.GetRibbonBar().FindByID(ID_REMOTE_SUPPORT));
}

}  // namespace
