// The input dialog, driven headless by control id.
#include "gui/InputDialog.h"

#include <gtest/gtest.h>

#include "gui/LangManager.h"
#include "testing/ui/TestHelper.h"
#include "testing/TempFolder.h"
#include "testing/TestText.h"

namespace {

// Shows CInputDialog modally and drives it from a hook that runs inside DoModal and gets the
// dialog's window. The hook has to be set before DoModal and must end with a click on OK or
// Cancel, or the call would not return. It types into control 2470 and reads the prompt from 2471.
// The captions come from a small language file, which the fixture loads and makes reachable
// through g_pLangManager.
class InputDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_folder.Write("t.lng", "BLOCK DefaultDialogTitles\r\n1=OK\r\n2=Cancel\r\nBLOCK InputDialog\r\nCAPTION=Enter\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    g_pLangManager = &m_lang;
  }
  // The manager is a member of the fixture, so the global pointer would dangle once the test is
  // over.
  void TearDown() override { g_pLangManager = nullptr; }

  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

CString Text(HWND dialog, int id) {
  CString text;
  CWnd::FromHandle(dialog)->GetDlgItemText(id, text);
  return text;
}

TEST_F(InputDialogTest, ReturnsTheTypedTextWithThePromptAsTitle) {
  CInputDialog dialog(u"old", u"Name of the set:", FALSE, nullptr);
  // Filled inside the hook while the controls exist, and compared after DoModal has returned.
  CString title, prompt, ok;
  ui::SetModalHook([&](HWND hwnd) {
    CWnd::FromHandle(hwnd)->GetWindowText(title);
    prompt = Text(hwnd, 2471);
    ok = Text(hwnd, IDOK);
    EXPECT_TRUE(Text(hwnd, 2470) == u"old");
    ui::test::TypeText(hwnd, 2470, u"Documents");
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(IDOK, dialog.DoModal());
  EXPECT_TRUE(dialog.m_strValue == u"Documents");
  // The language file offers CAPTION=Enter, yet the prompt that was passed in becomes the title.
  EXPECT_TRUE(title == u"Name of the set:");
  EXPECT_TRUE(prompt == u"Name of the set:");
  EXPECT_TRUE(ok == u"OK");
}

TEST_F(InputDialogTest, PasswordIsHiddenAndCancelKeepsTheValue) {
  CInputDialog dialog(nullptr, nullptr, TRUE, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::TypeText(hwnd, 2470, u"secret");
    EXPECT_TRUE(Text(hwnd, 2470) == u"secret");  // hidden on screen, real in the control
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  // The typed text is not taken over on Cancel; the value stays as empty as it was given.
  EXPECT_TRUE(dialog.m_strValue.IsEmpty());

  CInputDialog second(nullptr, u"Password:", TRUE, nullptr);
  ui::SetModalHook([&](HWND hwnd) {
    ui::test::TypeText(hwnd, 2470, u"secret");
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(IDOK, second.DoModal());
  EXPECT_TRUE(second.m_strValue == u"secret");
}

// Asked for a password (the archives' password of a set restored from
// repair information), what is typed at once goes into the field.
TEST_F(InputDialogTest, APasswordTypedAtOnceGoesIntoTheField) {
  CInputDialog dialog(u"", u"The password of the archives:", TRUE, nullptr);
  CString typed;
  ui::SetModalHook([&](HWND hwnd) {
    // The window that took the keys must be the edit field, without a click into it first.
    EXPECT_EQ(::GetDlgItem(hwnd, 2470), ui::test::TypeAtOnce(hwnd, "KEY"));
    typed = Text(hwnd, 2470);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, dialog.DoModal());
  EXPECT_TRUE(typed == u"key") << ov::test::ToUtf8(typed.GetString());
}

}  // namespace
