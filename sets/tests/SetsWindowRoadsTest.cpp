// The roads by which the windows below this folder reach its windows: a
// source entry's file types are edited in the file-type wizard, and a
// downloaded sets file goes to the set import, and an agentless computer
// entry makes a certificate through the certificate dialog.
#include "sets/SetsWindowRoads.h"

#include <gtest/gtest.h>

#include "engine/core/FileTypesDatabase.h"
#include "gui/WindowRoads.h"
#include "platform/ui/PropertySheet.h"
#include "runs/BackupListItemArray.h"
#include "sets/SelectFileTypesPage.h"
#include "sets/tests/WizardTestHome.h"
#include "sets/WAImportDlg.h"
#include "sets/CertificatePropDlg.h"
#include "storage/AgentlessComputerInfoDlg.h"

namespace {

// Calls windows through the shared table that GetWindowRoads() returns and checks which window
// opens at the other end. SetUp fills the table. A modal hook then acts as the user while the call
// is still blocked in the window: it notes the window's type and clicks a button that closes it,
// so that the call can return.
class SetsWindowRoadsTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    RegisterSetsWindowRoads();
  }
  void TearDown() override {
    // The table outlives the test, so it is put back to its empty default for whatever runs next
    // in this process.
    GetWindowRoads() = CWindowRoads();
    WizardTestHome::TearDown();
  }
};

TEST_F(SetsWindowRoadsTest, FileTypesAreEditedInTheFileTypeWizard) {
  for (const int button : {static_cast<int>(ID_WIZFINISH), static_cast<int>(IDCANCEL)}) {
    SCOPED_TRACE(button);
    CBackupListItemInfo entry;
    bool pageShown = false;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(hwnd));
      ASSERT_NE(sheet, nullptr);
      pageShown = dynamic_cast<CSelectFileTypesPage*>(sheet->GetActivePage()) != nullptr;
      ui::test::Click(hwnd, button);
    });
    // Blocks until the hook has clicked; the result is 1 for Finish and 0 for Cancel.
    const int finished = GetWindowRoads().EditFileTypes(&entry, nullptr);
    EXPECT_TRUE(pageShown);
    EXPECT_EQ(finished, button == ID_WIZFINISH ? 1 : 0);
  }
}

TEST_F(SetsWindowRoadsTest, ADownloadedSetsFileGoesToTheSetImport) {
  bool importShown = false;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    importShown = dynamic_cast<CWAImportDlg*>(CWnd::FromHandlePermanent(hwnd)) != nullptr;
    ui::test::Click(hwnd, IDCANCEL);
  });
  // The file need not exist for the dialog to open, which is all this test looks at.
  GetWindowRoads().ImportSetsFile(KString(_T("/no/such/sets.db")));
  EXPECT_TRUE(importShown);
}

TEST_F(SetsWindowRoadsTest, TheAgentlessEntryMakesCertificatesInTheCertificateDialog) {
  for (const bool road : {false, true}) {
    SCOPED_TRACE(road ? "with the road" : "without it");
    // Only this one road is taken away, and the entry dialog must then hide its certificate
    // button. The second pass registers again to bring the road back.
    if (!road) GetWindowRoads().GenerateCertificate = nullptr;
    else RegisterSetsWindowRoads();
    bool offered = false, certificateShown = false;
    ui::SetModalHook([&](HWND entry) {
      CWnd* button = CWnd::FromHandle(entry)->GetDlgItem(IDC_AGENTLESS_CERTIFICATE);
      ASSERT_NE(button, nullptr);
      offered = button->IsWindowVisible();
      if (offered) {
        // The click below opens a second modal window while the first is still open, so its hook
        // has to be in place beforehand.
        ui::SetModalHook([&](HWND certificate) {
          certificateShown = dynamic_cast<CCertificatePropDlg*>(CWnd::FromHandlePermanent(certificate)) != nullptr;
          ui::test::Click(certificate, IDCANCEL);
        });
        ui::test::Click(entry, IDC_AGENTLESS_CERTIFICATE);
      }
      ui::test::Click(entry, IDCANCEL);
    });
    CAgentlessComputerInfoDlg dialog(CAgentlessFileSystem::CComputerData(), nullptr);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(offered, road);
    EXPECT_EQ(certificateShown, road);
  }
}

}  // namespace
