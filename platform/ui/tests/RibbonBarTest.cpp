// The ribbon: clicks on buttons become the frame's commands, tabs switch
// categories, menus and the application button pop up and send what was
// chosen, commands nobody handles are greyed and ignored.

#include <gtest/gtest.h>

#include "platform/ui/RibbonBar.h"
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
  ui::test::ClickAt(ribbon, editRect.CenterPoint());
  ASSERT_TRUE(Press(302));
  EXPECT_EQ(frame.commands, (std::vector<UINT>{302})) << "the hidden Edit button took no click";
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

TEST_F(RibbonFixture, FindByIdIgnoresSeparatorsAndMissingIds) {
  EXPECT_EQ(ribbon.FindByID(0), nullptr);
  EXPECT_EQ(ribbon.FindByID(12345), nullptr);
  EXPECT_EQ(ribbon.FindByID(ID_APP_EXIT)->GetID(), ID_APP_EXIT) << "main category";
  EXPECT_EQ(home->GetPanel(0)->GetCount(), 4);
  EXPECT_TRUE(home->GetPanel(0)->GetElement(1)->IsSeparator());
  EXPECT_EQ(home->GetPanel(0)->GetElement(4), nullptr);
}

}  // namespace
