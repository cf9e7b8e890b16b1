// The pages sheet: no OK and Cancel, cut off at its tabs, closing only
// when every page agrees, and hiding in the notification area when
// minimised in tray mode.
#include "gui/PagesSheet.h"

#include <gtest/gtest.h>

#include "testing/ui/TestHelper.h"
#include "platform/ui/WinApp.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// Drives a CPagesSheet through creation, closing and tray mode with pages that record how they are
// treated. AskedPage counts the questions put to it and answers with `agree`, which lets a test
// refuse the closing, and its destructor counts through a pointer that can lead outside the
// object. The fixture adds two such pages to a sheet but leaves creating the window to the tests.
// Tray behaviour is driven by sending the window messages directly and by asking the notification
// area for the entry.
class AskedPage : public CPropertyPage {
 public:
  explicit AskedPage(UINT id) : CPropertyPage(id) {}
  ~AskedPage() override { ++*deleted; }
  BOOL OnQueryCancel() override { return ++asked, agree; }
  BOOL agree = TRUE;
  int asked = 0;
  // Points at the page's own counter unless a test redirects it, so the destructor has somewhere
  // to count. A test that wants the number must supply an outside counter, as the own one goes
  // with the page.
  int* deleted = &m_ownCount;

 private:
  int m_ownCount = 0;
};

class PagesSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_sheet.AddPage(&m_first);
    m_sheet.AddPage(&m_second);
  }
  void TearDown() override {
    // A page that still refuses would keep the window from being destroyed.
    m_first.agree = m_second.agree = TRUE;
    if (m_sheet.m_hWnd) m_sheet.DestroyWindow();
  }
  void ExpectCutAtTheButtons() {
    CRect sheet, cancel;
    m_sheet.GetWindowRect(&sheet);
    m_sheet.GetDlgItem(IDCANCEL)->GetWindowRect(&cancel);
    // The buttons are hidden but still exist, and the top of Cancel marks where the sheet has to
    // end.
    EXPECT_EQ(sheet.bottom, cancel.top);
  }
  // True while the sheet's entry is in the notification area.
  bool TrayEntryShown() {
    NOTIFYICONDATAW probe{};
    probe.hWnd = m_sheet.m_hWnd;
    probe.uID = CPagesSheet::kTrayId;
    // The probe has no flags set, so modifying changes nothing. The call succeeds only if the
    // entry exists, which makes it a plain question.
    return Shell_NotifyIcon(NIM_MODIFY, &probe) != FALSE;
  }

  AskedPage m_first{IDD_LAYER_PAGE1}, m_second{IDD_LAYER_PAGE2};
  // Declared after the pages and so destroyed before them, which means the sheet never holds pages
  // that are already gone.
  CPagesSheet m_sheet{_T("About")};
};

TEST_F(PagesSheetTest, SheetHasNoOkOrCancelAndStaysCutAtItsTabs) {
  CWinApp app(_T("ovshell"));
  ASSERT_TRUE(m_sheet.Create());
  EXPECT_FALSE(m_sheet.GetDlgItem(IDOK)->IsWindowVisible());
  EXPECT_FALSE(m_sheet.GetDlgItem(IDCANCEL)->IsWindowVisible());
  ExpectCutAtTheButtons();
  ASSERT_TRUE(m_sheet.SetActivePage(1));
  // Checked again because changing the page must not bring the full height back.
  ExpectCutAtTheButtons();
  EXPECT_TRUE(m_sheet.GetStyle() & WS_MINIMIZEBOX);
  EXPECT_EQ(AfxGetMainWnd(), &m_sheet);
  ASSERT_TRUE(m_sheet.DestroyWindow());
  EXPECT_EQ(AfxGetMainWnd(), nullptr) << "a closed sheet is no longer the main window";
}

