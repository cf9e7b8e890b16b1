// The support data page: what it offers at first, how its choices depend
// on each other, and the package it writes on Finish, opened with a ZIP
// reader that is not ours and searched for every secret of the sets and
// settings.
#include "storage/SupportRequestDataPage.h"

#include "engine/base/BackupFileNames.h"
#include "gui/Globals.h"
#include "gui/LogoPropertySheet.h"
#include "gui/PageTitles.h"
#include "storage/tests/SupportTestSupport.h"
#include "util/FileUtil.h"

namespace {

using Entries = std::map<std::string, std::string>;

class SupportRequestDataPageTest : public supporttest::SupportFixture {
 protected:
  // Runs the wizard: `drive` acts on the page, then Finish (or Cancel) is
  // pressed. The package's entries, read before the package is removed.
  Entries Run(const std::function<void(HWND page)>& drive, bool finish = true) {
    CLogoPropertySheet sheet(_T(""), nullptr);
    CSupportRequestDataPage page;
    AddPageWithTitle(g_PageTitles, &sheet, &page, 2263);
    sheet.SetWizardMode();
    ui::SetModalHook([&](HWND) {
      ui::SetModalHook(nullptr);
      if (drive) drive(page.m_hWnd);
      sheet.PressButton(finish ? PSBTN_FINISH : PSBTN_CANCEL);
    });
    m_nResult = sheet.DoModal();
    m_strPackage = page.m_strPackageFile;
    return m_strPackage.IsEmpty() ? Entries() : supporttest::Unzip(ov::test::ToUtf8(m_strPackage), m_scratch);
  }
  static std::vector<std::string> Names(const Entries& entries) {
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    return names;
  }
  static bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }

  INT_PTR m_nResult = 0;
  KString m_strPackage;
};

TEST_F(SupportRequestDataPageTest, EverySetIsOfferedCheckedAndEveryPartGoesIntoThePackage) {
  std::vector<std::u16string> rows;
  bool sets = false, logs = false, registry = false, listOn = false, finishOnly = false;
  std::u16string sessions;
  const Entries entries = Run([&](HWND page) {
    CCheckListBox* list = dynamic_cast<CCheckListBox*>(CWnd::FromHandle(GetDlgItem(page, IDC_SUPPORT_SETS)));
    ASSERT_NE(nullptr, list);
    for (int row = 0; row < list->GetCount(); ++row) {
      CString text;
      list->GetText(row, text);
      rows.push_back(text.str() + (list->GetCheck(row) ? u" [x]" : u" [ ]"));
    }
    sets = Checked(page, IDC_SUPPORT_INCLUDE_SETS);
    logs = Checked(page, IDC_SUPPORT_INCLUDE_LOGS);
    registry = Checked(page, IDC_SUPPORT_INCLUDE_REGISTRY);
    listOn = Enabled(page, IDC_SUPPORT_SETS) && Enabled(page, IDC_SUPPORT_SESSIONS);
    sessions = ItemText(page, IDC_SUPPORT_SESSIONS);
    finishOnly = IsWindowEnabled(GetDlgItem(GetParent(page), ID_WIZFINISH)) &&
                 !IsWindowVisible(GetDlgItem(GetParent(page), ID_WIZNEXT));
  });
  EXPECT_EQ(ID_WIZFINISH, m_nResult);
  EXPECT_EQ((std::vector<std::u16string>{u"Documents [x]", u"Server copy [x]", u"Cloud [x]"}), rows);
  EXPECT_TRUE(sets);
  EXPECT_TRUE(logs);  // switched on with the sets
  EXPECT_TRUE(registry);
  EXPECT_TRUE(listOn);
  EXPECT_EQ(u"2", sessions);
  EXPECT_TRUE(finishOnly);
  EXPECT_EQ(ov::test::ToUtf8(GetFNFromSessionBackupHome(_T("support.sdt"), 0)), ov::test::ToUtf8(m_strPackage));
  // The cloud set has no log yet: that file is left out.
  EXPECT_EQ((std::vector<std::string>{"0.log", "0.ovt", "1.log", "1.ovt", "2.ovt", "HKEY_CURRENT_USER.ovreg",
                                      "HKEY_LOCAL_MACHINE.ovreg"}),
            Names(entries));
  // The last two sessions of the log; the set, the settings without secrets.
  EXPECT_EQ(std::string::npos, entries.at("0.log").find("Run 1"));
  EXPECT_NE(std::string::npos, entries.at("0.log").find("BEGIN\tRun 2"));
  EXPECT_NE(std::string::npos, entries.at("0.log").find("BEGIN\tRun 3"));
  EXPECT_NE(std::string::npos, entries.at("1.ovt").find("Description=Server copy"));
  EXPECT_NE(std::string::npos, entries.at("1.ovt").find("FTPServer=ftp.example.org"));
  EXPECT_NE(std::string::npos, entries.at("HKEY_CURRENT_USER.ovreg").find("\"Language\"=sz:\"English\""));
  EXPECT_NE(std::string::npos, entries.at("HKEY_CURRENT_USER.ovreg").find("\"ProxyPassword\"=sz:\"\""));
  EXPECT_NE(std::string::npos, entries.at("HKEY_LOCAL_MACHINE.ovreg").find("/opt/ovindo"));
  EXPECT_EQ(std::vector<std::string>{}, SecretsIn(entries));
  // Nothing of the making is left behind beside the package.
  EXPECT_EQ(std::vector<std::string>{"support.sdt"}, HomeDataNamesLike("support"));
}

