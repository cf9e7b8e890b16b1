// Dialogs of the shell met along the way: a message in HTML about the disk,
// the adviser with an advice, the About page and the settings' keys.
#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/PagesSheet.h"
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "shell/AboutPage.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class DialogPictures : public pictures::PictureHome {};

TEST_F(DialogPictures, AMessageAboutTheDisk) {
  CHTMLMessageBox box(_T("<b>The storage folder is not there.</b><br>The folder <i>/media/anna/Backup</i> is on "
                         "a disk that is not mounted.<ul><li>Connect the disk before the set's next run, or</li>"
                         "<li>choose another storage on the set's <b>Storage</b> page.</li></ul>"
                         "Save the backup set anyway? <b>Yes</b> saves it as it is; <b>No</b> leaves it "
                         "unsaved, to choose another storage.<br>"
                         "<a href=\"#MANUAL_stdwin\\bs_props.htm\">Read about storages</a>"),
                      MB_YESNO | MB_ICONQUESTION);
  Drive([&](CWnd* window) {
    Picture(window->m_hWnd, "html-message-box.png");
    ui::test::Click(window->m_hWnd, IDNO);
  });
  EXPECT_EQ(box.DoModal(), IDNO);
}

// The adviser as it floats beside the main window: thinking, with the
// advice about running a set by hand first.
TEST_F(DialogPictures, TheAdviserWithAnAdvice) {
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), _T("Ovindo"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0);
  {
    CAdviserWnd adviser(&owner);
    ASSERT_TRUE(adviser.GetSafeHwnd());
    CAdviserWnd::LoadAdviceFolder(&adviser);
    CAdviserWnd::Enable(&adviser, TRUE);
    ASSERT_TRUE(CAdviserWnd::ShowAdviceWithNext(&adviser, 5101));
    pictures::PictureOfShape(adviser.GetSafeHwnd(), "adviser.png");
  }
  owner.DestroyWindow();
}

TEST_F(DialogPictures, TheAboutPage) {
  CAboutPage page;
  CPagesSheet sheet(CString(static_cast<const TCHAR*>(m_lang.GetMessage(2170))));
  sheet.AddPage(&page);
  Drive([&](CWnd* window) {
    Picture(window->m_hWnd, "about-page.png");
    ui::test::PressKey(window->m_hWnd, VK_ESCAPE);
  });
  sheet.DoModal();
}

}  // namespace
