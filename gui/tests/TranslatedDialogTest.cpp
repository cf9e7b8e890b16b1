// Dialogs, pages and sheets that name their language block take its texts
// by themselves: a dialog as it opens, before its own initialisation; a
// page each time it is shown; a sheet before its pages.

#include <gtest/gtest.h>

#include "gui/LangManager.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/tests/resources/layer_sample.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

class TranslatedDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In a block the numbers are control identifiers: 1 is IDOK and 2 is IDCANCEL. CAPTION is the
    // window's title. SampleDlg has no entry 2, so its Cancel button can only get "Close" from the
    // default block.
    m_folder.Write("t.lng",
                   "UTF8=TRUE\r\nBLOCK DefaultDialogTitles\r\n2=Close\r\n"
                   "BLOCK SampleDlg\r\nCAPTION=Translated caption\r\n9003=Check the copy\r\n"
                   "BLOCK SamplePage\r\n9021=Pack the files\r\n"
                   "BLOCK SampleSheet\r\n1=Go\r\n");
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
    // The global pointer refers to a member of the fixture, so TearDown has to clear it before
    // that member is destroyed.
    g_pLangManager = &m_lang;
  }
  void TearDown() override {
    // The hook may hold references to locals of a test that has ended, so it must not stay
    // installed.
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
  }
  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

class SampleDlg : public CDialog {
 public:
  SampleDlg() : CDialog(IDD_LAYER_SAMPLE) {}
  LPCTSTR GetLangBlock() const override { return _T("SampleDlg"); }
  // Reads the check box straight after the base call, which records whether the translation was
  // already in place by then. The name is set last, to show that nothing done later during
  // creation replaces it.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    GetDlgItemText(IDC_SAMPLE_CHECK, m_seenAtInit);
    SetDlgItemText(IDC_SAMPLE_NAME, u"set by the dialog");
    return TRUE;
  }
  CString m_seenAtInit;
};

TEST_F(TranslatedDialogTest, ADialogIsTranslatedAsItOpensBeforeItsOwnInitialisation) {
  SampleDlg dialog;
  // Created modeless, so the texts can be read directly without a modal loop or a hook.
  ASSERT_TRUE(dialog.Create(IDD_LAYER_SAMPLE));
  CString caption, check, cancel, name;
  dialog.GetWindowText(caption);
  dialog.GetDlgItemText(IDC_SAMPLE_CHECK, check);
  dialog.GetDlgItemText(IDCANCEL, cancel);
  dialog.GetDlgItemText(IDC_SAMPLE_NAME, name);
  EXPECT_EQ(caption, u"Translated caption");
  EXPECT_EQ(check, u"Check the copy");
  EXPECT_EQ(cancel, u"Close") << "the default titles come first";
  EXPECT_EQ(dialog.m_seenAtInit, u"Check the copy");
  EXPECT_EQ(name, u"set by the dialog") << "the dialog's own texts are not overwritten";
  dialog.DestroyWindow();
}

// The language file is loaded here as well; what is absent is a block name. The template's text
// therefore stays, including the '&' that marks its access key.
TEST_F(TranslatedDialogTest, ADialogWithoutABlockKeepsItsTemplateTexts) {
  CDialog dialog(IDD_LAYER_SAMPLE);
  ASSERT_TRUE(dialog.Create(IDD_LAYER_SAMPLE));
  CString check;
  dialog.GetDlgItemText(IDC_SAMPLE_CHECK, check);
  EXPECT_EQ(check, u"&Verify after backup");
  dialog.DestroyWindow();
}

class SamplePage : public CPropertyPage {
 public:
  explicit SamplePage(UINT id) : CPropertyPage(id) {}
  // Both pages share this class, so the template decides: the second page names a block and the
  // first returns null.
  LPCTSTR GetLangBlock() const override { return m_nIDTemplate == IDD_LAYER_PAGE2 ? _T("SamplePage") : nullptr; }
};

class SampleSheet : public CPropertySheet {
 public:
  SampleSheet() : CPropertySheet(u"Sheet") {}
  LPCTSTR GetLangBlock() const override { return _T("SampleSheet"); }
};

TEST_F(TranslatedDialogTest, APageIsTranslatedEachTimeItIsShownAndASheetOnce) {
  // The sheet receives pointers to the pages, which are declared first and so outlive it.
  SamplePage first(IDD_LAYER_PAGE1), second(IDD_LAYER_PAGE2);
  SampleSheet sheet;
  sheet.AddPage(&first);
  sheet.AddPage(&second);
  CString ok, shownFirst, shownAgain;
  // DoModal does not return until the sheet closes, so everything has to be read inside the hook.
  // The results go into locals captured by reference and are checked afterwards.
  ui::SetModalHook([&](HWND hwnd) {
    CWnd::FromHandle(hwnd)->GetDlgItemText(IDOK, ok);
    sheet.SetActivePage(1);
    second.GetDlgItemText(IDC_PAGE_CHECK, shownFirst);
    // Overwrites the translated text so that a second translation can be noticed. The page must be
    // left and entered again, because the text is renewed when the page is shown.
    second.SetDlgItemText(IDC_PAGE_CHECK, u"changed meanwhile");
    sheet.SetActivePage(0);
    sheet.SetActivePage(1);
    second.GetDlgItemText(IDC_PAGE_CHECK, shownAgain);
    // Ends the modal loop; without it DoModal would never come back.
    ui::test::Click(hwnd, IDCANCEL);
  });
  sheet.DoModal();
  EXPECT_EQ(ok, u"Go");
  EXPECT_EQ(shownFirst, u"Pack the files");
  EXPECT_EQ(shownAgain, u"Pack the files");
}

}  // namespace
