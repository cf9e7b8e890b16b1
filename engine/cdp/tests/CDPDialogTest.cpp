#include "engine/cdp/CDPDialog.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/base/ReserveState.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/TestText.h"

namespace {

// The window part with its three state lines as a map of texts.
class CTestDialog : public CCDPDialog, public CCDP::ISetConiguration {
 public:
  CTestDialog() {
    AddSet(this);
    m_hCDPWnd = reinterpret_cast<HWND>(this);
  }
  CFileMonitoringBackupAPI::CBackupConfiguration* GetConfiguration() override { return &m_Configuration; }
  int EditConfiguration() override { return 0; }
  int64_t GetConfigurationTime() override { return 1; }
  CFileMonitoringBackupAPI::IMessageController* GetMessageController() override { return nullptr; }

  CFileMonitoringBackupAPI::CBackupConfiguration m_Configuration;
  std::map<int, std::string> m_Texts;
  int m_nSets = 0;

 protected:
  HWND CreateUI(int) override { return nullptr; }
  void DestroyUI() override {}
  void StartTimerUI() override {}
  void StopTimerUI() override {}
  void RunUI() override {}
  void SetItemTextUI(int line, const TCHAR* text) override {
    m_Texts[line] = ov::test::ToUtf8(text);
    ++m_nSets;
  }
};

class CDPDialogTest : public ov::test::TestHome {
 protected:
  // The sets file named here goes with this test: a later test of the
  // same program uses its own home's.
  void TearDown() override {
    CReserveState::ResetFileNames();
    ov::test::TestHome::TearDown();
  }
};

}  // namespace

TEST_F(CDPDialogTest, TheStateLinesFollowTheMonitor) {
  ov::test::TempFolder folder;
  CReserveState::SetFileNames(folder.Path("sets.dat"), folder.Path("config.dat"));
  CTestDialog dialog;
  dialog.m_Configuration.m_strSetName = _T("Missing");
  dialog.InitDialog();
  EXPECT_EQ(3, dialog.m_nSets) << "every line is set once at the start";
  EXPECT_FALSE(dialog.StartBackup());
  EXPECT_EQ(ov::test::ToUtf8(dialog.GetSetText()), dialog.m_Texts[CCDPDialog::LINE_SET]);
  EXPECT_NE("", dialog.m_Texts[CCDPDialog::LINE_SET]);
  // An unchanged line is not set again at every tick.
  const int before = dialog.m_nSets;
  dialog.TimerAction();
  dialog.TimerAction();
  EXPECT_EQ(before, dialog.m_nSets);
}
