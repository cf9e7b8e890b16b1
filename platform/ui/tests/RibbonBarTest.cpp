// The ribbon: clicks on buttons become the frame's commands, tabs switch
// categories, menus and the application button pop up and send what was
// chosen, commands nobody handles are greyed (pictures too) and ignored;
// a ribbon narrower than its buttons shrinks them and then scrolls, and
// every button stays reachable.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ui/RibbonBar.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/ImageList.h"
#include "testing/ui/StringPrinters.h"
#include "testing/ui/TestHelper.h"

namespace {

class Frame : public CFrameWnd {
 public:
  std::vector<UINT> commands;
  void OnRun() { commands.push_back(300); }
  void OnOther(UINT id) { commands.push_back(id); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Frame>(CFrameWnd::GetMessageMap())
                                      .Command(300, &Frame::OnRun)
                                      .CommandRange(301, 399, &Frame::OnOther)
                                      .CommandRange(ID_APP_ABOUT, ID_APP_EXIT, &Frame::OnOther);
    return &map;
  }
};

struct RibbonFixture : ::testing::Test {
  Frame frame;
  CMFCRibbonBar ribbon;
  CMFCRibbonApplicationButton app;
  CMFCRibbonCategory* home = nullptr;
  CMFCRibbonCategory* tools = nullptr;
  CMFCRibbonButton* options = nullptr;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 900, 500)));
    ASSERT_TRUE(ribbon.Create(&frame));
    ribbon.SetApplicationButton(&app, CSize(45, 45));
    CMFCRibbonCategory* main = ribbon.AddMainCategory(u"main", 0, 0, CSize(16, 16), CSize(48, 48));
    main->AddPanel(u"main")->Add(new CMFCRibbonButton(ID_APP_EXIT, u"Exit", 5, 5));
    home = ribbon.AddCategory(u"Home", 0, 0, CSize(16, 16), CSize(48, 48));
    CMFCRibbonPanel* panel = home->AddPanel(u"Sets");
    panel->Add(new CMFCRibbonButton(300, u"Run", 0, 0));
    panel->AddSeparator();
    panel->Add(new CMFCRibbonButton(301, u"Edit\ne", 1, 1));
    panel->Add(new CMFCRibbonButton(999, u"Nobody", 2, 2));
    tools = ribbon.AddCategory(u"Tools", 0, 0, CSize(16, 16), CSize(48, 48));
    tools->AddPanel(u"Tools")->Add(new CMFCRibbonButton(302, u"Copy", 0, 0));
    options = new CMFCRibbonButton(static_cast<UINT>(-1), u"Look");
    CMenu menu;
    menu.CreatePopupMenu();
    menu.AppendMenu(MF_STRING, 310, u"Blue");
    menu.AppendMenu(MF_STRING, 311, u"Black");
    options->SetMenu(menu.m_hMenu);
    ribbon.AddToTabs(options);
    ribbon.AddToTabs(new CMFCRibbonButton(ID_APP_ABOUT, u"\na"));
    frame.ShowWindow(SW_SHOW);
  }
  void TearDown() override { ui::SetPopupMenuHook(nullptr); }
  bool Press(UINT id) {
    CMFCRibbonBaseElement* e = ribbon.FindByID(id);
    return e && !e->GetRect().IsRectEmpty() && ui::test::ClickAt(ribbon, e->GetRect().CenterPoint());
  }
};

TEST_F(RibbonFixture, ClickingAButtonSendsItsCommandToTheFrame) {
  ASSERT_TRUE(Press(300));
  ASSERT_TRUE(Press(301));
  EXPECT_EQ(frame.commands, (std::vector<UINT>{300, 301}));
  EXPECT_EQ(ribbon.FindByID(301)->GetText(), CString(u"Edit")) << "the keytip is not part of the caption";
}

