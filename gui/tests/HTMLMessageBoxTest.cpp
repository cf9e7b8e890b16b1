// The HTML message box: icon, buttons and default button from the style
// bits, the result codes, its height from the text, and links that reach
// the box itself.
#include "gui/HTMLMessageBox.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/WinApp.h"
#include "testing/ui/TestHelper.h"

namespace {

// Keeps the commands the box receives from its text.
class RecordingBox : public CHTMLMessageBox {
 public:
  using CHTMLMessageBox::CHTMLMessageBox;
  // The standard buttons have ids from 1 to 7, so the limit of 1000 keeps them out of the record.
  // The base class still gets each command, or the buttons would no longer close the box.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) > 1000) commands.push_back(LOWORD(wParam));
    return CHTMLMessageBox::OnCommand(wParam, lParam);
  }
  std::vector<UINT> commands;
};

struct Shown {
  int id;
  CString text;
};

// The visible buttons of the box, by result code.
std::vector<Shown> VisibleButtons(HWND box) {
  std::vector<Shown> out;
  // The ids run in ascending order of their values, IDOK = 1 to IDNO = 7. Expected lists have to
  // follow this order and not the one on the screen.
  for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    // The lookup works because a shown button carries its result code as its control id.
    HWND button = ::GetDlgItem(box, id);
    if (!button || !::IsWindowVisible(button)) continue;
    CString text;
    CWnd::FromHandle(button)->GetWindowText(text);
    out.push_back({id, text});
  }
  return out;
}

class HTMLMessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
  // The hooks capture local variables of the tests, so none may stay set after its test.
  void TearDown() override { ui::SetModalHook(nullptr); }
};

TEST_F(HTMLMessageBoxTest, ButtonSetsAndTheirResults) {
  struct Row {
    UINT style;
    std::vector<Shown> buttons;  // in result-code order
    int press;                   // the button to click
  } rows[] = {
      {MB_OK, {{IDOK, _T("OK")}}, IDOK},
      {MB_OKCANCEL, {{IDOK, _T("OK")}, {IDCANCEL, _T("Cancel")}}, IDCANCEL},
      {MB_ABORTRETRYIGNORE, {{IDABORT, _T("Abort")}, {IDRETRY, _T("Retry")}, {IDIGNORE, _T("Ignore")}}, IDIGNORE},
      {MB_YESNOCANCEL, {{IDCANCEL, _T("Cancel")}, {IDYES, _T("Yes")}, {IDNO, _T("No")}}, IDYES},
      {MB_YESNO | MB_ICONQUESTION, {{IDYES, _T("Yes")}, {IDNO, _T("No")}}, IDNO},
      {MB_RETRYCANCEL, {{IDCANCEL, _T("Cancel")}, {IDRETRY, _T("Retry")}}, IDRETRY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    CHTMLMessageBox box(_T("<b>Question</b> text"), row.style);
    std::vector<Shown> seen;
    // The hook runs while DoModal has the box open, and it has to close the box, or DoModal would
    // not return. The buttons are read here because the window is gone afterwards.
    ui::SetModalHook([&](HWND hwnd) {
      seen = VisibleButtons(hwnd);
      ui::test::Click(hwnd, row.press);
    });
    EXPECT_EQ(box.DoModal(), row.press);
    // A fatal check, since the loop below indexes both lists with the same i.
    ASSERT_EQ(seen.size(), row.buttons.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].id, row.buttons[i].id);
      EXPECT_EQ(seen[i].text, row.buttons[i].text);
    }
  }
}

