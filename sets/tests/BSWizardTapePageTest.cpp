// The set wizard's tape page: it offers the tape units of this computer,
// and its link (command 120) runs the wizard that reaches a unit another
// computer shares, whose record the set then takes, password and all.
#include <gtest/gtest.h>

#include <string>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/storages/media/SharedTapeUnitsDatabase.h"
#include "engine/storages/media/TapeSharingServer.h"
#include "testing/TapeTestSupport.h"
#include "gui/Globals.h"
#include "resources/storage.h"
#include "sets/BSWizardPage.h"
#include "sets/tests/PageHost.h"
#include "sets/tests/WizardTestHome.h"

namespace {

std::string Narrow(const KString& text) { return ov::test::ToUtf8(static_cast<const TCHAR*>(text)); }
// Widens byte by byte, so it is right for ASCII only; here it gets the digits of a port number.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Both units are image files in the temporary folder, so they appear as units of this computer.
// The test also shares the second one through a server on the same machine, which makes one unit
// reachable both ways.
class BSWizardTapePageTest : public WizardTestHome {
 protected:
  void SetUp() override {
    WizardTestHome::SetUp();
    m_strLocal = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("local.tape"));
    m_strShared = m_Units.Make(tapetest::UnitKind::File, m_folder.Native("shared.tape"));
    // The units of this computer as the program read them at its start.
    g_TapeUnits->Get();
  }
  // The unit and device lists are globals that outlive the test, so they are emptied here. The
  // hook is cleared here as well, because a failed ASSERT leaves the test body before its own
  // reset.
  void TearDown() override {
    g_TapeUnits->Free();
    g_TapeDevices->RemoveAll(1);
    ui::SetModalHook(nullptr);
    WizardTestHome::TearDown();
  }
  static std::vector<std::string> Rows(CBSWizardPage& page) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.GetTapeList().GetCount(); ++i) {
      CString text;
      page.GetTapeList().GetText(i, text);
      rows.push_back(ov::test::ToUtf8(text.GetString()));
    }
    return rows;
  }

  tapetest::CTapeUnitFixture m_Units;
  ov::test::TempFolder m_folder;
  KString m_strLocal;
  KString m_strShared;
};

TEST_F(BSWizardTapePageTest, TheLinkAddsAUnitAnotherComputerShares) {
  CTapeSharingServer server;
  unsigned port = 0;
  // The port found here is used three times: written to the shared units' database, typed into the
  // wizard and expected in the set's record.
  port = ov::test::StartOnFreePort([&server](unsigned free) { return server.Start(free) != FALSE; });
  ASSERT_TRUE(server.IsRunning()) << Narrow(server.GetErrorText());
  KStringArray names, passwords;
  // The two arrays run in parallel: the password at an index belongs to the unit name at that
  // index.
  names.Add(m_strShared);
  passwords.Add(_T("secret-9"));
  ASSERT_TRUE(CSharedTapeUnitsDatabase::Write(names, passwords, static_cast<int>(port)));

  CDirInfo set;
  set.m_nStorageType = CReserveSet::STORAGE_TAPE;
  CBSWizardPage page(IDD_BSW_TAPE, &set);
  PageHost host(&page);
  ASSERT_TRUE(host.Open());
  // By model and path, with the tape in each.
  const std::vector<std::string> local = {"Tape image (tape unit, " + Narrow(m_strLocal) + ") \u2014 Tape loaded",
                                          "Tape image (tape unit, " + Narrow(m_strShared) + ") \u2014 Tape loaded"};
  EXPECT_EQ(local, Rows(page)) << "the units of this computer";

  // The lambda captures itself by reference to set itself again, which needs a named std::function
  // rather than auto.
  std::function<void(HWND)> hook = [&](HWND window) {
    ui::SetModalHook(hook);
    auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window));
    if (!sheet) return;
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_SERVER, u"127.0.0.1");
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PORT, U16(std::to_string(port)));
    sheet->PressButton(PSBTN_NEXT);
    // The active page is fetched anew because Next has changed it: the password field is on the
    // page after server and port.
    ui::test::TypeText(sheet->GetActivePage()->m_hWnd, IDC_MAPTAPE_PASSWORD, u"secret-9");
    sheet->PressButton(PSBTN_FINISH);
  };
  ui::SetModalHook(hook);
  // SendMessage returns only after the command is handled, so the hook must be set before it and
  // the list can be read right after.
  page.SendMessage(WM_COMMAND, CBSWizardPage::kRemoteTapeCommand, 0);
  ui::SetModalHook(nullptr);

  const std::vector<std::string> rows = Rows(page);
  ASSERT_EQ(3u, rows.size());
  EXPECT_NE(std::string::npos, rows[2].find("127.0.0.1")) << rows[2];
  EXPECT_EQ(2, page.GetTapeList().GetCurSel()) << "the unit just reached is chosen";
  ASSERT_TRUE(page.UpdateData(TRUE));
  // The name equals that of local row 1, so only server, port and password show that the remote
  // unit was taken.
  EXPECT_EQ(Narrow(m_strShared), Narrow(set.m_TapeDevice.m_strUnitName));
  EXPECT_EQ("127.0.0.1", Narrow(set.m_TapeDevice.m_strServer));
  EXPECT_EQ(static_cast<int>(port), set.m_TapeDevice.m_nPort);
  EXPECT_EQ("secret-9", Narrow(set.m_TapeDevice.m_strPassword));
  EXPECT_TRUE(m_messages.empty());

  // Choosing a unit of this computer again leaves the other's record.
  page.GetTapeList().SetCurSel(0);
  ASSERT_TRUE(page.UpdateData(TRUE));
  EXPECT_EQ(Narrow(m_strLocal), Narrow(set.m_TapeDevice.m_strUnitName));
  // Empty fields prove that the whole record was replaced, not just the unit name.
  EXPECT_TRUE(set.m_TapeDevice.m_strServer.IsEmpty());
  EXPECT_TRUE(set.m_TapeDevice.m_strPassword.IsEmpty());
}

}  // namespace