TEST_F(SupportRequestDataPageTest, ChoicesDecideWhatIsPacked) {
  const struct {
    const char* name;
    std::vector<int> clicks;         // check boxes clicked in order
    std::vector<int> uncheckedRows;  // set rows unchecked first
    const char16_t* sessions;
    std::vector<std::string> names;  // of the entries
    bool greyed;                     // the set list and its neighbours
  } rows[] = {
      {"no sets: the list and the log choices grey, nothing of a set is packed even if checked",
       {IDC_SUPPORT_INCLUDE_SETS}, {}, u"2", {"HKEY_CURRENT_USER.ovreg", "HKEY_LOCAL_MACHINE.ovreg"}, true},
      {"a set unchecked in the middle leaves a gap in the numbers", {}, {1}, u"2",
       {"0.log", "0.ovt", "2.ovt", "HKEY_CURRENT_USER.ovreg", "HKEY_LOCAL_MACHINE.ovreg"}, false},
      {"no logs, no settings", {IDC_SUPPORT_INCLUDE_LOGS, IDC_SUPPORT_INCLUDE_REGISTRY}, {}, u"2",
       {"0.ovt", "1.ovt", "2.ovt"}, false},
      {"nothing at all: no package", {IDC_SUPPORT_INCLUDE_SETS, IDC_SUPPORT_INCLUDE_REGISTRY}, {}, u"2", {}, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool greyed = false;
    const Entries entries = Run([&](HWND page) {
      auto* list = dynamic_cast<CCheckListBox*>(CWnd::FromHandle(GetDlgItem(page, IDC_SUPPORT_SETS)));
      for (int unchecked : row.uncheckedRows) list->SetCheck(unchecked, 0);
      ui::test::TypeText(page, IDC_SUPPORT_SESSIONS, row.sessions);
      for (int id : row.clicks) ui::test::Click(page, id);
      greyed = !Enabled(page, IDC_SUPPORT_SETS) && !Enabled(page, IDC_SUPPORT_INCLUDE_LOGS) &&
               !Enabled(page, IDC_SUPPORT_SESSIONS);
    });
    EXPECT_EQ(row.greyed, greyed);
    EXPECT_EQ(row.names, Names(entries));
    EXPECT_EQ(row.names.empty(), m_strPackage.IsEmpty() != 0);
    EXPECT_EQ(std::vector<std::string>{}, SecretsIn(entries));
  }
}

TEST_F(SupportRequestDataPageTest, TheNumberOfSessionsIsReadAsADecimalNumber) {
  const struct {
    const char16_t* typed;
    int sessions;  // of the first set's log in the package
  } rows[] = {{u"1", 1}, {u"3", 3}, {u"7", 3}, {u"", 1}, {u"0", 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.typed));
    const Entries entries = Run([&](HWND page) { ui::test::TypeText(page, IDC_SUPPORT_SESSIONS, row.typed); });
    int begins = 0;
    for (size_t at = entries.at("0.log").find("BEGIN"); at != std::string::npos;
         at = entries.at("0.log").find("BEGIN", at + 1))
      ++begins;
    EXPECT_EQ(row.sessions, begins);
  }
}