TEST_F(RibbonFixture, OnlyTheActiveCategorysButtonsCanBePressed) {
  EXPECT_FALSE(Press(302)) << "Tools is not shown";
  // Switch by clicking the Tools tab: its tab lies right of Home's.
  CMFCRibbonBaseElement* run = ribbon.FindByID(300);
  CRect editRect = ribbon.FindByID(301)->GetRect();
  bool switched = false;
  for (int x = 60; x < 400 && !switched; x += 5) {
    ui::test::ClickAt(ribbon, CPoint(x, CMFCRibbonBar::kTabRowHeight / 2));
    switched = ribbon.GetActiveCategory() == tools;
  }
  ASSERT_TRUE(switched);
  EXPECT_TRUE(run->GetRect().IsRectEmpty());
  // Where Edit stood, Tools' own button (spread over the row) may answer.
  ui::test::ClickAt(ribbon, editRect.CenterPoint());
  EXPECT_EQ(std::count(frame.commands.begin(), frame.commands.end(), 301u), 0) << "the hidden Edit button took no click";
  frame.commands.clear();
  ASSERT_TRUE(Press(302));
  EXPECT_EQ(frame.commands, (std::vector<UINT>{302}));
}

TEST_F(RibbonFixture, UnhandledCommandsAreGreyedAndIgnored) {
  frame.UpdateBarsState();
  EXPECT_TRUE(ribbon.FindByID(999)->IsDisabled());
  EXPECT_FALSE(ribbon.FindByID(300)->IsDisabled());
  ASSERT_TRUE(Press(999));
  EXPECT_TRUE(frame.commands.empty());
}

TEST_F(RibbonFixture, MenuButtonsAndTheApplicationButtonSendTheChosenCommand) {
  std::vector<int> shownItems;
  ui::SetPopupMenuHook([&](HMENU menu) -> UINT {
    shownItems.push_back(GetMenuItemCount(menu));
    return GetMenuItemID(menu, GetMenuItemCount(menu) - 1);
  });
  ASSERT_FALSE(options->GetRect().IsRectEmpty());
  ASSERT_TRUE(ui::test::ClickAt(ribbon, options->GetRect().CenterPoint()));
  ASSERT_TRUE(Press(ID_APP_ABOUT));
  ASSERT_TRUE(ui::test::ClickAt(ribbon, CPoint(20, 10)));  // the application button
  // The look menu's last item, About, then Exit from the application menu.
  EXPECT_EQ(frame.commands, (std::vector<UINT>{311, ID_APP_ABOUT, ID_APP_EXIT}));
  EXPECT_EQ(shownItems, (std::vector<int>{2, 1}));
}

// In a narrow window the tabs give way to the buttons at the row's end
// and stay apart, each one still a click away.
TEST_F(RibbonFixture, TabsShareANarrowRowAndStayClickable) {
  int menus = 0;
  ui::SetPopupMenuHook([&](HMENU) -> UINT { return ++menus, 0; });
  for (int width : {900, 300, 190}) {
    SCOPED_TRACE(width);
    frame.MoveWindow(0, 0, width, 500);
    ui::test::Flush();
    const int rowEnd = options->GetRect().left;
    int previousRight = 60;  // past the application button
    for (CMFCRibbonCategory* category : {home, tools}) {
      SCOPED_TRACE(::testing::PrintToString(category->GetName()));
      ASSERT_TRUE(ribbon.SetActiveCategory(category == home ? tools : home));
      // Find the tab by clicking along the row, as a person looks for it.
      int x = previousRight + 1;
      while (x < rowEnd && ribbon.GetActiveCategory() != category) {
        ui::test::ClickAt(ribbon, CPoint(x, CMFCRibbonBar::kTabRowHeight / 2));
        x += 2;
      }
      EXPECT_EQ(ribbon.GetActiveCategory(), category) << "a tab is clickable before the row's end buttons";
      previousRight = x;
    }
    EXPECT_LE(previousRight, rowEnd);
    // The buttons at the row's end take their own clicks, no tab lying under them.
    const int menusBefore = menus;
    frame.commands.clear();
    ASSERT_TRUE(ui::test::ClickAt(ribbon, options->GetRect().CenterPoint()));
    EXPECT_EQ(menus, menusBefore + 1) << "the look button's menu";
    ASSERT_TRUE(Press(ID_APP_ABOUT));
    EXPECT_EQ(frame.commands, (std::vector<UINT>{ID_APP_ABOUT}));
    CRect client;
    ribbon.GetClientRect(&client);
    EXPECT_LE(ribbon.FindByID(ID_APP_ABOUT)->GetRect().right, client.right);
  }
  EXPECT_EQ(menus, 3) << "no click fell on the application button";
}

