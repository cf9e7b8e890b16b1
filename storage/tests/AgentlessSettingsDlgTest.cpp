// The agentless list and its entry dialog: what a new entry proposes, rows
// added, edited and deleted and saved only on OK, and an entry tested
// against a real agent on loopback.
#include "storage/AgentlessSettingsDlg.h"

#include <filesystem>
#include <fstream>

#include "agentless/tests/AgentlessTestSupport.h"
#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/base/BackupFileNames.h"
#include "testing/ServerTestSupport.h"
#include "storage/AgentlessComputerInfoDlg.h"
#include "storage/tests/StorageTestSupport.h"
#include "engine/agentclient/SealKey.h"
#include "engine/agentclient/SecretStore.h"
#include "testing/MemorySecretStore.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"

namespace {

namespace fs = std::filesystem;

using Record = CAgentlessFileSystem::CComputerData;

Record MakeRecord(const TCHAR* computer, const TCHAR* user, const TCHAR* first, const TCHAR* second) {
  Record record;
  record.m_strComputerName = computer;
  record.m_strUserName = user;
  record.m_strPassword = _T("secret");
  record.m_strFirstPEMFile = first;
  record.m_strSecondPEMFile = second;
  return record;
}

class AgentlessSettingsDlgTest : public storagewin::StorageWindowTest {
 protected:
  void SetUp() override {
    storagewin::StorageWindowTest::SetUp();
    m_oem.AGENTLESS_SERVICE_NAME = _T("ovagent");
    m_strPath = GetFNFromSessionBackupHome(_T("agentless.dat"), 0);
  }
  void SaveList(const std::vector<Record>& records) {
    CAgentlessDatabase database;
    for (const Record& record : records) database.Add(record);
    ASSERT_TRUE(database.Save(m_strPath, _T("")));
  }
  std::vector<Record> ReadList() {
    CAgentlessDatabase database;
    std::vector<Record> records;
    if (!database.Read(m_strPath, _T(""))) return records;
    for (auto* record = database.GetFirst(); record; record = database.GetNext()) records.push_back(*record);
    return records;
  }
  // Runs the list with `act` on it; the dialog's result.
  INT_PTR Run(const std::function<void(HWND, CAgentlessSettingsDlg&)>& act) {
    CAgentlessSettingsDlg dialog(m_strPath, nullptr);
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      act(hwnd, dialog);
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    return dialog.DoModal();
  }
  // The next entry dialog gets `fill` and then OK (or `button`).
  static void NextEntry(const std::function<void(HWND)>& fill, int button = IDOK) {
    ui::SetModalHook([fill, button](HWND hwnd) {
      ui::SetModalHook(nullptr);
      fill(hwnd);
      ui::test::Click(hwnd, button);
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
  }

  KString m_strPath;
};

TEST_F(AgentlessSettingsDlgTest, ANewEntryProposesTheUsualValuesAndSharedFiles) {
  struct Row {
    const char* what;
    std::vector<Record> existing;
    const TCHAR* first;
    const TCHAR* second;
  } rows[] = {
      {"no entries", {}, _T(""), _T("")},
      {"one shared, one not",
       {MakeRecord(_T("a"), _T("u"), _T("/k/Engine.pem"), _T("/k/a.pem")),
        MakeRecord(_T("b"), _T("u"), _T("/k/engine.PEM"), _T("/k/b.pem"))},
       _T("/k/Engine.pem"),
       _T("")},
      {"an empty value counts", {MakeRecord(_T("a"), _T("u"), _T(""), _T("/k/x.pem")), MakeRecord(_T("b"), _T("u"), _T("/k/e.pem"), _T("/k/x.pem"))},
       _T(""),
       _T("/k/x.pem")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(ov::test::ToUtf8(m_strPath));
    if (!row.existing.empty()) SaveList(row.existing);
    Record proposed;
    Run([&](HWND, CAgentlessSettingsDlg& dialog) { proposed = dialog.MakeNewRecord(); });
    EXPECT_EQ(proposed.m_nPort, 4355);
    EXPECT_EQ(proposed.m_nTimeout, 300);
    EXPECT_EQ(proposed.m_bTLS, 1);
    EXPECT_EQ(proposed.m_strServiceName, KString(_T("ovagent")));
    EXPECT_EQ(proposed.m_strFirstPEMFile, KString(row.first));
    EXPECT_EQ(proposed.m_strSecondPEMFile, KString(row.second));
  }
  // A confirmed fingerprint names one agent: a new entry never takes it over,
  // even from entries that all share it.
  Record a = MakeRecord(_T("a"), _T("u"), _T("/k/e.pem"), _T("")), b = MakeRecord(_T("b"), _T("u"), _T("/k/e.pem"), _T(""));
  a.m_strAgentFingerprint = b.m_strAgentFingerprint = _T("AB:CD:EF");
  SaveList({a, b});
  Record proposed;
  Run([&](HWND, CAgentlessSettingsDlg& dialog) { proposed = dialog.MakeNewRecord(); });
  EXPECT_TRUE(proposed.m_strAgentFingerprint.IsEmpty());
}

// The list heads its columns with the words that label the same values in
// the entry, without the labels' colons.
TEST_F(AgentlessSettingsDlgTest, TheListsHeadingsAreTheEntrysLabelsWithoutTheirColons) {
  SaveList({MakeRecord(_T("alpha"), _T("ann"), _T("/k/e.pem"), _T(""))});
  Run([&](HWND hwnd, CAgentlessSettingsDlg& dialog) {
    std::vector<std::u16string> headings;
    for (int column = 0; column < 2; ++column) {
      char16_t text[64] = {};
      LVCOLUMNW info{};
      info.mask = LVCF_TEXT;
      info.pszText = text;
      info.cchTextMax = 64;
      ASSERT_TRUE(dialog.m_List.GetColumn(column, &info));
      headings.push_back(text);
    }
    EXPECT_EQ(headings, (std::vector<std::u16string>{u"Server", u"User name"}));
    std::u16string label;
    dialog.m_List.SetCurSel(0);
    NextEntry(
        [&](HWND entry) {
          char16_t text[64] = {};
          ::GetDlgItemTextW(entry, IDC_AGENTLESS_USER_LABEL, text, 64);
          label = text;
        },
        IDCANCEL);
    ui::test::Click(hwnd, IDC_AGENTLESS_EDIT);
    EXPECT_EQ(label, u"User name:");
  });
}

// Opened where the key of its passwords is out of reach (the desktop's
// secret store that keeps it does not answer), the list keeps every
// password as it was read: the entry shows it locked with the reason, a
// new password is refused, and the list saved and opened again with the
// key holds every password as before.
TEST_F(AgentlessSettingsDlgTest, PasswordsThatCannotBeOpenedAreKeptThroughASave) {
  auto store = std::make_shared<ov::test::CMemorySecretStore>();
  CSecretStore::SetCurrent(store);
  CSealKey::ForgetKeys();
  Record alpha = MakeRecord(_T("alpha"), _T("ann"), _T("/k/e.pem"), _T(""));
  Record beta = MakeRecord(_T("beta"), _T("bob"), _T("/k/e.pem"), _T(""));
  beta.m_strPassword = _T("beta secret");
  SaveList({alpha, beta});
  store->Answers = false;
  CSealKey::ForgetKeys();  // a new start of the program

  std::u16string shownPassword, explanation;
  bool passwordEnabled = true;
  Run([&](HWND hwnd, CAgentlessSettingsDlg& dialog) {
    MessageAnswer = IDNO;  // no connection test
    dialog.m_List.SetCurSel(0);
    NextEntry([&](HWND entry) {
      shownPassword = ItemText(entry, IDC_AGENTLESS_PASSWORD);
      passwordEnabled = ::IsWindowEnabled(::GetDlgItem(entry, IDC_AGENTLESS_PASSWORD));
      explanation = ItemText(entry, IDC_AGENTLESS_EXPLANATION);
      ui::test::TypeText(entry, IDC_AGENTLESS_USER, u"anna");
    });
    ui::test::Click(hwnd, IDC_AGENTLESS_EDIT);
    Shown.clear();
    NextEntry([&](HWND entry) {
      ui::test::TypeText(entry, IDC_AGENTLESS_COMPUTER, u"gamma");
      ui::test::TypeText(entry, IDC_AGENTLESS_USER, u"gus");
      ui::test::TypeText(entry, IDC_AGENTLESS_PEM1, u"/k/e.pem");
      ui::test::TypeText(entry, IDC_AGENTLESS_PASSWORD, u"gamma secret");
    });
    ui::test::Click(hwnd, IDC_AGENTLESS_ADD);
    EXPECT_EQ(dialog.m_List.GetItemCount(), 2) << "the new password cannot be kept";
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(u"", shownPassword);
  EXPECT_FALSE(passwordEnabled);
  EXPECT_EQ(0u, explanation.rfind(u"The password stays locked: Its key is kept in the desktop's secret store, which does "
                                  u"not answer here"))
      << ov::test::ToUtf8(explanation.c_str());
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown[0], Text(IDS_PASSWORD_CANNOT_BE_KEPT));

  store->Answers = true;
  CSealKey::ForgetKeys();
  const std::vector<Record> saved = ReadList();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].m_strUserName, KString(_T("anna")));
  EXPECT_EQ(saved[0].m_strPassword, KString(_T("secret")));
  EXPECT_EQ(saved[1].m_strPassword, KString(_T("beta secret")));
  CSecretStore::SetCurrent(nullptr);
  CSealKey::ForgetKeys();
}

TEST_F(AgentlessSettingsDlgTest, RowsChangeOnlyThroughOk) {
  // With TLS (the default) an entry needs the engine's PEM file.
  SaveList({MakeRecord(_T("alpha"), _T("ann"), _T("/k/e.pem"), _T("")), MakeRecord(_T("beta"), _T("bob"), _T("/k/e.pem"), _T(""))});
  // Cancel keeps the file as it was, whatever happened to the rows.
  Run([&](HWND hwnd, CAgentlessSettingsDlg& dialog) {
    dialog.m_List.SetCurSel(0);
    ui::test::Click(hwnd, IDC_AGENTLESS_DELETE);
    EXPECT_EQ(dialog.m_List.GetItemCount(), 1);
  });
  EXPECT_EQ(ReadList().size(), 2u);

  // Edit and Delete without a selection do nothing; an edit, an addition
  // (answered No to the test: no network) and a deletion, then OK.
  std::u16string shownPassword;
  const INT_PTR result = Run([&](HWND hwnd, CAgentlessSettingsDlg& dialog) {
    bool opened = false;
    ui::SetModalHook([&](HWND) { opened = true; });
    ui::test::Click(hwnd, IDC_AGENTLESS_EDIT);
    ui::test::Click(hwnd, IDC_AGENTLESS_DELETE);
    ui::SetModalHook(nullptr);
    EXPECT_FALSE(opened);
    EXPECT_EQ(dialog.m_List.GetItemCount(), 2);

    dialog.m_List.SetCurSel(1);
    MessageAnswer = IDNO;
    NextEntry([&](HWND entry) {
      // The password shows only hidden.
      EXPECT_TRUE(::GetWindowLongPtrW(::GetDlgItem(entry, IDC_AGENTLESS_PASSWORD), GWL_STYLE) & ES_PASSWORD);
      ui::test::TypeText(entry, IDC_AGENTLESS_USER, u"bert");
    });
    ui::test::Click(hwnd, IDC_AGENTLESS_EDIT);
    EXPECT_EQ(dialog.m_List.GetItemText(1, 1).str(), u"bert");

    NextEntry([&](HWND entry) {
      ui::test::TypeText(entry, IDC_AGENTLESS_COMPUTER, u"gamma.example.org");
      ui::test::TypeText(entry, IDC_AGENTLESS_USER, u"gus");
      ui::test::TypeText(entry, IDC_AGENTLESS_PASSWORD, u"pw");
    });
    ui::test::Click(hwnd, IDC_AGENTLESS_ADD);
    dialog.m_List.SetCurSel(0);
    ui::test::Click(hwnd, IDC_AGENTLESS_DELETE);
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  const std::vector<Record> saved = ReadList();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].m_strUserName, KString(_T("bert")));
  EXPECT_EQ(saved[1].m_strComputerName, KString(_T("gamma.example.org")));
  EXPECT_EQ(saved[1].m_strPassword, KString(_T("pw")));
  EXPECT_EQ(saved[1].m_strLogFile, CAgentlessComputerInfoDlg::GetAgentlessLogFileName(_T("gamma.example.org")));
  // Enciphered at rest: the password is nowhere in the file.
  std::ifstream in(ov::test::ToUtf8(m_strPath));
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text.find("\tpw\t"), std::string::npos);
  EXPECT_EQ(text.find("secret"), std::string::npos);

  // Deleting every row and OK saves an empty list.
  Run([&](HWND hwnd, CAgentlessSettingsDlg& dialog) {
    while (dialog.m_List.GetItemCount()) {
      dialog.m_List.SetCurSel(0);
      ui::test::Click(hwnd, IDC_AGENTLESS_DELETE);
    }
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_TRUE(ReadList().empty());
  EXPECT_TRUE(fs::exists(ov::test::ToUtf8(m_strPath)));
}

TEST_F(AgentlessSettingsDlgTest, TheEntryFillsTheFolderAndRefusesAnInvalidRecord) {
  struct Row {
    const char* what;
    const char16_t* folderFirst;  // typed before the name, or null
    const char16_t* computer;
    const char16_t* user;
    std::u16string folder;  // afterwards
    INT_PTR result;
  } rows[] = {
      {"filled from the name", nullptr, u"pc.lan", u"u", u"", IDOK},
      {"a typed folder stays", u"//pc/share/agent", u"pc.lan", u"u", u"//pc/share/agent", IDOK},
      {"no user", nullptr, u"pc.lan", u"", u"", IDCANCEL},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.what);
    Shown.clear();
    MessageAnswer = IDNO;
    if (row.folder.empty()) row.folder = static_cast<const TCHAR*>(GetProgramFolder());
    Record start = CAgentlessSettingsDlg(m_strPath, nullptr).MakeNewRecord();
    start.m_strFirstPEMFile = _T("/k/e.pem");
    CAgentlessComputerInfoDlg dialog(start, nullptr);
    std::u16string folder, explanation;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      if (row.folderFirst) ui::test::TypeText(hwnd, IDC_AGENTLESS_FOLDER, row.folderFirst);
      ui::test::TypeText(hwnd, IDC_AGENTLESS_COMPUTER, row.computer);
      ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_AGENTLESS_COMPUTER, EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, IDC_AGENTLESS_COMPUTER)));
      ui::test::TypeText(hwnd, IDC_AGENTLESS_USER, row.user);
      folder = ItemText(hwnd, IDC_AGENTLESS_FOLDER);
      explanation = ItemText(hwnd, IDC_AGENTLESS_EXPLANATION);
      ui::test::Click(hwnd, IDOK);
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    EXPECT_EQ(folder, row.folder);
    // The agent's folder here: the program folder, no Windows share.
    EXPECT_EQ(explanation.find(u"ADMIN$"), std::u16string::npos);
    EXPECT_NE(explanation.find(std::u16string(static_cast<const TCHAR*>(GetProgramFolder()))), std::u16string::npos);
    // Beside the folder: what it is used for here, as nothing reads it.
    EXPECT_NE(explanation.find(u"through its port alone: this folder is kept as a note"), std::u16string::npos)
        << ov::test::ToUtf8(explanation.c_str());
    // The agent's switch, kept as the agent reads it, says what it and its
    // number do: a person here knows no such switches.
    EXPECT_NE(explanation.find(u"/APP runs it in that terminal; 1 asks for TLS"), std::u16string::npos)
        << ov::test::ToUtf8(explanation.c_str());
    if (row.result == IDCANCEL) {
      ASSERT_EQ(Shown.size(), 1u);
      EXPECT_EQ(Shown[0], Text(3443));
    } else {
      // Question 3446 only, answered No: nothing reached the network.
      EXPECT_EQ(Shown.size(), 1u);
      EXPECT_EQ(dialog.m_Record.m_strLogFile.Right(11), KString(_T("/pc_lan.txt")));
      EXPECT_NE(dialog.m_Record.m_strLogFile.Find(_T("agentless.logs")), -1);
    }
  }
}