TEST_F(HTMLMessageBoxTest, SlotsAndPlacementFollowTheButtonSet) {
  // Yes and No take the pair of slots, side by side under the text; OK alone
  // takes the middle slot.
  struct Row {
    UINT style;
    std::vector<int> slots;
  } rows[] = {
      {MB_YESNO | MB_ICONQUESTION, {IDC_HTMLMSG_PAIR_LEFT, IDC_HTMLMSG_PAIR_RIGHT}},
      {MB_ICONINFORMATION, {IDC_HTMLMSG_SINGLE}},
      {MB_YESNOCANCEL, {IDC_HTMLMSG_ROW_LEFT, IDC_HTMLMSG_ROW_MIDDLE, IDC_HTMLMSG_ROW_RIGHT}},
  };
  // GetShownButtons returns indexes into this table, so its order must match the slot numbering of
  // the box.
  static const int kSlotIds[] = {IDC_HTMLMSG_SINGLE,   IDC_HTMLMSG_PAIR_LEFT,  IDC_HTMLMSG_PAIR_RIGHT,
                                 IDC_HTMLMSG_ROW_LEFT, IDC_HTMLMSG_ROW_MIDDLE, IDC_HTMLMSG_ROW_RIGHT};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    CHTMLMessageBox box(_T("Text"), row.style);
    std::vector<int> tops;
    std::vector<int> lefts;
    int textBottom = 0;
    ui::SetModalHook([&](HWND hwnd) {
      CRect text;
      box.GetTextCtrl().GetWindowRect(&text);
      // The text and the buttons are both converted to client coordinates of the box, so that
      // their edges can be compared.
      box.ScreenToClient(&text);
      textBottom = text.bottom;
      for (int result : {IDYES, IDNO, IDCANCEL, IDOK}) {
        HWND button = ::GetDlgItem(hwnd, result);
        if (!button || !::IsWindowVisible(button)) continue;
        CRect rect;
        CWnd::FromHandle(button)->GetWindowRect(&rect);
        box.ScreenToClient(&rect);
        tops.push_back(rect.top);
        lefts.push_back(rect.left);
      }
      // Escape ends each of these boxes with IDCANCEL, including the two that show no Cancel
      // button.
      ui::test::PressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_EQ(box.DoModal(), IDCANCEL);
    std::vector<int> slots;
    // The box object keeps the list of slots after its window has closed.
    for (DWORD slot : box.GetShownButtons()) slots.push_back(kSlotIds[slot]);
    EXPECT_EQ(slots, row.slots);
    // With no button found, the loop below would check nothing.
    ASSERT_FALSE(tops.empty());
    for (int top : tops) {
      // Equal tops mean that the buttons stand in one row, and that row starts below the text.
      EXPECT_EQ(top, tops.front());
      EXPECT_GT(top, textBottom);
    }
  }
}

// The default button is counted in the order of the set and not by result code. For Yes, No and
// Cancel, MB_DEFBUTTON2 gives No and MB_DEFBUTTON3 gives Cancel, although IDCANCEL is the lowest
// of the three codes.
TEST_F(HTMLMessageBoxTest, DefaultButtonTakesEnter) {
  struct Row {
    UINT style;
    int enter;  // what Enter returns
  } rows[] = {
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_OK | MB_DEFBUTTON3, IDOK},  // no third button: the first stays default
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    CHTMLMessageBox box(_T("Go on?"), row.style);
    DWORD defaultId = 0;
    ui::SetModalHook([&](HWND hwnd) {
      // Read while the box is open. The low word holds the button's id and the high word a flag,
      // hence the LOWORD in the check below.
      defaultId = box.GetDefID();
      ui::test::PressKey(hwnd, VK_RETURN);
    });
    EXPECT_EQ(box.DoModal(), row.enter);
    EXPECT_EQ(static_cast<int>(LOWORD(defaultId)), row.enter);
  }
}

TEST_F(HTMLMessageBoxTest, EscapeGivesCancelAndNoButtonSetShowsNone) {
  // The values 0x7 and 0x9 stand for none of the button sets, so those boxes show no button.
  // MB_YESNO shows two, neither of them Cancel.
  for (UINT style : {UINT(MB_YESNO), UINT(0x7), UINT(0x9)}) {
    SCOPED_TRACE(style);
    CHTMLMessageBox box(_T("Text"), style);
    // No expected count is 99, so a hook that did not run would be noticed.
    size_t shown = 99;
    ui::SetModalHook([&](HWND hwnd) {
      shown = VisibleButtons(hwnd).size();
      ui::test::PressKey(hwnd, VK_RETURN);  // no default button: Enter closes nothing
      ui::test::PressKey(hwnd, VK_ESCAPE);
    });
    // Escape yields IDCANCEL although none of these boxes has a Cancel button.
    EXPECT_EQ(box.DoModal(), IDCANCEL);
    EXPECT_EQ(shown, style == MB_YESNO ? 2u : 0u);
  }
}