TEST_F(RibbonFixture, FindByIdIgnoresSeparatorsAndMissingIds) {
  EXPECT_EQ(ribbon.FindByID(0), nullptr);
  EXPECT_EQ(ribbon.FindByID(12345), nullptr);
  EXPECT_EQ(ribbon.FindByID(ID_APP_EXIT)->GetID(), ID_APP_EXIT) << "main category";
  EXPECT_EQ(home->GetPanel(0)->GetCount(), 4);
  EXPECT_TRUE(home->GetPanel(0)->GetElement(1)->IsSeparator());
  EXPECT_EQ(home->GetPanel(0)->GetElement(4), nullptr);
}

// A category of two panels of buttons with long captions, as the main
// window's Tools tab has, each button with the same plain red picture.
class RibbonWidthTest : public ::testing::Test {
 protected:
  static constexpr COLORREF kRed = RGB(0xC6, 0x28, 0x28);
  Frame frame;
  CMFCRibbonBar ribbon;
  CMFCRibbonCategory* tools = nullptr;
  std::vector<UINT> ids;

  static HIMAGELIST RedPictures(int size) {
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 1, 1);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(size, size, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    dc.FillSolidRect(0, 0, size, size, kRed);
    dc.SelectObject(old);
    ImageList_AddMasked(list, bmp, RGB(0xFF, 0, 0xFF));
    return list;
  }
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1600, 400)));
    ASSERT_TRUE(ribbon.Create(&frame));
    tools = ribbon.AddCategory(u"Tools", RedPictures(16), RedPictures(48));
    ribbon.AddCategory(u"Help", 0u, 0u);
    const char16_t* first[] = {u"Tape devices...", u"Network administration...", u"Continuous protection...",
                               u"Agentless computers...", u"Local and remote storages..."};
    const char16_t* second[] = {u"Copy a folder...", u"Decode files...", u"Forget the scheduler password",
                                u"Storage information"};
    UINT id = 320;
    CMFCRibbonPanel* panel = tools->AddPanel(u"Tools");
    for (const char16_t* caption : first) {
      panel->Add(new CMFCRibbonButton(id, caption, 0, 0));
      ids.push_back(id++);
    }
    panel->AddSeparator();
    panel = tools->AddPanel(u"Files");
    for (const char16_t* caption : second) {
      panel->Add(new CMFCRibbonButton(id, caption, 0, 0));
      ids.push_back(id++);
    }
    // Two buttons alike but for the handler: 399 has one, 998 none.
    panel->AddSeparator();
    panel->Add(new CMFCRibbonButton(399, u"On", 0, 0));
    panel->Add(new CMFCRibbonButton(998, u"Off", 0, 0));
    frame.ShowWindow(SW_SHOW);
  }
  void SetWidth(int width) {
    frame.MoveWindow(0, 0, width, 400);
    ui::test::Flush();
  }
  CRect Client() const {
    CRect client;
    ribbon.GetClientRect(&client);
    return client;
  }
  // The panel area no arrow covers.
  CRect Shown() const {
    CRect shown = Client();
    if (!ribbon.GetScrollArrowRect(FALSE).IsRectEmpty()) shown.left = ribbon.GetScrollArrowRect(FALSE).right;
    if (!ribbon.GetScrollArrowRect(TRUE).IsRectEmpty()) shown.right = ribbon.GetScrollArrowRect(TRUE).left;
    return shown;
  }
  std::vector<CMFCRibbonBaseElement*> Buttons() const {
    std::vector<CMFCRibbonBaseElement*> buttons;
    for (int p = 0; p < tools->GetPanelCount(); ++p)
      for (int i = 0; i < tools->GetPanel(p)->GetCount(); ++i)
        if (!tools->GetPanel(p)->GetElement(i)->IsSeparator()) buttons.push_back(tools->GetPanel(p)->GetElement(i));
    return buttons;
  }
};