// The connection test against a real agent on loopback, over TLS.
class AgentlessConnectionTest : public agenttest::CAgentServerHome {
 protected:
  void SetUp() override {
    agenttest::CAgentServerHome::SetUp();
    ui::EnsureApplication();
    g_pfnLangFilePreprocess = UnpackLanguageFile;
    const BOOL loaded = m_Lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")));
    g_pfnLangFilePreprocess = nullptr;
    ASSERT_TRUE(loaded);
    g_pLangManager = &m_Lang;
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      Shown.push_back(text);
      // Yes to the test; the answer given to the agent's certificate; OK
      // keeps an entry whose test failed.
      if (Shown.size() == 1) return IDYES;
      if (text.find(u"(SHA-256)") != std::u16string::npos) return Confirm;
      return Keep;
    });
    std::string key, certificate;
    ASSERT_TRUE(servertest::MakeServerCertificate(m_home, key, certificate));
    std::ifstream k(key), c(certificate);
    m_Pem = m_home + "/engine.pem";
    std::ofstream(m_Pem) << std::string((std::istreambuf_iterator<char>(k)), {})
                         << std::string((std::istreambuf_iterator<char>(c)), {});
    m_settings.nSSLFlags = 1;
    ASSERT_TRUE(Start());
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    g_pLangManager = nullptr;
    agenttest::CAgentServerHome::TearDown();
  }
  CLangManager m_Lang;
  std::vector<std::u16string> Shown;
  int Keep = IDCANCEL;
  int Confirm = IDNO;
  std::string m_Pem;
};