TEST_F(PagesSheetTest, ClosesOnlyWhenEveryPageAgrees) {
  ASSERT_TRUE(m_sheet.Create());
  m_second.agree = FALSE;
  EXPECT_FALSE(m_sheet.DestroyWindow());
  EXPECT_TRUE(IsWindow(m_sheet.m_hWnd));
  EXPECT_EQ(m_first.asked, 1);
  EXPECT_EQ(m_second.asked, 1) << "a page not yet shown is asked too";

  m_first.agree = FALSE;
  m_second.agree = TRUE;
  EXPECT_FALSE(m_sheet.DestroyWindow());
  // Still 1 from the first round: the first page refused, so the second was not asked again.
  EXPECT_EQ(m_second.asked, 1) << "the first refusal ends the round";

  m_first.agree = TRUE;
  EXPECT_TRUE(m_sheet.DestroyWindow());
  EXPECT_EQ(m_sheet.m_hWnd, nullptr);
}

TEST_F(PagesSheetTest, DeleteAllPagesDeletesEveryPageObject) {
  int deleted = 0;
  // A sheet of its own with pages from new, since DeleteAllPages deletes the objects. The
  // fixture's pages are members and must not be deleted that way.
  CPagesSheet sheet(_T("Pages"), nullptr);
  for (UINT id : {IDD_LAYER_PAGE1, IDD_LAYER_PAGE2, IDD_LAYER_PAGE3}) {
    auto* page = new AskedPage(id);
    page->deleted = &deleted;
    sheet.AddPage(page);
  }
  EXPECT_EQ(sheet.DeleteAllPages(), 0);
  EXPECT_EQ(sheet.GetPageCount(), 0);
  EXPECT_EQ(deleted, 3);
}

TEST_F(PagesSheetTest, TrayEntryIsFilledWithTheTipCutTo63Characters) {
  // The window has to exist first, as its handle goes into the tray data.
  ASSERT_TRUE(m_sheet.Create());
  const struct {
    std::u16string tip;
    std::u16string kept;
  } cases[] = {
      {u"Ovindo", u"Ovindo"},
      {std::u16string(63, u'a'), std::u16string(63, u'a')},
      {std::u16string(100, u'b'), std::u16string(63, u'b')},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tip.size());
    m_sheet.SetTrayIcon(nullptr, c.tip.c_str());
    const NOTIFYICONDATAW& d = m_sheet.GetTrayData();
    EXPECT_EQ(d.cbSize, 952u);
    EXPECT_EQ(d.hWnd, m_sheet.m_hWnd);
    EXPECT_EQ(d.uID, 89u);
    EXPECT_EQ(d.uFlags, NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_EQ(d.uCallbackMessage, 0x998u);
    // A tip of 100 characters is cut to 63, one of exactly 63 stays whole, and an empty one must
    // clear the tip of the row before.
    EXPECT_EQ(std::u16string(d.szTip), c.kept);
  }
  EXPECT_TRUE(m_sheet.IsTrayMode());
  EXPECT_FALSE(TrayEntryShown()) << "the entry waits for the sheet to be minimised";
}

TEST_F(PagesSheetTest, MinimisedSheetHidesInTheTrayUntilClicked) {
  ASSERT_TRUE(m_sheet.Create());
  m_sheet.SetTrayIcon(nullptr, _T("Ovindo"));
  // Sent directly, so the sheet reacts as if minimised without depending on a window manager.
  m_sheet.SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(TrayEntryShown());
  EXPECT_FALSE(m_sheet.IsWindowVisible());

  // Just pressing the left button brings the sheet back. Its release, the right button and mere
  // movement leave it hidden.
  for (LPARAM other : {WM_RBUTTONUP, WM_LBUTTONUP, WM_MOUSEMOVE}) {
    EXPECT_EQ(m_sheet.SendMessage(CPagesSheet::kTrayMessage, CPagesSheet::kTrayId, other), 0);
    EXPECT_FALSE(m_sheet.IsWindowVisible()) << other;
  }
  m_sheet.SendMessage(CPagesSheet::kTrayMessage, CPagesSheet::kTrayId, WM_LBUTTONDOWN);
  EXPECT_TRUE(m_sheet.IsWindowVisible());
  EXPECT_FALSE(TrayEntryShown());
}

TEST_F(PagesSheetTest, WithoutTrayModeMinimisingLeavesTheTrayAlone) {
  ASSERT_TRUE(m_sheet.Create());
  // SetTrayIcon was not called, so the same message must neither add an entry nor hide the sheet,
  // which could then not be reached by a click.
  m_sheet.SendMessage(WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(TrayEntryShown());
  EXPECT_TRUE(m_sheet.IsWindowVisible());
}

}  // namespace
