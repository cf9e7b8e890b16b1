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
      {u"two", u"/media/disc", 450}, {u"3", u"  ", 451},             {u"3", u"/media/disc", 0},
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
        EXPECT_EQ(Text(row.message), m_boxes[0]);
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

// The remembered target is selected when the field gets the focus, by a
// click as much as by the keyboard: what is typed then replaces it. A
// second click, in the focused field, places the caret as usual.
TEST_F(CopyFilesPage1Test, TypingIntoTheRememberedTargetReplacesIt) {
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
    // A click into the field: the window system focuses it (an offscreen
    // window is never active, so its focus message is sent here as the
    // window system sends it), then the click puts the caret where it
    // landed.
    ::SetFocus(field);
    ::SendMessage(field, WM_SETFOCUS, 0, 0);
    ASSERT_TRUE(ui::test::ClickAt(field, box.CenterPoint()));
    ui::test::Flush();
    for (UINT key : {'S', 'R', 'V'}) ui::test::PressKey(hwnd, key);
    CString typed;
    page.GetTargetCombo().GetWindowText(typed);
    EXPECT_EQ(CString(_T("srv")), typed);
    // Clicked again where it has the focus already: the caret goes there.
    ASSERT_TRUE(ui::test::ClickAt(field, CPoint(box.left + 2, box.CenterPoint().y)));
    ui::test::Flush();
    ui::test::PressKey(hwnd, 'X');
    page.GetTargetCombo().GetWindowText(typed);
    EXPECT_EQ(CString(_T("xsrv")), typed);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, page.DoModal());
}

}  // namespace
