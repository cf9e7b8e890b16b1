// The reminder: shown until the user ticks "do not show again" and presses
// OK; the choice lives in the program key of the current user.
#include "gui/ReminderDlg.h"

#include <gtest/gtest.h>

#include "gui/LangManager.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/WordInfo.h"
#include "testing/ui/TestHelper.h"
#include "testing/TestHome.h"
#include "testing/TempFolder.h"

namespace {

constexpr int kCheck = 1705;
constexpr int kText = 1706;
// The numbers must agree with the language file written in SetUp: 3272 is the notice and 1705 the
// text of the check box.
constexpr int kNotice = 3272;
const TCHAR* const kValue = _T("noSchedAccess");

class ReminderDlgTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    // The base class goes first, since the choice is stored in the registry under the test's own
    // home.
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n"
                   "3272=No access to the <b>scheduler</b>. <a href=\"#COMMAND_7\">Details</a>\r\n"
                   "BLOCK ReminderDlg\r\nCAPTION=Reminder\r\n1705=Do not show this again\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    // The global points to a member of the fixture, so TearDown clears it before the fixture goes
    // away.
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    // The hooks capture locals of the test by reference and must not be called after it has ended.
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }

  // The stored choice, or -1 when the value is missing.
  static int Stored() { return CProgramRegistryKey(HKEY_CURRENT_USER).GetIntOrDefault(kValue, -1); }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

TEST_F(ReminderDlgTest, ShownUntilTickedThenSkipped) {
  struct Row {
    bool tick;
    int stored;      // what OK leaves in the registry
    bool shownNext;  // whether the next showing reaches the user
  } rows[] = {{false, 0, true}, {true, 1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tick ? "ticked" : "not ticked");
    // Each row starts with no stored choice, which counts as "show".
    CProgramRegistryKey(HKEY_CURRENT_USER).DeleteValue(kValue);
    CString caption, box;
    {
      CReminderDlg dialog(nullptr, kValue, kNotice);
      // DoModal does not return until the dialog closes, so the hook plays the user: it reads the
      // texts while the window exists and then presses OK.
      ui::SetModalHook([&](HWND hwnd) {
        CWnd::FromHandle(hwnd)->GetWindowText(caption);
        CWnd::FromHandle(hwnd)->GetDlgItemText(kCheck, box);
        if (row.tick) ui::test::Click(hwnd, kCheck);
        ui::test::Click(hwnd, IDOK);
      });
      EXPECT_EQ(IDOK, dialog.DoModal());
    }
    EXPECT_TRUE(caption == u"Reminder");
    EXPECT_TRUE(box == u"Do not show this again");
    // OK writes the value even when the box is clear: 0 then, 1 when ticked. Only 1 suppresses the
    // next showing.
    EXPECT_EQ(Stored(), row.stored);

    bool shown = false;
    CReminderDlg next(nullptr, kValue, kNotice);
    ui::SetModalHook([&](HWND hwnd) {
      shown = true;
      ui::test::Click(hwnd, IDOK);
    });
    // A suppressed dialog also returns IDOK, so a caller cannot tell it from one that was shown
    // and confirmed. Only the hook's flag tells them apart.
    EXPECT_EQ(IDOK, next.DoModal());
    EXPECT_EQ(shown, row.shownNext);
    ui::SetModalHook(nullptr);
  }
}

TEST_F(ReminderDlgTest, EscapeAndTheCloseBoxWriteNothing) {
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "escape" : "close box");
    CReminderDlg dialog(nullptr, kValue, kNotice);
    ui::SetModalHook([&](HWND hwnd) {
      // The box is ticked in both rounds, so a dialog that saved on leaving would store 1 and not
      // leave the value missing.
      ui::test::Click(hwnd, kCheck);
      if (escape)
        ui::test::PressKey(hwnd, VK_ESCAPE);
      else
        CWnd::FromHandle(hwnd)->SendMessage(WM_SYSCOMMAND, SC_CLOSE);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(Stored(), -1);
  }
}

TEST_F(ReminderDlgTest, TheNoticeIsShownAsMarkupWithTheMainIcon) {
  CReminderDlg dialog(nullptr, kValue, kNotice);
  bool bold = false, link = false;
  CString text;
  HICON icon = nullptr;
  ui::SetModalHook([&](HWND hwnd) {
    // The paint comes first, so the items are examined only after the notice has been drawn.
    ui::test::Render(hwnd);
    CWnd::FromHandle(hwnd)->GetDlgItemText(kText, text);
    CWnd* picture = CWnd::FromHandle(hwnd)->GetDlgItem(IDC_STATIC);
    if (picture) icon = reinterpret_cast<HICON>(picture->SendMessage(STM_GETICON));
    CHTMLCtrl& renderer = dialog.m_Text.GetRenderer();
    // Without a renderer window both flags stay false and the expectations after DoModal report
    // it. OK is pressed either way, so the dialog still closes.
    if (renderer.GetSafeHwnd()) {
      auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
      for (INT_PTR i = 0; i < items.GetSize(); ++i) {
        // A column holds items of several kinds, and only words carry a link and a font. The flags
        // are set if at least one word has the property.
        const auto* word = dynamic_cast<const CWordInfo*>(items[i]);
        if (!word) continue;
        if (!word->GetLink().IsEmpty()) link = true;
        if (word->GetFontInfo().m_bBold) bold = true;
      }
    }
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(KString(text) == m_lang.GetMessage(kNotice)) << "the static keeps the markup as its text";
  EXPECT_TRUE(bold);
  EXPECT_TRUE(link);
  EXPECT_NE(icon, nullptr);
}

}  // namespace
