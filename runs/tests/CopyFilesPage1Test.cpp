// The first step of the copy-files wizard: the number of copies and the
// target are checked before the page ends, the target ends with the
// separator and is offered again next time, and every volume is offered
// with the caller's folder name.
#include "runs/CopyFilesPage1.h"

#include <gtest/gtest.h>

#include "gui/ProgramRegistryKey.h"
#include "platform/win32/Volume.h"
#include "runs/tests/CopyTestSupport.h"
#include "testing/ui/TestHelper.h"

namespace {

class CopyFilesPage1Test : public copytest::CopyToolsTest {};

TEST_F(CopyFilesPage1Test, RefusesBadInputAndRemembersTheTarget) {
  const struct {
    const char16_t* copies;
    const char16_t* target;
    int message;  // 0: the page ends with OK
  } rows[] = {
      {u"0", u"/media/disc", 450},  {u"1000", u"/media/disc", 450}, {u"", u"/media/disc", 450},
      {u"two", u"/media/disc", 450}, {u"3", u"  ", 451},
      {u"3", u"/media/disc//media/other", IDS_COPY_TARGET_RUN_TOGETHER}, {u"3", u"/media/disc", 0},
  };
  CCopyFilesInfo job(nullptr, 0, nullptr, 0);
  CCopyFilesPage1 page(&job, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    for (const auto& row : rows) {
      SCOPED_TRACE(ov::test::ToUtf8(row.copies));
      m_boxes.clear();
      ui::test::TypeText(hwnd, IDC_COPY_COUNT, row.copies);
      ui::test::TypeText(hwnd, IDC_COPY_TARGET, row.target);
      ui::test::Click(hwnd, IDOK);
      if (row.message) {
        ASSERT_EQ(1u, m_boxes.size());
        // The refused target is named as it was typed.
        EXPECT_EQ(row.message == IDS_COPY_TARGET_RUN_TOGETHER ? Text(row.message, row.target) : Text(row.message),
                  m_boxes[0]);
        EXPECT_TRUE(::IsWindowVisible(hwnd));
      } else {
        EXPECT_TRUE(m_boxes.empty());
      }
    }
  });
  EXPECT_EQ(IDOK, page.DoModal());
  EXPECT_EQ(3, job.nCopies);
  EXPECT_EQ(KString(_T("/media/disc/")), job.strTarget);
  EXPECT_FALSE(CRect(job.rcPage).IsRectEmpty());
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(KString(_T("/media/disc/")), key.GetStringValue(CCopyFilesPage1::kTargetValue));

  // Opened again, it shows the remembered target and the job's options.
  CCopyFilesInfo again(nullptr, 1, _T("OVDisk"), 1);
  CCopyFilesPage1 second(&again, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    CString text;
    second.GetTargetCombo().GetWindowText(text);
    EXPECT_EQ(CString(_T("/media/disc/")), text);
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(hwnd, IDC_COPY_CLEAR_OLD));
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(hwnd, IDC_COPY_VERIFY));
    EXPECT_EQ(BST_UNCHECKED, ::IsDlgButtonChecked(hwnd, IDC_COPY_CLEAR_DRIVE));
    // Every volume, with the caller's folder name.
    WCHAR roots[4096] = {};
    ASSERT_GT(GetLogicalDriveStrings(4096, roots), 0u);
    int count = 0;
    for (const WCHAR* root = roots; *root; root += std::char_traits<WCHAR>::length(root) + 1, ++count) {
      const CString entry = CString(root) + _T("OVDisk");
      EXPECT_GE(second.GetTargetCombo().FindStringExact(-1, entry), 0) << ov::test::ToUtf8(entry.GetString());
    }
    EXPECT_EQ(count, second.GetTargetCombo().GetCount());
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, second.DoModal());
}

