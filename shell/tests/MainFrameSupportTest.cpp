// The main frame's support commands reach their windows: the suggestion
// names the address to write to where no mail program is set up, the support request its wizard (or the branding's
// own page, also from a status page's link), the remote support download
// its dialog; none of them says it is missing any more.
#include "shell/MainFrame.h"

#include <gtest/gtest.h>

#include "engine/http/FileWinInetDownloader.h"
#include "gui/HelpPages.h"
#include "gui/LogoPropertySheet.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "runs/RemoteAccessDownloadDlg.h"
#include "storage/SupportRequestDataPage.h"
#include "testing/ui/TestHelper.h"

namespace ui::detail {
bool QuitRequested(int* code);
void ClearQuit();
}  // namespace ui::detail

namespace {

class MainFrameSupportTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
    SetUrlOpener([this](const CString& address) {
      m_opened.emplace_back(address.str());
      return TRUE;
    });
    m_oem.SUPPORT = u"support@example.org";
    m_pFrame = new CMainFrame;
    ASSERT_TRUE(m_pFrame->Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 1000, 600)));
  }
  void TearDown() override {
    if (m_pFrame) {
      if (m_pFrame->GetSafeHwnd()) m_pFrame->CMDIFrameWndEx::DestroyWindow();
      delete m_pFrame;
    }
    int code = 0;
    if (ui::detail::QuitRequested(&code)) ui::detail::ClearQuit();
    SetUrlOpener(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  void Command(UINT id) { m_pFrame->SendMessage(WM_COMMAND, id, 0); }

  CMainFrame* m_pFrame = nullptr;
  std::vector<std::u16string> m_opened;
};

TEST_F(MainFrameSupportTest, TheSupportCommandsOpenTheirWindows) {
  // The staged home has no mail program: the address is named as it reads.
  Command(ID_SUGGESTION);
  EXPECT_TRUE(m_opened.empty());
  ASSERT_EQ(1u, m_boxes.size());
  EXPECT_NE(std::u16string::npos, m_boxes[0].find(u"to support@example.org, with the subject \"Suggestions for Ovindo "));
  m_boxes.clear();

  // Without a page of the branding's own: the wizard of the package.
  bool wizard = false;
  ui::SetModalHook([&](HWND window) {
    ui::SetModalHook(nullptr);
    auto* sheet = dynamic_cast<CLogoPropertySheet*>(CWnd::FromHandle(window));
    ASSERT_NE(nullptr, sheet);
    wizard = dynamic_cast<CSupportRequestDataPage*>(sheet->GetActivePage()) != nullptr;
    sheet->PressButton(PSBTN_CANCEL);
  });
  Command(ID_SUPPORT_REQUEST);
  EXPECT_TRUE(wizard);
  // With one, the command and a status page's support link open it.
  m_oem.CUSTOM_SUPPORT_URL = u"https://help.example.org/ask";
  Command(ID_SUPPORT_REQUEST);
  ASSERT_EQ(1u, m_opened.size());
  EXPECT_EQ(0u, m_opened[0].find(u"https://help.example.org/ask?ver=0.1.0&os="));
  m_pFrame->OnNotifyCode(2, 0);
  ASSERT_EQ(2u, m_opened.size());
  EXPECT_EQ(m_opened[0], m_opened[1]);

  // The download refuses a plain http address, in its own dialog.
  m_oem.REMOTE_SUPPORT_APPLICATION_URL = u"http://127.0.0.1:9/app";
  bool downloadDialog = false;
  ui::SetModalHook([&](HWND window) {
    ui::SetModalHook(nullptr);
    auto* dialog = dynamic_cast<CRemoteAccessDownloadDlg*>(CWnd::FromHandle(window));
    ASSERT_NE(nullptr, dialog);
    downloadDialog = true;
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !dialog->IsWorkerRunning(); }, 60000));
    ui::test::FireTimer(window, CGetFilesToBackupProcessStatusDlg::POLL_TIMER);
  });
  Command(ID_REMOTE_SUPPORT);
  EXPECT_TRUE(downloadDialog);
  const KString refused = m_lang.GetMessage(IDS_REMOTE_SUPPORT_NOT_HTTPS);
  EXPECT_EQ(std::vector<std::u16string>{std::u16string(static_cast<const TCHAR*>(refused))}, m_boxes);
}

}  // namespace
