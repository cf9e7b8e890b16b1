// The message functions by language text number: which box shows, the icon
// bits they add, the answer they return, and texts with format marks but no
// arguments.
#include "gui/MessageBoxes.h"

#include <gtest/gtest.h>

#include "gui/HTMLMessageBox.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

// Calls the message functions by text number and answers their boxes through hooks, so that no
// user is needed. SetUp loads a small language file and makes it the global language manager, from
// which the functions take their texts. The system box is caught by the message box hook and the
// HTML box by the modal hook, and the tests compare what arrived there with the answer returned.
// The last test covers RebrandInPlace with and without a branding record.
class MessageBoxesTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // Text 12 starts with a blank, so its markup does not make it HTML, while 11 and 14 start with
    // a tag. Texts 13 and 14 hold format marks that no caller supplies arguments for.
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK MessageStrings\r\n"
                   "10=Plain text\r\n"
                   "11=<b>Bold</b> question?\r\n"
                   "12= <b>not HTML</b>\r\n"
                   "13=Copy %s to %s? %d files\r\n"
                   "14=<p>Delete %s?</p>\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    // The hooks capture local variables of a test by reference and must not stay set once it has
    // returned.
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    g_pLangManager = nullptr;
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

TEST_F(MessageBoxesTest, SystemBoxOrHtmlBoxByTheFirstCharacter) {
  using Fn = int (*)(int, UINT);
  // In text 13 a missing string argument becomes empty and a missing number 0, giving "Copy  to ?
  // 0 files". The unknown number 99 still shows a box, with empty text. For the HTML rows `text`
  // and `type` are not compared.
  struct Row {
    const char* name;
    Fn fn;
    int number;
    UINT style;
    bool html;
    std::u16string text;  // what the system box shows
    UINT type;            // the style the box gets
    int answer;
  } rows[] = {
      {"plain", ShowMessageById, 10, MB_OK, false, u"Plain text", MB_OK, IDOK},
      {"same as ShowMessageById", ShowMessage, 10, MB_YESNO, false, u"Plain text", MB_YESNO, IDNO},
      {"info", ShowInfoMessage, 10, MB_OK, false, u"Plain text", MB_OK | MB_ICONINFORMATION, IDOK},
      {"question", AskQuestion, 10, MB_YESNO, false, u"Plain text", MB_YESNO | MB_ICONQUESTION, IDYES},
      {"blank before markup", ShowMessageById, 12, MB_OK, false, u" <b>not HTML</b>", MB_OK, IDOK},
      {"missing text", ShowMessageById, 99, MB_OK, false, u"", MB_OK, IDOK},
      {"no arguments", ShowMessageById, 13, MB_OK, false, u"Copy  to ? 0 files", MB_OK, IDOK},
      {"html question", AskQuestion, 11, MB_YESNO, true, u"", 0, IDNO},
      {"html without arguments", ShowInfoMessage, 14, MB_OK, true, u"", 0, IDOK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string shownText;
    // A start value that no row expects, so a type that was never set cannot pass for a right one.
    UINT shownType = 0xFFFF;
    bool systemBox = false, htmlBox = false;
    CString htmlCaption;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT type) {
      systemBox = true;
      shownText = text;
      shownType = type;
      return row.answer;
    });
    ui::SetModalHook([&](HWND hwnd) {
      // The cast tells the HTML message box from another modal window. The click then ends the
      // modal loop, which would otherwise keep the call from returning.
      htmlBox = dynamic_cast<CHTMLMessageBox*>(CWnd::FromHandlePermanent(hwnd)) != nullptr;
      ui::test::Click(hwnd, row.answer);
    });
    EXPECT_EQ(row.fn(row.number, row.style), row.answer);
    EXPECT_EQ(htmlBox, row.html);
    EXPECT_EQ(systemBox, !row.html);
    if (!row.html) {
      EXPECT_EQ(shownText, row.text);
      EXPECT_EQ(shownType, row.type);
    }
  }
}

TEST_F(MessageBoxesTest, HtmlBoxGetsTheIconBits) {
  struct Row {
    int (*fn)(int, UINT);
    HICON icon;
  } rows[] = {{AskQuestion, LoadIcon(nullptr, IDI_QUESTION)}, {ShowInfoMessage, LoadIcon(nullptr, IDI_ASTERISK)}};
  for (const Row& row : rows) {
    HICON icon = nullptr;
    ui::SetModalHook([&](HWND hwnd) {
      // The icon has to be read while the box is open, before the key press closes it.
      icon = reinterpret_cast<HICON>(::SendMessageW(::GetDlgItem(hwnd, IDC_HTMLMSG_ICON), STM_GETICON, 0, 0));
      ui::test::PressKey(hwnd, VK_ESCAPE);
    });
    // Escape gives IDCANCEL even though the box offers just Yes and No.
    EXPECT_EQ(row.fn(11, MB_YESNO), IDCANCEL);
    EXPECT_EQ(icon, row.icon);
  }
}

TEST_F(MessageBoxesTest, RebrandInPlaceUsesTheBrandingRecord) {
  COEMInfo oem;
  oem.COMPANY = _T("Brand");
  g_pOEMInfo = &oem;
  CString text = _T("Made by Vorlish");
  RebrandInPlace(text);
  EXPECT_EQ(text, CString(_T("Made by Brand")));
  // The global points at a local record, so it is reset before the test ends. The call after it
  // shows that a missing record is accepted and the text left alone.
  g_pOEMInfo = nullptr;
  RebrandInPlace(text);
  EXPECT_EQ(text, CString(_T("Made by Brand")));
}

}  // namespace
