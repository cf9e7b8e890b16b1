// Property sheets with tabs and wizards: page activation, the wizard
// rules for skipping and jumping, buttons, Apply, Cancel and Help.

#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/Core.h"
#include "platform/ui/PropertySheet.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// A page that records what the sheet asked and answers as told.
class Page : public CPropertyPage {
 public:
  explicit Page(UINT id) : CPropertyPage(id) {}
  std::vector<std::string>* log = nullptr;
  BOOL agreeActive = TRUE;
  BOOL agreeLeave = TRUE;
  LRESULT next = 0, back = 0;
  BOOL finish = TRUE;
  BOOL cancel = TRUE;
  DWORD buttons = PSWIZB_BACK | PSWIZB_NEXT;
  int applied = 0, reset = 0, help = 0;
  CString name;

  void Log(const std::string& what) {
    if (log) log->push_back(what + std::to_string(m_nIDTemplate - IDD_LAYER_PAGE1 + 1));
  }
  // A field of its own that the page gives the focus as it is shown, in
  // place of its first.
  bool chooseFocus = false;
  HWND chosen = nullptr;
  BOOL OnSetActive() override {
    Log("set");
    if (chooseFocus) {
      if (!chosen)
        chosen = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 60, 30, 120, 20, m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(0x500)), nullptr, nullptr);
      ::SetFocus(chosen);
    }
    if (agreeActive && GetSheet()->IsWizard()) GetSheet()->SetWizardButtons(buttons);
    return agreeActive;
  }
  BOOL OnKillActive() override {
    Log("kill");
    return agreeLeave && CPropertyPage::OnKillActive();
  }
  LRESULT OnWizardNext() override { return Log("next"), next; }
  LRESULT OnWizardBack() override { return Log("back"), back; }
  BOOL OnWizardFinish() override { return Log("finish"), finish; }
  BOOL OnQueryCancel() override { return cancel; }
  BOOL OnApply() override {
    ++applied;
    return CPropertyPage::OnApply();
  }
  void OnReset() override { ++reset; }
  void OnHelp() { ++help; }
  void DoDataExchange(CDataExchange* dx) override {
    if (m_nIDTemplate == IDD_LAYER_PAGE1) DDX_Text(dx, IDC_PAGE_EDIT, name);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Page>(CPropertyPage::GetMessageMap()).Command(IDHELP, &Page::OnHelp);
    return &map;
  }
};

class PropertySheetTest : public testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    for (Page* p : {&p1, &p2, &p3}) p->log = &log;
  }
  void AddAll() {
    sheet.AddPage(&p1);
    sheet.AddPage(&p2);
    sheet.AddPage(&p3);
  }
  bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(sheet, id)); }
  bool Visible(int id) { return IsWindowVisible(GetDlgItem(sheet, id)); }
  std::vector<std::string> log;
  Page p1{IDD_LAYER_PAGE1}, p2{IDD_LAYER_PAGE2}, p3{IDD_LAYER_PAGE3};
  CPropertySheet sheet{u"Wizard"};
};

TEST_F(PropertySheetTest, WizardWalksForwardAndBack) {
  AddAll();
  sheet.SetWizardMode();
  p3.buttons = PSWIZB_BACK | PSWIZB_FINISH;
  ASSERT_TRUE(sheet.Create());
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  EXPECT_EQ(log, std::vector<std::string>{"set1"}) << "pages are made as they are first shown";
  EXPECT_EQ(p2.m_hWnd, nullptr);
  EXPECT_TRUE(Visible(ID_WIZNEXT));
  EXPECT_FALSE(Visible(ID_WIZFINISH));

  log.clear();
  EXPECT_TRUE(sheet.PressButton(PSBTN_NEXT));
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"next1", "kill1", "set2"}));
  EXPECT_FALSE(p1.IsWindowVisible());
  EXPECT_TRUE(p2.IsWindowVisible());

  sheet.PressButton(PSBTN_NEXT);
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  EXPECT_TRUE(Visible(ID_WIZFINISH)) << "the last page asked for Finish";
  EXPECT_FALSE(Visible(ID_WIZNEXT));
  sheet.PressButton(PSBTN_BACK);
  EXPECT_EQ(sheet.GetActiveIndex(), 1);
  sheet.DestroyWindow();
}