TEST_F(RibbonWidthTest, ButtonsShrinkThenScrollAndStayReachableAtAnyWidth) {
  enum Expect { kAllLarge, kShrunkNoArrows, kArrows };
  struct Row {
    int width;
    Expect expect;
  } rows[] = {
      {1600, kAllLarge}, {900, kShrunkNoArrows}, {600, kArrows}, {160, kArrows}, {60, kArrows},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    SetWidth(row.width);
    // From the start of the tab, as when it is opened.
    ribbon.SetActiveCategory(ribbon.GetCategory(1));
    ribbon.SetActiveCategory(tools);
    ASSERT_GT(Client().Width(), row.width - 40) << "the ribbon spans the frame";
    const std::vector<CMFCRibbonBaseElement*> buttons = Buttons();
    const bool arrows = !ribbon.GetScrollArrowRect(TRUE).IsRectEmpty();
    EXPECT_EQ(arrows, row.expect == kArrows);
    EXPECT_TRUE(ribbon.GetScrollArrowRect(FALSE).IsRectEmpty()) << "nothing is scrolled out at the start";
    int compact = 0, wrapped = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
      SCOPED_TRACE(::testing::PrintToString(buttons[i]->GetText()));
      const CRect r = buttons[i]->GetRect();
      compact += buttons[i]->IsCompact() ? 1 : 0;
      wrapped += buttons[i]->GetLine(1).IsEmpty() ? 0 : 1;
      EXPECT_EQ(buttons[i]->GetLine(0) + (buttons[i]->GetLine(1).IsEmpty() ? u"" : u" ") + buttons[i]->GetLine(1),
                buttons[i]->GetText())
          << "the two lines are the whole caption";
      if (!arrows) EXPECT_TRUE(r.left >= Client().left && r.right <= Client().right) << "inside the bar";
      for (size_t j = 0; j < i; ++j) {
        CRect both;
        const CRect before = buttons[j]->GetRect();
        EXPECT_FALSE(both.IntersectRect(&r, &before)) << "overlaps the button before";
      }
    }
    if (row.expect == kAllLarge) EXPECT_EQ(compact + wrapped, 0) << "a wide ribbon shows every button large";
    if (row.expect != kAllLarge) EXPECT_GT(compact + wrapped, 0);
    // Scrolling comes only once every button is small.
    if (arrows) EXPECT_EQ(compact, static_cast<int>(buttons.size()));
    // Every button is reached, forward and back again.
    frame.commands.clear();
    std::vector<UINT> order = ids, reached;
    order.insert(order.end(), ids.rbegin(), ids.rend());
    for (UINT id : order) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(ui::test::ClickRibbonButton(ribbon, id));
    }
    EXPECT_EQ(frame.commands, order);
  }
}