TEST_F(AgentlessConnectionTest, OkTestsTheAgentWithItsPassword) {
  const KString agentPrint = CNetworkSocket::GetCertificateFingerprint(m_settings.strOwnCertificate);
  ASSERT_FALSE(agentPrint.IsEmpty());
  struct Row {
    const char* what;
    const char* password;
    int tls;
    bool pinned;   // the agent's certificate confirmed before
    int confirm;   // the answer to the agent's certificate
    int keep;      // the answer to a failed test
    INT_PTR result;
    bool passed;
  } rows[] = {
      {"right password", agenttest::PASSWORD, 1, true, IDNO, IDCANCEL, IDOK, true},
      {"wrong password, back to the entry", "wrong", 1, true, IDNO, IDCANCEL, IDCANCEL, false},
      {"wrong password, kept anyway", "wrong", 1, true, IDNO, IDOK, IDOK, false},
      {"no TLS: the password is not sent", agenttest::PASSWORD, 0, true, IDNO, IDCANCEL, IDCANCEL, false},
      {"a new agent confirmed by its fingerprint", agenttest::PASSWORD, 1, false, IDYES, IDCANCEL, IDOK, true},
      {"a new agent not confirmed: nothing sent", agenttest::PASSWORD, 1, false, IDNO, IDCANCEL, IDCANCEL, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Shown.clear();
    Keep = row.keep;
    Confirm = row.confirm;
    Record record;
    record.m_strComputerName = agenttest::Text(agenttest::COMPUTER);
    record.m_strUserName = GetUserNameW();
    record.m_strPassword = agenttest::Text(row.password);
    record.m_strFirstPEMFile = agenttest::Text(m_Pem);
    record.m_nPort = static_cast<int>(m_settings.nPort);
    record.m_strAddress = _T("127.0.0.1");
    record.m_bTLS = row.tls;
    if (row.pinned) record.m_strAgentFingerprint = agentPrint;
    CAgentlessComputerInfoDlg dialog(record, nullptr);
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      ui::test::Click(hwnd, IDOK);
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    // The test question, the agent's certificate when it is new, the outcome.
    ASSERT_EQ(Shown.size(), row.pinned ? 2u : 3u);
    if (!row.pinned) {
      const KString asked =
          m_Lang.GetMessage(IDS_AGENTLESS_CONFIRM_CERTIFICATE, agenttest::Text(agenttest::COMPUTER), agentPrint);
      EXPECT_EQ(Shown[1], std::u16string(static_cast<const TCHAR*>(asked)));
    }
    const KString answered = m_Lang.GetMessage(row.passed ? 3447 : 3448);
    EXPECT_EQ(Shown.back().rfind(static_cast<const TCHAR*>(answered), 0), 0u);
    if (!row.passed) {
      EXPECT_GT(Shown.back().size(), static_cast<size_t>(answered.GetLength()) + 2);  // and why
    }
    // A confirmed certificate is pinned in the record; a refused one is not.
    EXPECT_EQ(dialog.m_Record.m_strAgentFingerprint,
              row.pinned || row.confirm == IDYES ? agentPrint : KString());
  }
}

}  // namespace