// A wizard with a title keeps it; one without is titled by its current
// page (never left blank for the window manager to name it after the
// program); a tabbed sheet is titled by itself alone.
TEST_F(PropertySheetTest, AWizardWithoutATitleIsTitledByItsPage) {
  const struct {
    const char* what;
    const char16_t* caption;
    bool wizard;
    std::u16string first, second;
  } rows[] = {
      {"an untitled wizard", u"", true, u"General", u"Options"},
      {"a titled wizard", u"New set", true, u"New set", u"New set"},
      {"an untitled tabbed sheet", u"", false, u"", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Page a{IDD_LAYER_PAGE1}, b{IDD_LAYER_PAGE2};
    CPropertySheet own(row.caption);
    own.AddPage(&a);
    own.AddPage(&b);
    if (row.wizard) own.SetWizardMode();
    ASSERT_TRUE(own.Create());
    CString title;
    own.GetWindowText(title);
    EXPECT_EQ(title, CString(row.first.c_str()));
    own.SetActivePage(1);
    own.GetWindowText(title);
    EXPECT_EQ(title, CString(row.second.c_str()));
    own.DestroyWindow();
  }
}

TEST_F(PropertySheetTest, PageThatRefusesActivationIsSkippedInTheDirectionOfTravel) {
  AddAll();
  sheet.SetWizardMode();
  p2.agreeActive = FALSE;
  ASSERT_TRUE(sheet.Create());
  sheet.PressButton(PSBTN_NEXT);
  EXPECT_EQ(sheet.GetActiveIndex(), 2);
  sheet.PressButton(PSBTN_BACK);
  EXPECT_EQ(sheet.GetActiveIndex(), 0) << "skipped backwards too";
  sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, WizardNextAndBackChooseStayOrATemplate) {
  AddAll();
  sheet.SetWizardMode();
  ASSERT_TRUE(sheet.Create());
  struct Row {
    const char* name;
    LRESULT answer;
    int expected;
  };
  const Row rows[] = {{"stay", -1, 0}, {"jump to the third template", IDD_LAYER_PAGE3, 2}, {"unknown template stays", 4711, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    sheet.SetActivePage(0);
    p1.next = r.answer;
    sheet.PressButton(PSBTN_NEXT);
    EXPECT_EQ(sheet.GetActiveIndex(), r.expected);
  }
  p3.back = IDD_LAYER_PAGE1;
  sheet.SetActivePage(2);
  sheet.PressButton(PSBTN_BACK);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  sheet.DestroyWindow();
}

TEST_F(PropertySheetTest, PageThatFailsItsChecksKeepsTheFocus) {
  AddAll();
  sheet.SetWizardMode();
  ASSERT_TRUE(sheet.Create());
  p1.agreeLeave = FALSE;
  sheet.PressButton(PSBTN_NEXT);
  EXPECT_EQ(sheet.GetActiveIndex(), 0);
  sheet.DestroyWindow();
}

// A page is made hidden, which moves the focus its dialog gave its first
// field elsewhere: each page shown gives it back, so typing lands there.
TEST_F(PropertySheetTest, TheShownPageHasTheFocusInItsFirstField) {
  AddAll();
  sheet.SetWizardMode();
  ASSERT_TRUE(sheet.Create());
  sheet.ShowWindow(SW_SHOW);
  EXPECT_EQ(ui::test::FocusIn(sheet), GetDlgItem(p1, IDC_PAGE_EDIT));
  sheet.PressButton(PSBTN_NEXT);
  EXPECT_EQ(ui::test::FocusIn(sheet), GetDlgItem(p2, IDC_PAGE_CHECK));
  sheet.PressButton(PSBTN_BACK);
  EXPECT_EQ(ui::test::FocusIn(sheet), GetDlgItem(p1, IDC_PAGE_EDIT));
  sheet.DestroyWindow();

  // Modal over a window of the program, which is disabled meanwhile.
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, AfxRegisterWndClass(0), u"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(0, 0, 400, 300),
                             nullptr, 0));
  CPropertySheet modal(u"Wizard", &owner);
  Page first{IDD_LAYER_PAGE1}, second{IDD_LAYER_PAGE2};
  modal.AddPage(&first);
  modal.AddPage(&second);
  modal.SetWizardMode();
  ui::SetModalHook([&](HWND h) {
    EXPECT_EQ(ui::test::FocusIn(h), GetDlgItem(first, IDC_PAGE_EDIT));
    modal.PressButton(PSBTN_CANCEL);
  });
  modal.DoModal();
  owner.DestroyWindow();
}