// A ribbon wider than its buttons at full size is filled by its panels,
// the room shared among the buttons: no empty half of the row beside them.
TEST_F(RibbonWidthTest, PanelsFillAWideRowAndTheirButtonsShareIt) {
  for (int width : {1600, 2400}) {
    SCOPED_TRACE(width);
    SetWidth(width);
    const CRect first = tools->GetPanel(0)->GetRect(), last = tools->GetPanel(1)->GetRect();
    EXPECT_EQ(first.left, Client().left + 4);
    EXPECT_EQ(last.right, Client().right - 4) << "the last panel ends at the row's end";
    EXPECT_EQ(last.left, first.right + 3) << "the panels stand side by side";
    const std::vector<CMFCRibbonBaseElement*> buttons = Buttons();
    for (CMFCRibbonBaseElement* button : buttons) EXPECT_FALSE(button->IsCompact());
    // The buttons spread over their panels: the last one ends near its
    // panel's end (what does not divide evenly is less than a pixel each).
    EXPECT_GE(ribbon.FindByID(998)->GetRect().right, last.right - 6 - static_cast<int>(buttons.size()));
    EXPECT_LE(ribbon.FindByID(998)->GetRect().right, last.right - 6);
    EXPECT_GE(ribbon.FindByID(324)->GetRect().right, first.right - 16) << "before the separator";
    // Each got the same share: the two short captions stay as wide as each other.
    EXPECT_EQ(ribbon.FindByID(399)->GetRect().Width(), ribbon.FindByID(998)->GetRect().Width());
    EXPECT_GT(ribbon.FindByID(399)->GetRect().Width(), 52 + (width - 1600) / 12);
  }
}

TEST_F(RibbonWidthTest, ScrollingStopsAtTheEndsAndRestartsOnAnotherTab) {
  SetWidth(200);
  ASSERT_FALSE(ribbon.GetScrollArrowRect(TRUE).IsRectEmpty());
  for (int i = 0; i < 40 && !ribbon.GetScrollArrowRect(TRUE).IsRectEmpty(); ++i) ribbon.Scroll(TRUE);
  EXPECT_TRUE(ribbon.GetScrollArrowRect(TRUE).IsRectEmpty()) << "the forward arrow goes at the end";
  ASSERT_FALSE(ribbon.GetScrollArrowRect(FALSE).IsRectEmpty());
  const CRect last = ribbon.FindByID(998)->GetRect();
  EXPECT_LE(last.right, Client().right) << "the last button shows whole at the end";
  ribbon.Scroll(TRUE);
  EXPECT_EQ(ribbon.FindByID(998)->GetRect(), last) << "no scrolling past the end";
  // A wider window keeps the scroll within what is left to scroll.
  SetWidth(260);
  EXPECT_LE(ribbon.FindByID(998)->GetRect().right, Client().right);
  // Another tab starts at its beginning, and so does this one again.
  ribbon.SetActiveCategory(ribbon.GetCategory(1));
  EXPECT_TRUE(ribbon.GetScrollArrowRect(FALSE).IsRectEmpty());
  ribbon.SetActiveCategory(tools);
  EXPECT_TRUE(ribbon.GetScrollArrowRect(FALSE).IsRectEmpty());
  EXPECT_EQ(ribbon.FindByID(320)->GetRect().left, Buttons()[0]->GetRect().left);
  EXPECT_GE(ribbon.FindByID(320)->GetRect().left, Client().left);
}