TEST_F(HTMLMessageBoxTest, HeightFollowsTheText) {
  CString longText = _T("<ul>");
  // Thirty entries make the text far taller than the 50 pixels that short texts get.
  for (int i = 0; i < 30; ++i) longText += _T("<li>A line of a long list of things to check</li>");
  longText += _T("</ul>");
  struct Row {
    CString text;
    bool tall;
  } rows[] = {{_T(""), false}, {_T("One short line."), false}, {longText, true}};
  // Set by the short rows and read by the tall one, so the tall row has to stay last.
  int shortWindow = 0;
  for (const Row& row : rows) {
    // Only the first 20 bytes go into the trace, which keeps the long list out of failure
    // messages.
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.text.str().c_str())).substr(0, 20));
    CHTMLMessageBox box(row.text, MB_OK);
    int textHeight = 0, windowHeight = 0, below = -1;
    ui::SetModalHook([&](HWND hwnd) {
      CRect text, window, client, button;
      box.GetTextCtrl().GetWindowRect(&text);
      CWnd::FromHandle(hwnd)->GetWindowRect(&window);
      CWnd::FromHandle(hwnd)->GetClientRect(&client);
      ::GetWindowRect(::GetDlgItem(hwnd, IDOK), &button);
      CWnd::FromHandle(hwnd)->ScreenToClient(&button);
      textHeight = text.Height();
      windowHeight = window.Height();
      // The gap between the lower edge of the button and the end of the client area. Starting at
      // -1, it fails the check if the hook does not run.
      below = client.bottom - button.bottom;
      ui::test::Click(hwnd, IDOK);
    });
    EXPECT_EQ(box.DoModal(), IDOK);
    // The buttons close the box: a margin under them, no empty band.
    EXPECT_GE(below, 8);
    EXPECT_LE(below, 20);
    if (row.tall) {
      EXPECT_GT(textHeight, 200);
      // The window grows by exactly what the text needs beyond 50 pixels: a text 250 high makes
      // the window 200 taller than the short one.
      EXPECT_EQ(windowHeight - shortWindow, textHeight - 50);
    } else {
      // An empty text and a single line get the same minimum height.
      EXPECT_EQ(textHeight, 50);
      shortWindow = windowHeight;
    }
  }
}

TEST_F(HTMLMessageBoxTest, IconFromTheStyleAndCaptionFromTheApplication) {
  // A style without icon bits, the last row, shows the same icon as MB_ICONINFORMATION.
  struct Row {
    UINT style;
    LPCTSTR icon;
  } rows[] = {{MB_ICONHAND, IDI_HAND},        {MB_ICONQUESTION, IDI_QUESTION},
              {MB_ICONEXCLAMATION, IDI_EXCLAMATION}, {MB_ICONINFORMATION, IDI_ASTERISK},
              {0, IDI_ASTERISK}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.style);
    CHTMLMessageBox box(_T("x"), row.style);
    HICON icon = nullptr;
    CString caption;
    ui::SetModalHook([&](HWND hwnd) {
      // STM_GETICON asks the static control for the icon it really shows, not for what the style
      // requested.
      icon = reinterpret_cast<HICON>(::SendMessageW(::GetDlgItem(hwnd, IDC_HTMLMSG_ICON), STM_GETICON, 0, 0));
      CWnd::FromHandle(hwnd)->GetWindowText(caption);
      ui::test::Click(hwnd, IDOK);
    });
    box.DoModal();
    // The system's own icons are shared, so loading one again gives the same handle and the
    // handles can be compared.
    EXPECT_EQ(icon, LoadIcon(nullptr, row.icon));
    // No caption is passed to the constructor; the box takes the application's name.
    EXPECT_EQ(caption, CString(AfxGetAppName()));
  }
}

TEST_F(HTMLMessageBoxTest, CommandLinksReachTheBox) {
  RecordingBox box(_T("See <a href=\"#COMMAND_4711\">details</a>."), MB_OK);
  ui::SetModalHook([&](HWND hwnd) {
    // Calling the handler directly spares finding the link's place in the text. The renderer sends
    // the command to its owner, which here is the box.
    box.GetTextCtrl().OnLinkClicked(_T("#COMMAND_4711"));
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(box.DoModal(), IDOK);
  // The click on OK also passes through OnCommand, but its id of 1 is below the limit, so only the
  // link's command is recorded.
  EXPECT_EQ(box.commands, std::vector<UINT>{4711});
}

}  // namespace