// A page may give the focus to a field of its choice as it is shown: the
// sheet leaves it there, also when the sheet is not the active window yet
// (a modal wizard is shown only after its first page), so that the window
// opens with the keyboard in that field.
TEST_F(PropertySheetTest, AFieldThePageFocusesKeepsTheFocus) {
  Page first{IDD_LAYER_PAGE1}, second{IDD_LAYER_PAGE2};
  first.chooseFocus = true;
  CPropertySheet modal(u"Wizard");
  modal.AddPage(&first);
  modal.AddPage(&second);
  modal.SetWizardMode();
  HWND focus = nullptr;
  ui::SetModalHook([&](HWND h) {
    focus = ui::test::FocusIn(h);
    modal.PressButton(PSBTN_CANCEL);
  });
  modal.DoModal();
  ASSERT_NE(first.chosen, nullptr);
  EXPECT_EQ(focus, first.chosen);
}

// Keys typed in a page's field press the sheet's buttons, as a person
// expects of Return and Escape in a wizard.
TEST_F(PropertySheetTest, ReturnAndEscapeInAPagePressTheSheetsButtons) {
  AddAll();
  sheet.SetWizardMode();
  ui::SetModalHook([&](HWND h) {
    SetFocus(GetDlgItem(p1, IDC_PAGE_EDIT));
    ui::test::PressKey(h, VK_RETURN);
    EXPECT_EQ(sheet.GetActiveIndex(), 1) << "Return is Next";
    SetFocus(GetDlgItem(p2, IDC_PAGE_CHECK));
    ui::test::PressKey(h, VK_ESCAPE);
    if (p1.reset == 0) {
      ADD_FAILURE() << "Escape is Cancel";
      sheet.PressButton(PSBTN_CANCEL);
    }
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(log, (std::vector<std::string>{"set1", "next1", "kill1", "set2"}));
}

// A page's modal dialog disables the wizard: keys that still reach the
// wizard's window (the window manager gave it the focus back) press none of
// its buttons, so Finish cannot run twice and Cancel cannot close the
// wizard under a question whose answer it still waits for.
TEST_F(PropertySheetTest, KeysReachingAWizardBehindItsPagesDialogPressNothing) {
  AddAll();
  sheet.SetWizardMode();
  bool asked = false;
  ui::SetModalHook([&](HWND h) {
    CDialog question(IDD_LAYER_SAMPLE, &p1);
    ui::SetModalHook([&](HWND dialog) {
      asked = true;
      for (UINT key : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        ui::test::PressKey(h, key);
        EXPECT_TRUE(IsWindowVisible(h)) << "the wizard stays open";
        EXPECT_TRUE(IsWindowVisible(dialog)) << "the question stays open";
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
      }
      ui::test::Click(dialog, IDCANCEL);
    });
    question.DoModal();
    SetFocus(GetDlgItem(p1, IDC_PAGE_EDIT));
    ui::test::PressKey(h, VK_RETURN);
    EXPECT_EQ(sheet.GetActiveIndex(), 1) << "with the question answered, Return is Next again";
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(asked);
  EXPECT_EQ(log, (std::vector<std::string>{"set1", "next1", "kill1", "set2"}));
}

TEST_F(PropertySheetTest, WizardButtonsFollowSetWizardButtons) {
  AddAll();
  sheet.SetWizardMode();
  p1.buttons = PSWIZB_NEXT;
  ASSERT_TRUE(sheet.Create());
  EXPECT_FALSE(Enabled(ID_WIZBACK));
  EXPECT_TRUE(Enabled(ID_WIZNEXT));
  EXPECT_FALSE(sheet.PressButton(PSBTN_BACK)) << "a disabled button does nothing";
  sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_DISABLEDFINISH);
  EXPECT_TRUE(Visible(ID_WIZFINISH));
  EXPECT_FALSE(Enabled(ID_WIZFINISH));
  sheet.DestroyWindow();
}

// A wizard whose pages all skip themselves (the set-up's language page
// when one language is installed) ends as finished, never shown empty; one
// page that stays is shown.
TEST_F(PropertySheetTest, AWizardWhosePagesAllSkipThemselvesEndsWithoutShowing) {
  for (const bool oneStays : {false, true}) {
    SCOPED_TRACE(oneStays ? "the last page stays" : "every page skips");
    CPropertySheet wizard{u"Wizard"};
    for (Page* p : {&p1, &p2, &p3}) {
      p->agreeActive = FALSE;
      wizard.AddPage(p);
    }
    p3.agreeActive = oneStays;
    wizard.SetWizardMode();
    int shown = 0;
    ui::SetModalHook([&](HWND window) {
      ++shown;
      EXPECT_EQ(wizard.GetActiveIndex(), 2);
      ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(wizard.DoModal(), oneStays ? IDCANCEL : ID_WIZFINISH);
    if (!oneStays) ui::SetModalHook(nullptr);
    EXPECT_EQ(shown, oneStays ? 1 : 0);
    EXPECT_EQ(wizard.m_hWnd, nullptr);
  }
}

TEST_F(PropertySheetTest, ModalWizardEndsWithFinishUnlessThePageRefuses) {
  AddAll();
  sheet.SetWizardMode();
  p1.finish = FALSE;
  ui::SetModalHook([&](HWND) {
    sheet.SetWizardButtons(PSWIZB_FINISH);
    sheet.PressButton(PSBTN_FINISH);
    EXPECT_TRUE(sheet.IsWindowVisible()) << "the page refused to finish";
    p1.finish = TRUE;
    sheet.PressButton(PSBTN_FINISH);
  });
  EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
  EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(PropertySheetTest, CancelAsksThePageAndResetsEveryPage) {
  AddAll();
  sheet.SetWizardMode();
  p1.cancel = FALSE;
  ui::SetModalHook([&](HWND) {
    sheet.PressButton(PSBTN_NEXT);
    sheet.PressButton(PSBTN_BACK);
    sheet.PressButton(PSBTN_CANCEL);
    EXPECT_TRUE(sheet.IsWindowVisible());
    p1.cancel = TRUE;
    sheet.PressButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(p1.reset, 1);
  EXPECT_EQ(p2.reset, 1);
  EXPECT_EQ(p3.reset, 0) << "never made";
}

TEST_F(PropertySheetTest, TabbedSheetAppliesModifiedPagesAndExchangesData) {
  AddAll();
  p1.name = u"Daily";
  ui::SetModalHook([&](HWND h) {
    EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 3);
    CString text;
    p1.GetDlgItemText(IDC_PAGE_EDIT, text);
    EXPECT_EQ(text, u"Daily") << "the page's data were shown";
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, ID_APPLY_NOW)));
    ui::test::TypeText(p1, IDC_PAGE_EDIT, u"Weekly");
    p1.SetModified();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, ID_APPLY_NOW)));
    sheet.PressButton(PSBTN_APPLYNOW);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, ID_APPLY_NOW)));
    EXPECT_EQ(p1.applied, 1);
    EXPECT_EQ(p1.name, u"Weekly");
    sheet.SetActivePage(1);
    EXPECT_TRUE(p2.IsWindowVisible());
    EXPECT_EQ(sheet.GetTabControl()->GetCurSel(), 1);
    sheet.PressButton(PSBTN_OK);
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_EQ(p1.applied, 2);
  EXPECT_EQ(p2.applied, 1);
  EXPECT_EQ(p3.applied, 0) << "a page never shown is not applied";
}

