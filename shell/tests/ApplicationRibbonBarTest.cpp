// The main frame's ribbon: its buttons are the main frame's commands with
// the language's captions, the branding decides on the console and the
// remote support button, and every tab's buttons are reachable at the main
// window's usual widths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/ApplicationRibbonBar.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/Resources.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/RibbonImagesReadAhead.h"
#include "resources/shell.h"
#include "testing/ui/StringPrinters.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "platform/win32/CodePage.h"

namespace {

// A frame that notes the commands it is sent.
class CommandFrame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
};

class ApplicationRibbonBarTest : public ov::test::ShellTestHome {
 protected:
  void Create(const CApplicationRibbonBar::Options& options, int width = 1000) {
    ASSERT_TRUE(m_Frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, width, 400)));
    ASSERT_TRUE(m_Ribbon.CreateRibbon(&m_Frame, options));
    m_Frame.ShowWindow(SW_SHOW);
  }
  CommandFrame m_Frame;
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

// A ribbon made while strips read ahead are installed shows what one that
// reads its files itself shows: the same pictures on its buttons and tabs,
// and, where a strip's file cannot be decoded, the same buttons without
// those pictures.
TEST_F(ApplicationRibbonBarTest, StripsReadAheadShowWhatStripsReadDirectlyShow) {
  const std::u16string program = ui::ResourceFolder();
  std::u16string smallFile = ui::FindResourceFile(u"BITMAP", MAKEINTRESOURCEW(IDB_RIBBON_SMALL));
  ASSERT_FALSE(smallFile.empty());
  struct Row {
    const char* name;
    bool largeBroken;  // the large strip's file is no picture
    bool cutAhead;     // the strips are cut before the ribbon is made
  } rows[] = {{"the program's strips", false, false},
              {"the program's strips cut ahead", false, true},
              // Last: these rows leave resource folders of their own.
              {"a large strip that cannot be decoded", true, false},
              {"an undecodable large strip cut ahead", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ov::test::TempFolder folder;
    if (row.largeBroken) {
      // Scripts of their own read first, so that their strips stand; the
      // program's give the rest (their two strips are then refused).
      std::filesystem::copy_file(Utf16ToUtf8(smallFile), folder.Native("small.bmp"));
      folder.Write("broken.bmp", "BM this is no picture");
      folder.Write("strips.h", "#define IDB_RIBBON_SMALL 1\n#define IDB_RIBBON_LARGE 294\n");
      folder.Write("strips.rc",
                   "#include \"strips.h\"\nIDB_RIBBON_SMALL BITMAP \"small.bmp\"\n"
                   "IDB_RIBBON_LARGE BITMAP \"broken.bmp\"\n");
      ASSERT_TRUE(ui::LoadResourceFolder(folder.Wide()));
      ui::AddResourceFolder(program);
    }
    struct Ribbon {
      CommandFrame frame;
      CApplicationRibbonBar ribbon;
    };
    CApplicationRibbonBar::Options options;
    auto make = [&](Ribbon& r) {
      ASSERT_TRUE(r.frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 400)));
      ASSERT_TRUE(r.ribbon.CreateRibbon(&r.frame, options));
      r.frame.ShowWindow(SW_SHOW);
    };
    auto direct = std::make_unique<Ribbon>();
    ASSERT_NO_FATAL_FAILURE(make(*direct));
    auto ahead = std::make_unique<Ribbon>();
    CMFCRibbonImagesReadAhead readAhead;
    CApplicationRibbonBar::ReadImagesAhead(readAhead);
    if (row.cutAhead) {
      CApplicationRibbonBar::CutImagesAhead(readAhead);
      // Cut is not handed out.
      EXPECT_EQ(readAhead.GetTakenCount(), 0);
    }
    CMFCRibbonImagesReadAhead::Install(&readAhead);
    make(*ahead);
    CMFCRibbonImagesReadAhead::Install(nullptr);
    if (HasFatalFailure()) return;
    // Every category's two strips and the panels' pictures came from it.
    EXPECT_EQ(readAhead.GetTakenCount(), 2 * (direct->ribbon.GetRibbonBar().GetCategoryCount() + 1) + 1);
    ui::test::Flush();

    CMFCRibbonBar& one = direct->ribbon.GetRibbonBar();
    CMFCRibbonBar& other = ahead->ribbon.GetRibbonBar();
    ASSERT_EQ(one.GetCategoryCount(), other.GetCategoryCount());
    for (int c = 0; c < one.GetCategoryCount(); ++c) {
      for (BOOL large : {FALSE, TRUE}) {
        const int count = ImageList_GetImageCount(one.GetCategory(c)->GetImages(large));
        EXPECT_EQ(count, large && row.largeBroken ? 0 : 40) << c << " " << large;
        EXPECT_EQ(count, ImageList_GetImageCount(other.GetCategory(c)->GetImages(large))) << c << " " << large;
      }
    }
    // A few buttons of three tabs, and the tab row (its About button shows
    // a picture of the panels' list), pixel by pixel.
    const struct {
      int category;
      UINT command;
    } buttons[] = {{0, ID_SETTINGS}, {0, ID_BACKUP_CALENDAR}, {1, ID_NEW_SET}, {1, ID_RESTORE}, {3, ID_APP_ABOUT}};
    for (const auto& button : buttons) {
      SCOPED_TRACE(button.command);
      ASSERT_TRUE(one.SetActiveCategory(one.GetCategory(button.category)));
      ASSERT_TRUE(other.SetActiveCategory(other.GetCategory(button.category)));
      ui::test::Flush();
      const CRect rect = one.FindByID(button.command)->GetRect();
      ASSERT_EQ(rect, other.FindByID(button.command)->GetRect());
      ASSERT_FALSE(rect.IsRectEmpty());
      const ui::test::Image shown = ui::test::Render(one.GetSafeHwnd());
      const ui::test::Image shownAhead = ui::test::Render(other.GetSafeHwnd());
      ASSERT_EQ(shown.width, shownAhead.width);
      for (const CRect& area : {rect, CRect(0, 0, shown.width, CMFCRibbonBar::kTabRowHeight)}) {
        int differing = 0;
        for (int y = area.top; y < area.bottom; ++y)
          for (int x = area.left; x < area.right; ++x) differing += shown.Pixel(x, y) != shownAhead.Pixel(x, y);
        EXPECT_EQ(differing, 0) << area.top;
      }
    }
    ahead.reset();
    direct.reset();
    ui::test::Flush();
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

// The Tools tab once ran past the ribbon's right end at the main window's
// usual width, its last button half shown and nothing to scroll with.
TEST_F(ApplicationRibbonBarTest, EveryTabsButtonsAreReachableAtTheMainWindowsWidths) {
  CApplicationRibbonBar::Options options;
  options.bRemoteSupport = TRUE;
  Create(options, 1100);
  CMFCRibbonBar& bar = m_Ribbon.GetRibbonBar();
  struct Row {
    int width;
    bool allInside;  // every button shows whole, with no arrows
  } rows[] = {{1100, true}, {800, false}, {480, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    m_Frame.MoveWindow(0, 0, row.width, 400);
    ui::test::Flush();
    for (int c = 0; c < bar.GetCategoryCount(); ++c) {
      CMFCRibbonCategory* category = bar.GetCategory(c);
      SCOPED_TRACE(::testing::PrintToString(category->GetName()));
      ASSERT_TRUE(bar.SetActiveCategory(category));
      ui::test::Flush();
      CRect client;
      bar.GetClientRect(&client);
      std::vector<UINT> ids;
      for (int p = 0; p < category->GetPanelCount(); ++p)
        for (int i = 0; i < category->GetPanel(p)->GetCount(); ++i) {
          CMFCRibbonBaseElement* button = category->GetPanel(p)->GetElement(i);
          if (button->IsSeparator()) continue;
          ids.push_back(button->GetID());
          if (row.allInside) {
            EXPECT_TRUE(button->GetRect().left >= client.left && button->GetRect().right <= client.right)
                << ::testing::PrintToString(button->GetText());
          }
        }
      if (row.allInside) {
        EXPECT_TRUE(bar.GetScrollArrowRect(TRUE).IsRectEmpty());
      }
      m_Frame.commands.clear();
      for (UINT id : ids) EXPECT_TRUE(ui::test::ClickRibbonButton(bar, id)) << id;
      EXPECT_EQ(m_Frame.commands, ids);
    }
  }
}

}  // namespace

namespace {

// The application button shows the program's icon on its own face: where
// the icon is transparent (its corners, outside the round logo) the face
// shows, never a black square around the logo.
TEST_F(ApplicationRibbonBarTest, TheApplicationButtonShowsTheIconOnItsOwnFace) {
  CApplicationRibbonBar::Options options;
  Create(options);
  CMFCRibbonBar& bar = m_Ribbon.GetRibbonBar();
  ASSERT_NE(bar.GetApplicationButton(), nullptr);
  const CRect button = bar.GetApplicationButton()->GetRect();
  ASSERT_FALSE(button.IsRectEmpty());
  ui::test::Flush();
  const ui::test::Image image = ui::test::Render(bar.m_hWnd);
  const COLORREF face = CMFCVisualManager::GetInstance()->GetColor(LookColor::AppButton);
  // The icon is drawn in the button's middle, at most 24 pixels square; a
  // few pixels in from its corners (clear of the button's outline) lies
  // what the round logo leaves free.
  const int side = std::min(24, static_cast<int>(button.Height()) - 4);
  const CPoint corner(button.CenterPoint().x - side / 2 + 2, button.CenterPoint().y - side / 2 + 2);
  const int across = side - 5;
  for (const CPoint& at : {corner, CPoint(corner.x + across, corner.y), CPoint(corner.x, corner.y + across),
                           CPoint(corner.x + across, corner.y + across)}) {
    SCOPED_TRACE(::testing::Message() << at.x << "," << at.y);
    EXPECT_EQ(image.Pixel(at.x, at.y), face);
  }
}

}  // namespace