// A disabled button's picture is drawn grey, where the enabled one beside
// it, of the same picture and size, shows its colour; large or small alike.
TEST_F(RibbonWidthTest, DisabledButtonsDrawTheirPictureGrey) {
  for (int width : {1200, 600, 160}) {
    SCOPED_TRACE(width);
    SetWidth(width);
    frame.UpdateBarsState();
    CMFCRibbonBaseElement* on = ribbon.FindByID(399);
    CMFCRibbonBaseElement* off = ribbon.FindByID(998);
    ASSERT_FALSE(on->IsDisabled());
    ASSERT_TRUE(off->IsDisabled());
    // Both in view: at the narrowest, scrolled to the end.
    for (int i = 0; i < 40 && !ribbon.GetScrollArrowRect(TRUE).IsRectEmpty(); ++i) ribbon.Scroll(TRUE);
    const CRect a = on->GetRect(), b = off->GetRect();
    ASSERT_EQ(a.Size(), b.Size());
    ASSERT_TRUE(a.left >= Shown().left && b.right <= Shown().right);
    const ui::test::Image image = ui::test::Render(ribbon.GetSafeHwnd());
    int coloured = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int x = 0; x < a.Width(); ++x) {
        if (image.Pixel(a.left + x, a.top + y) != kRed) continue;
        ++coloured;
        const COLORREF grey = image.Pixel(b.left + x, b.top + y);
        const int r = GetRValue(grey), g = GetGValue(grey), bl = GetBValue(grey);
        ASSERT_LE(std::max({r, g, bl}) - std::min({r, g, bl}), 2) << x << "," << y;
        ASSERT_GT(r, GetRValue(kRed) * 11 / 32 + GetGValue(kRed) * 16 / 32 + GetBValue(kRed) * 5 / 32)
            << "lighter than the picture's own grey";
      }
    EXPECT_GE(coloured, width > 600 ? 40 * 40 : 14 * 14) << "the enabled picture shows in colour";
  }
}

// Filling a ribbon within one update lays it out once, at its end, as
// filling it step by step lays it out: the same rectangles, the same
// shrunk buttons, the same scroll arrows.
TEST(RibbonUpdateTest, AFillingInOneUpdateIsLaidOutAsOneStepByStep) {
  struct Filled {
    Frame frame;
    CMFCRibbonBar ribbon;
  };
  auto fill = [](CMFCRibbonBar& ribbon) {
    for (const char16_t* name : {u"Home", u"Tools"}) {
      CMFCRibbonCategory* category = ribbon.AddCategory(name, 0, 0, CSize(16, 16), CSize(48, 48));
      for (int p = 0; p < 3; ++p) {
        CMFCRibbonPanel* panel = category->AddPanel(u"Panel");
        for (int b = 0; b < 5; ++b) panel->Add(new CMFCRibbonButton(301 + p * 5 + b, u"Run the backup now", b, b));
      }
    }
    ribbon.AddToTabs(new CMFCRibbonButton(ID_APP_ABOUT, u"About"));
  };
  for (int width : {1400, 600, 300}) {
    SCOPED_TRACE(width);
    Filled steps, once;
    for (Filled* f : {&steps, &once}) {
      ASSERT_TRUE(f->frame.Create(nullptr, u"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, width, 400)));
      ASSERT_TRUE(f->ribbon.Create(&f->frame));
      f->frame.ShowWindow(SW_SHOW);
      ui::test::Flush();
    }
    fill(steps.ribbon);
    once.ribbon.BeginUpdate();
    fill(once.ribbon);
    EXPECT_TRUE(once.ribbon.FindByID(301)->GetRect().IsRectEmpty()) << "laid out before the update ended";
    once.ribbon.EndUpdate();
    for (int c = 0; c < 2; ++c) {
      ASSERT_TRUE(steps.ribbon.SetActiveCategory(steps.ribbon.GetCategory(c)));
      ASSERT_TRUE(once.ribbon.SetActiveCategory(once.ribbon.GetCategory(c)));
      for (UINT id = 301; id <= 315; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(steps.ribbon.FindByID(id)->GetRect(), once.ribbon.FindByID(id)->GetRect());
        EXPECT_EQ(steps.ribbon.FindByID(id)->IsCompact(), once.ribbon.FindByID(id)->IsCompact());
      }
      EXPECT_EQ(steps.ribbon.GetScrollArrowRect(TRUE), once.ribbon.GetScrollArrowRect(TRUE));
    }
    EXPECT_EQ(steps.ribbon.FindByID(ID_APP_ABOUT)->GetRect(), once.ribbon.FindByID(ID_APP_ABOUT)->GetRect());
  }
}

}  // namespace