TEST_F(PropertySheetTest, HelpButtonReachesTheActivePage) {
  AddAll();
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  ASSERT_TRUE(sheet.Create());
  ASSERT_NE(GetDlgItem(sheet, IDHELP), nullptr);
  EXPECT_TRUE(sheet.PressButton(PSBTN_HELP));
  EXPECT_EQ(p1.help, 1);
  sheet.DestroyWindow();

  CPropertySheet plain(u"No help");
  Page only(IDD_LAYER_PAGE1);
  plain.AddPage(&only);
  ASSERT_TRUE(plain.Create());
  EXPECT_EQ(GetDlgItem(plain, IDHELP), nullptr);
  EXPECT_FALSE(plain.PressButton(PSBTN_HELP));
  plain.DestroyWindow();
}

TEST_F(PropertySheetTest, SheetIsLargeEnoughForItsLargestPage) {
  AddAll();
  ASSERT_TRUE(sheet.Create());
  sheet.SetActivePage(1);
  CRect page, client;
  p2.GetWindowRect(&page);
  sheet.GetWindowRect(&client);
  EXPECT_GE(client.Width(), page.Width());
  EXPECT_GT(client.Height(), page.Height());
  sheet.DestroyWindow();
}

// A sheet has no sizing border: the window manager must be told that its
// size is fixed, or it draws a resize handle along the sheet's bottom edge
// and offers to maximise it. The size still follows a page added later.
TEST_F(PropertySheetTest, SheetSizeIsFixedAndFollowsItsPages) {
  for (bool wizard : {true, false}) {
    SCOPED_TRACE(wizard ? "wizard" : "tabbed sheet");
    CPropertySheet one{u"Sheet"};
    Page small{IDD_LAYER_PAGE1}, tall{IDD_LAYER_PAGE2};
    if (wizard) one.SetWizardMode();
    one.AddPage(&small);
    ASSERT_TRUE(one.Create());
    QWidget* window = ui::detail::Lookup(one.m_hWnd)->widget;
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    const QSize before = window->size();
    one.AddPage(&tall);
    EXPECT_GT(window->height(), before.height()) << "the taller page fits";
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    CRect client;
    one.GetClientRect(&client);
    EXPECT_EQ(client.Height(), window->height());
    one.DestroyWindow();
  }
}

