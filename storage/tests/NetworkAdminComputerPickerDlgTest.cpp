// Browse on a managed computer's page: the console's computers and the
// hosts Avahi names (an avahi-browse of the test's own on the path stands
// for the daemon's answer), or, where Avahi is not at hand, the console's
// computers and a note that says so.
#include "storage/NetworkAdminComputerPickerDlg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "gui/tests/ShellTestHome.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "storage/NetworkAdminClientPropPage.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// The code page is named so that the result does not hang on a default one.
std::string Utf8Of(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

// Each test runs with m_Bin at the front of PATH, so the avahi-browse that Avahi() writes there is
// the one found. Show() drives the picker from inside its own modal loop and hands back what it
// displayed.
class NetworkAdminComputerPickerDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    const char* path = getenv("PATH");
    m_strPath = path ? path : "";
    // In front, so the test's script wins over an installed avahi-browse; the old path stays
    // behind it because the script still needs cat.
    setenv("PATH", (m_Bin.Native() + ":" + m_strPath).c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so later tests would otherwise keep looking in
    // this folder.
    setenv("PATH", m_strPath.c_str(), 1);
    ShellTestHome::TearDown();
  }
  // An avahi-browse that prints `output` and ends with `code`.
  void Avahi(const std::string& output, int code) {
    // The output goes into a file that the script prints, so its quotes and semicolons never pass
    // through the shell's parsing.
    m_Bin.Write("output", output);
    m_Bin.Write("avahi-browse", "#!/bin/sh\ncat '" + m_Bin.Native("output") + "'\nexit " + std::to_string(code) + "\n");
    chmod(m_Bin.Native("avahi-browse").c_str(), 0700);
  }
  // The rows the picker shows and its note; the row `pick` is chosen
  // (-1: Cancel).
  std::vector<std::string> Show(const KStringArray& known, int pick, std::string& note, KString& chosen) {
    std::vector<std::string> rows;
    CNetworkAdminComputerPickerDlg picker(nullptr, known);
    // DoModal does not return until the dialog ends, so the hook has to be in place first; it
    // reads the rows and the note while the controls exist, then presses a button.
    ui::SetModalHook([&](HWND hwnd) {
      // Cleared at once, so the hook, which refers to locals of this call, cannot run for a later
      // dialog.
      ui::SetModalHook(nullptr);
      for (int i = 0; i < picker.m_List.GetCount(); ++i) {
        CString text;
        picker.m_List.GetText(i, text);
        rows.push_back(Utf8Of(KString(static_cast<const TCHAR*>(text))));
      }
      CString shown;
      picker.GetDlgItemText(IDC_NA_PICKER_NOTE, shown);
      note = Utf8Of(KString(static_cast<const TCHAR*>(shown)));
      if (pick < 0) {
        ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      picker.m_List.SetCurSel(pick);
      ui::test::Click(hwnd, IDOK);
    });
    const INT_PTR result = picker.DoModal();
    // Cancel empties `chosen`, so a name from an earlier call does not linger in the caller's
    // variable.
    chosen = result == IDOK ? picker.GetChosen() : KString();
    return rows;
  }

  ov::test::TempFolder m_Bin;
  std::string m_strPath;
};

TEST_F(NetworkAdminComputerPickerDlgTest, AvahisResolvedLinesGiveEachHostOnce) {
  // Two hosts come out of seven lines. The "+" line has no host field, pc1.local is resolved for
  // IPv4 and IPv6 but counts once, "bad host" holds a space, and the last two lines end before a
  // host is named.
  const std::string output =
      "+;eth0;IPv4;pc1;_workstation._tcp;local\n"
      "=;eth0;IPv4;pc1 [aa:bb];_workstation._tcp;local;pc1.local;192.168.1.5;9;\n"
      "=;eth0;IPv6;pc1 [aa:bb];_workstation._tcp;local;pc1.local;fe80::1;9;\n"
      "=;eth0;IPv4;Printer;_ipp._tcp;local;printer-2.local;192.168.1.9;631;\"txtvers=1\"\n"
      "=;eth0;IPv4;odd;_ssh._tcp;local;bad host;192.168.1.7;22;\n"
      "=;eth0;IPv4;cut;_ssh._tcp;local\n"
      "garbage\n";
  const KStringArray hosts = CNetworkAdminComputerPickerDlg::ParseAvahiHosts(output);
  ASSERT_EQ(hosts.GetSize(), 2);
  EXPECT_EQ(Utf8Of(hosts[0]), "pc1.local");
  EXPECT_EQ(Utf8Of(hosts[1]), "printer-2.local");
}

TEST_F(NetworkAdminComputerPickerDlgTest, TheConsolesComputersAndTheNetworksHostsAreOffered) {
  KStringArray known;
  known.Add(_T("office-pc"));
  // Differs from Avahi's pc1.local only in case: the host is not listed a second time, and the
  // console's spelling is the one that stays.
  known.Add(_T("PC1.local"));
  const struct {
    const char* Name;
    std::string Output;
    int Code;
    std::vector<std::string> Rows;
    const char* Note;
  } rows[] = {
      {"Avahi answers", "=;eth0;IPv4;pc1;_workstation._tcp;local;pc1.local;192.168.1.5;9;\n"
                        "=;eth0;IPv4;nas;_smb._tcp;local;nas.local;192.168.1.6;445;\n",
       0, {"office-pc", "PC1.local", "nas.local"}, "The list names the computers of this console and the hosts"},
      {"no daemon", "", 255, {"office-pc", "PC1.local"}, "Avahi is not at hand here"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Avahi(row.Output, row.Code);
    std::string note;
    KString chosen;
    // Row 1 is PC1.local in both cases, because the console's own computers come before the hosts
    // found.
    EXPECT_EQ(Show(known, 1, note, chosen), row.Rows);
    EXPECT_NE(note.find(row.Note), std::string::npos) << note;
    EXPECT_EQ(Utf8Of(chosen), "PC1.local");
    EXPECT_TRUE(Show(known, -1, note, chosen).size() == row.Rows.size() && chosen.IsEmpty());
  }
}

// The page's Browse puts the chosen name into the name field.
TEST_F(NetworkAdminComputerPickerDlgTest, BrowseOnTheComputersPageFillsTheName) {
  Avahi("=;eth0;IPv4;nas;_smb._tcp;local;nas.local;192.168.1.6;445;\n", 0);
  CNAClientInfo record;
  CPropertySheet sheet(_T(""), nullptr);
  CNetworkAdminClientPropPage client(&record);
  KStringArray known;
  known.Add(_T("office-pc"));
  client.SetKnownComputers(known);
  sheet.AddPage(&client);
  sheet.SetWizardMode();
  std::string typed;
  // Hooks are nested because two modal loops are: this one runs for the sheet and sets the next
  // before it clicks Browse, since that click returns only when the picker has closed.
  ui::SetModalHook([&](HWND) {
    ui::SetModalHook([&](HWND picker) {
      ui::SetModalHook(nullptr);
      CListBox* list = static_cast<CListBox*>(CWnd::FromHandle(::GetDlgItem(picker, IDC_NA_PICKER_LIST)));
      // Row 0 is office-pc, the known computer; row 1 is nas.local from Avahi.
      list->SetCurSel(1);
      ui::test::Click(picker, IDOK);
    });
    HWND page = ::GetParent(::GetDlgItem(client.m_hWnd, IDC_NA_CLIENT_NAME));
    ui::test::Click(page, IDC_NA_CLIENT_BROWSE);
    CString text;
    CWnd::FromHandle(page)->GetDlgItemText(IDC_NA_CLIENT_NAME, text);
    typed = Utf8Of(KString(static_cast<const TCHAR*>(text)));
    // The name was read while the page still existed; Cancel now ends DoModal.
    sheet.PressButton(PSBTN_CANCEL);
  });
  sheet.DoModal();
  EXPECT_EQ(typed, "nas.local");
}

}  // namespace