// The remembered target is selected whole whichever way the user comes
// into the field: with the window opening (the field has the focus then),
// with a click that gives it the focus, or with Tab; and a click into the
// field that has the focus already keeps it so. What is typed then replaces
// the target. Once the user has typed, a click places the caret as usual,
// and a part of the text dragged over stays the user's choice.
TEST_F(CopyFilesPage1Test, TypingIntoTheRememberedTargetReplacesIt) {
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetStringValue(CCopyFilesPage1::kTargetValue, _T("/media/disc/copies/"));
  }
  enum Way { OPENED, CLICKED, TABBED };
  const struct {
    const char* name;
    Way way;
  } rows[] = {{"the window opened with the focus in the field", OPENED},
              {"a click gave the field the focus", CLICKED},
              {"Tab gave the field the focus", TABBED}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CCopyFilesInfo job(nullptr, 0, nullptr, 0);
    CCopyFilesPage1 page(&job, nullptr);
    // Each step on a window that is closed afterwards, whatever failed.
    auto steps = [&](HWND hwnd) {
      HWND field = ::GetDlgItem(hwnd, IDC_COPY_TARGET);
      CRect box;
      ::GetClientRect(field, &box);
      // The desktop makes the new window active: its first field, the
      // target, has the focus.
      ui::test::Activate(hwnd);
      ui::test::Flush();
      ASSERT_EQ(field, ::GetFocus());
      if (row.way != OPENED) {
        // On the button beside the field, which Shift+Tab leaves for it.
        ::SetFocus(::GetDlgItem(hwnd, IDC_COPY_BROWSE));
        ui::test::Flush();
        ASSERT_NE(field, ::GetFocus());
      }
      if (row.way == CLICKED) {
        // A press takes the focus to the field it lands on first, then
        // puts the caret where it landed.
        ::SetFocus(field);
        ASSERT_TRUE(ui::test::ClickAt(field, box.CenterPoint()));
      } else if (row.way == TABBED) {
        ui::test::PressKey(hwnd, VK_TAB, false, true);
      } else {
        ASSERT_TRUE(ui::test::ClickAt(field, box.CenterPoint()));
      }
      ui::test::Flush();
      ASSERT_EQ(field, ::GetFocus());
      for (UINT key : {'S', 'R', 'V'}) ui::test::PressKey(hwnd, key);
      CString typed;
      page.GetTargetCombo().GetWindowText(typed);
      EXPECT_EQ(CString(_T("srv")), typed);
      // Clicked again, after typing: the caret goes where the click landed.
      ASSERT_TRUE(ui::test::ClickAt(field, CPoint(box.left + 2, box.CenterPoint().y)));
      ui::test::Flush();
      ui::test::PressKey(hwnd, 'X');
      page.GetTargetCombo().GetWindowText(typed);
      EXPECT_EQ(CString(_T("xsrv")), typed);
    };
    ui::SetModalHook([&](HWND hwnd) {
      steps(hwnd);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, page.DoModal());
  }
}

TEST_F(CopyFilesPage1Test, APartOfTheTargetDraggedOverIsReplacedAlone) {
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    key.SetStringValue(CCopyFilesPage1::kTargetValue, _T("/media/disc/copies/"));
  }
  CCopyFilesInfo job(nullptr, 0, nullptr, 0);
  CCopyFilesPage1 page(&job, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    HWND field = ::GetDlgItem(hwnd, IDC_COPY_TARGET);
    CRect box;
    ::GetClientRect(field, &box);
    ui::test::Activate(hwnd);
    ui::test::Flush();
    // From the middle of the text to far right of its end.
    EXPECT_TRUE(ui::test::DragTo(field, CPoint(box.left + 40, box.CenterPoint().y),
                                 CPoint(box.right - 30, box.CenterPoint().y)));
    ui::test::Flush();
    ui::test::PressKey(hwnd, 'X');
    CString typed;
    page.GetTargetCombo().GetWindowText(typed);
    const std::string text = ov::test::ToUtf8(typed.GetString());
    // What lay left of the press stays, the rest is replaced.
    EXPECT_EQ(0u, text.find("/med")) << text;
    EXPECT_EQ('x', text.back()) << text;
    EXPECT_LT(text.size(), std::string("/media/disc/copies/x").size()) << text;
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, page.DoModal());
}

// Only a doubled separator with a path after it, inside the text, is two
// paths run together; a network path starts with one.
TEST(CopyTargetCheck, TellsTwoPathsRunTogether) {
  const struct {
    const TCHAR* target;
    BOOL joined;
  } rows[] = {
      {_T("/home/anna/old//home/anna/new"), TRUE},
      {_T("/media/disc//media/other/"), TRUE},
      {_T("/a//b"), TRUE},
      {_T("/home/anna/old/"), FALSE},
      {_T("/media/disc"), FALSE},
      {_T("//server/share/copies"), FALSE},
      {_T("/media/disc//"), FALSE},
      {_T("/"), FALSE},
      {_T("/home/anna/old/home/anna/new"), FALSE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.target));
    EXPECT_EQ(row.joined, CCopyFilesPage1::IsTwoPathsRunTogether(row.target));
  }
}

}  // namespace