// Every wizard shows one frame whatever its buttons: the page at the
// margin, an etched line across below it, and the button row under the
// line with its last button at the right margin. A tabbed sheet ends its
// row at the same margin.
TEST_F(PropertySheetTest, EveryWizardHasTheSameFrame) {
  constexpr int kMargin = 7;
  struct Row {
    const char* name;
    bool wizard;
    DWORD flags;
    DWORD buttons;  // of the page shown
  };
  const Row rows[] = {
      {"wizard, Next", true, 0, PSWIZB_NEXT},
      {"wizard, Finish", true, 0, PSWIZB_BACK | PSWIZB_FINISH},
      {"wizard with Help", true, PSH_HASHELP, PSWIZB_BACK | PSWIZB_NEXT},
      {"wizard with Help and Finish always", true, PSH_HASHELP | PSH_WIZARDHASFINISH, PSWIZB_NEXT},
      {"tabbed sheet", false, 0, 0},
      {"tabbed sheet with Help", false, PSH_HASHELP, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CPropertySheet one{u"Sheet"};
    Page page{IDD_LAYER_PAGE1}, other{IDD_LAYER_PAGE2};
    page.buttons = row.buttons;
    if (row.wizard) one.SetWizardMode();
    one.m_psh.dwFlags |= row.flags;
    one.AddPage(&page);
    one.AddPage(&other);
    ASSERT_TRUE(one.Create());
    CRect client, pageRect;
    one.GetClientRect(&client);
    page.GetWindowRect(&pageRect);
    one.ScreenToClient(&pageRect);
    auto rectOf = [&](int id) {
      CRect r;
      ::GetWindowRect(GetDlgItem(one, id), &r);
      one.ScreenToClient(&r);
      return r;
    };
    int rightmost = 0, top = -1;
    const int ids[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
    for (int id : ids) {
      if (!IsWindowVisible(GetDlgItem(one, id))) continue;
      const CRect r = rectOf(id);
      rightmost = std::max<int>(rightmost, r.right);
      if (top < 0) top = r.top;
      EXPECT_EQ(r.top, top) << "one row, button " << id;
    }
    EXPECT_EQ(rightmost, client.right - kMargin) << "the row ends at the right margin";
    EXPECT_EQ(client.bottom - kMargin, top + rectOf(IDCANCEL).Height());
    HWND line = GetDlgItem(one, CPropertySheet::kSeparatorId);
    if (row.wizard) {
      EXPECT_EQ(pageRect.TopLeft(), CPoint(kMargin, kMargin));
      ASSERT_NE(line, nullptr);
      EXPECT_TRUE(IsWindowVisible(line));
      const CRect r = rectOf(CPropertySheet::kSeparatorId);
      EXPECT_EQ(r.left, kMargin);
      EXPECT_EQ(r.right, client.right - kMargin);
      EXPECT_GE(r.top, pageRect.bottom) << "below the page";
      EXPECT_EQ(top - r.bottom, kMargin) << "the buttons a margin below the line";
    } else {
      EXPECT_EQ(line, nullptr) << "a tabbed sheet's frame is its tabs";
    }
    one.DestroyWindow();
  }
}

}  // namespace