TEST_F(SupportRequestDataPageTest, FinishingAgainReplacesThePackageAndCancelWritesNone) {
  Run(nullptr);
  ASSERT_FALSE(m_strPackage.IsEmpty());
  const std::string first = storagetest::ReadAll(ov::test::ToUtf8(m_strPackage));
  const Entries second = Run([&](HWND page) { ui::test::Click(page, IDC_SUPPORT_INCLUDE_SETS); });
  EXPECT_EQ((std::vector<std::string>{"HKEY_CURRENT_USER.ovreg", "HKEY_LOCAL_MACHINE.ovreg"}), Names(second));
  EXPECT_NE(first, storagetest::ReadAll(ov::test::ToUtf8(m_strPackage)));

  RemoveFile(m_strPackage);
  const Entries cancelled = Run(nullptr, false);
  EXPECT_EQ(IDCANCEL, m_nResult);
  EXPECT_TRUE(m_strPackage.IsEmpty());
  EXPECT_TRUE(cancelled.empty());
  EXPECT_EQ(std::vector<std::string>{}, HomeDataNamesLike("support"));
}

TEST_F(SupportRequestDataPageTest, SecretsAreFoundByTheirNamesAndByPrivateKeys) {
  KStringArray fields;
  for (const char16_t* field :
       {u"Password=a", u"FTPPassword=b", u"FTPUser=c", u"RemoteFTPUser=d", u"MailPassword=e", u"ApiToken=f",
        u"AccessSecret=g", u"Note=-----BEGIN RSA PRIVATE KEY-----h", u"FTPServer=ftp.example.org", u"KeyName=default",
        u"Description=My passwords folder", u"Command1.0=mysqldump -u root --password=hunter2 db",
        u"Command2.1=/usr/bin/true", u"broken line"})
    fields.Add(field);
  CSupportRequestDataPage::RemoveSecrets(fields);
  std::vector<std::string> kept;
  for (int i = 0; i < fields.GetSize(); ++i) kept.push_back(ov::test::ToUtf8(fields[i]));
  EXPECT_EQ((std::vector<std::string>{"Password=", "FTPPassword=", "FTPUser=", "RemoteFTPUser=", "MailPassword=",
                                      "ApiToken=", "AccessSecret=", "Note=", "FTPServer=ftp.example.org",
                                      "KeyName=default", "Description=My passwords folder",
                                      "Command1.0=mysqldump -u root --password=[hidden]", "Command2.1=/usr/bin/true",
                                      "broken line"}),
            kept);
}

// Each choice of the page reads whole on its one line, in the words the
// program ships: the box and its gap before the words, then the words.
TEST_F(SupportRequestDataPageTest, EveryChoiceReadsWholeOnItsLine) {
  constexpr int kBox = 20;
  Run(
      [&](HWND page) {
        for (int id : {IDC_SUPPORT_INCLUDE_SETS, IDC_SUPPORT_INCLUDE_LOGS, IDC_SUPPORT_INCLUDE_REGISTRY}) {
          SCOPED_TRACE(ov::test::ToUtf8(KString(ItemText(page, id).c_str())));
          EXPECT_LE(storagewin::TextWidth(page, id) + kBox, storagewin::PlaceOf(page, id).Width());
        }
        SCOPED_TRACE("the sessions' label");
        EXPECT_LE(storagewin::TextWidth(page, IDC_SUPPORT_SESSIONS_LABEL),
                  storagewin::PlaceOf(page, IDC_SUPPORT_SESSIONS_LABEL).Width());
      },
      false);
}

}  // namespace
