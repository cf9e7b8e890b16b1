// The FTP logon dialog: the logons of local FTP sets on offer, the TLS
// boxes kept in the server text as its suffix, and OK only for a complete
// logon.
#include "storage/FTPLogonDlg.h"

#include <functional>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "storage/tests/StorageTestSupport.h"

namespace {

// Drives the FTP logon dialog through its real window and compares what the controls show with
// what ends up in the caller's CLogonInfo. Tests that need earlier logons first save sets with
// AddFtpSet, since the dialog draws its offers from the local set database. Run then hooks the
// modal dialog, lets the test's lambda act on the open window and closes it with a click. Control
// states have to be read inside that lambda, while the window exists; the record itself is checked
// after Run returns.
class FTPLogonDlgTest : public storagewin::StorageWindowTest {
 protected:
  // A set of the local database that sends to `server`.
  static void AddFtpSet(const TCHAR* name, const TCHAR* server, int port, const TCHAR* user, const TCHAR* password,
                        int kind = CBackupStorageInfo::STORAGE_FTP) {
    CDirInfo set;
    set.m_strName = name;
    set.m_strDescription = name;
    set.m_nStorageType = kind;
    set.m_FTPLogon.m_strServer = server;
    set.m_FTPLogon.m_nPort = port;
    set.m_FTPLogon.m_strUser = user;
    set.m_FTPLogon.m_strPassword = password;
    CDirInfoDatabase database(0);
    // A failed ASSERT leaves only this helper, not the calling test, which would go on without the
    // set.
    ASSERT_EQ(CDirInfo::SAVE_OK, database.Save(set));
  }
  // Runs the dialog on `logon`, lets `drive` act on it, then ends it with
  // `button`; the dialog's result.
  INT_PTR Run(CFTPclient::CLogonInfo& logon, const std::function<void(HWND)>& drive, int button = IDOK) {
    // The dialog works on the caller's record through the pointer, so a test can see what was
    // written even when the dialog ends with Cancel.
    CFTPLogonDlg dialog(&logon, nullptr);
    // The hook has to be in place before DoModal, which does not return until the dialog ends.
    ui::SetModalHook([&](HWND hwnd) {
      // Cleared first, so that a further modal window opened while `drive` runs does not enter
      // this lambda again.
      ui::SetModalHook(nullptr);
      drive(hwnd);
      // A dialog that ended is hidden at once.
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, button);
      // A refused OK leaves the dialog open. Cancel then ends it, as DoModal would otherwise never
      // return, and the result becomes IDCANCEL.
      if (::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
    });
    return dialog.DoModal();
  }
  static bool Checked(HWND dialog, int id) {
    return ::SendMessageW(::GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)); }
};

TEST_F(FTPLogonDlgTest, OpensWithTheRecordOrTheFirstEarlierLogon) {
  struct Row {
    const char* what;
    bool earlierSets;
    const TCHAR* server;  // the record's server when the dialog opens
    const TCHAR* shownServer;
    const TCHAR* shownUser;
    // With the earlier sets saved, the two equal "alpha" logons count once, and the folder set and
    // the s3 address not at all, which leaves alpha and zulu: 2. A record with a server of its own
    // brings the count to 3.
    int entries;  // of the server box
  } rows[] = {
      {"nothing to offer", false, _T(""), _T(""), _T(""), 0},
      // Sorted by server: "alpha" before "zulu"; the mail set is not offered.
      {"empty record", true, _T(""), _T("alpha.example.org"), _T("anna"), 2},
      {"a server of its own", true, _T("own.example.org"), _T("own.example.org"), _T("me"), 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The framework runs SetUp and TearDown once per test, not per row, so the fixture is
    // restarted by hand. The calls stay paired: the first TearDown ends the framework's SetUp, and
    // the framework's TearDown ends the last SetUp here.
    TearDown();
    SetUp();
    if (row.earlierSets) {
      // Saved before "alpha" on purpose: the order expected in the box cannot come from the order
      // of saving.
      AddFtpSet(_T("z"), _T("zulu.example.org"), 21, _T("zed"), _T("z-secret"));
      AddFtpSet(_T("a"), _T("alpha.example.org"), 2121, _T("anna"), _T("a-secret"));
      AddFtpSet(_T("a2"), _T("alpha.example.org"), 2121, _T("anna"), _T("a-secret"));  // the same logon twice
      AddFtpSet(_T("m"), _T("mail.example.org"), 25, _T("mo"), _T("x"), CBackupStorageInfo::STORAGE_FOLDER);
      AddFtpSet(_T("o"), _T("s3://bucket"), 21, _T("o"), _T("x"));
    }
    CFTPclient::CLogonInfo logon;
    logon.m_strServer = row.server;
    logon.m_strUser = row.server[0] ? _T("me") : _T("");
    std::u16string server, user, port, title;
    // Starts at a value no row expects, so the row with 0 entries cannot pass if the lambda never
    // ran.
    int entries = -1;
    Run(logon, [&](HWND hwnd) {
      server = ItemText(hwnd, IDC_FTPLOGON_SERVER);
      user = ItemText(hwnd, IDC_FTPLOGON_USER);
      port = ItemText(hwnd, IDC_FTPLOGON_PORT);
      CString caption;
      CWnd::FromHandle(hwnd)->GetWindowText(caption);
      title = caption.str();
      entries = static_cast<int>(::SendMessageW(::GetDlgItem(hwnd, IDC_FTPLOGON_SERVER), CB_GETCOUNT, 0, 0));
    }, IDCANCEL);
    EXPECT_EQ(server, std::u16string(row.shownServer));
    EXPECT_EQ(user, std::u16string(row.shownUser));
    EXPECT_EQ(entries, row.entries);
    EXPECT_EQ(title, Text(1282));
    if (row.earlierSets && !row.server[0]) {
      // The first earlier logon was copied into the record at once.
      EXPECT_EQ(port, u"2121");
      EXPECT_EQ(logon.m_strPassword, KString(_T("a-secret")));
    }
  }
}

// Every field's label ends with a colon, as the program's labels do.
TEST_F(FTPLogonDlgTest, EveryLabelEndsWithAColon) {
  CFTPclient::CLogonInfo logon;
  std::vector<std::u16string> labels;
  Run(logon, [&](HWND hwnd) {
    for (int id : {IDC_FTPLOGON_SERVER_LABEL, IDC_FTPLOGON_PORT_LABEL, IDC_FTPLOGON_USER_LABEL,
                   IDC_FTPLOGON_PASSWORD_LABEL}) {
      // Zeroed, so a label that cannot be read gives an empty string and fails the comparison
      // below.
      char16_t text[64] = {};
      ::GetDlgItemTextW(hwnd, id, text, 64);
      labels.push_back(text);
    }
  }, IDCANCEL);
  EXPECT_EQ(labels, (std::vector<std::u16string>{u"Server:", u"Port:", u"User name:", u"Password:"}));
}

TEST_F(FTPLogonDlgTest, ChoosingAnEarlierLogonCopiesItIntoTheRecord) {
  AddFtpSet(_T("a"), _T("alpha.example.org"), 2121, _T("anna"), _T("a-secret"));
  AddFtpSet(_T("b"), _T("beta.example.org(both)"), 990, _T("bob"), _T("b-secret"));
  CFTPclient::CLogonInfo logon;
  // Each flag starts as the opposite of what is expected, so the checks fail if the lambda is not
  // reached.
  bool ctrl = false, both = false, ctrlEnabled = true;
  Run(logon, [&](HWND hwnd) {
    // Index 1 is beta, as the entries are sorted by server. CB_SETCURSEL does not notify the
    // parent, so the CBN_SELCHANGE that a user's choice would cause is sent by hand.
    HWND box = ::GetDlgItem(hwnd, IDC_FTPLOGON_SERVER);
    ::SendMessageW(box, CB_SETCURSEL, 1, 0);
    ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDC_FTPLOGON_SERVER, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    ctrl = Checked(hwnd, IDC_FTPLOGON_CTRL);
    both = Checked(hwnd, IDC_FTPLOGON_BOTH);
    ctrlEnabled = Enabled(hwnd, IDC_FTPLOGON_CTRL);
  }, IDCANCEL);
  // Written at once, even though the dialog was cancelled.
  EXPECT_EQ(logon.m_strServer, KString(_T("beta.example.org(both)")));
  EXPECT_EQ(logon.m_nPort, 990);
  EXPECT_EQ(logon.m_strUser, KString(_T("bob")));
  EXPECT_EQ(logon.m_strPassword, KString(_T("b-secret")));
  // The suffix "(both)" includes the control connection: its box is shown checked too, and
  // disabled for as long as the other one is on.
  EXPECT_TRUE(ctrl);
  EXPECT_TRUE(both);
  EXPECT_FALSE(ctrlEnabled);
}

TEST_F(FTPLogonDlgTest, TheBoxesWriteTheSuffix) {
  // One click and the state expected right after it: the server text, both check marks, and
  // whether the first box can still be clicked.
  struct Step {
    int click;
    const TCHAR* server;
    bool ctrl, both, ctrlEnabled;
  };
  struct Row {
    const char* what;
    const TCHAR* start;
    std::vector<Step> steps;
  } rows[] = {
      {"from both down to none",
       _T("host(both)"),
       {{IDC_FTPLOGON_BOTH, _T("host(ctrl)"), true, false, true}, {IDC_FTPLOGON_CTRL, _T("host"), false, false, true}}},
      {"from none up to both",
       _T("host"),
       {{IDC_FTPLOGON_CTRL, _T("host(ctrl)"), true, false, true},
        {IDC_FTPLOGON_BOTH, _T("host(both)"), true, true, false}}},
      {"other text in brackets is cut", _T("host (old note)"), {{IDC_FTPLOGON_CTRL, _T("host (ctrl)"), true, false, true}}},
      {"both checked on a plain host", _T("host"), {{IDC_FTPLOGON_BOTH, _T("host(both)"), true, true, false}}},
      // An online storage's address takes no suffix: it would no longer
      // name the bucket.
      {"an online storage",
       _T("s3://bucket/pc?region=eu-central-1"),
       {{IDC_FTPLOGON_CTRL, _T("s3://bucket/pc?region=eu-central-1"), false, false, true},
        {IDC_FTPLOGON_BOTH, _T("s3://bucket/pc?region=eu-central-1"), false, false, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CFTPclient::CLogonInfo logon;
    logon.m_strServer = row.start;
    // Run ends this dialog with OK, which is refused without a user, as the row "no user" of
    // OkOnlyForACompleteLogon shows.
    logon.m_strUser = _T("u");
    Run(logon, [&](HWND hwnd) {
      // The steps share one open dialog, each starting from what the last one left. From
      // "host(both)", a click on the second box gives "host(ctrl)" and enables the first box
      // again; a click on that one then gives "host".
      for (const Step& step : row.steps) {
        ui::test::Click(hwnd, step.click);
        EXPECT_EQ(ItemText(hwnd, IDC_FTPLOGON_SERVER), std::u16string(step.server));
        // For the online storage both marks must be off again after the click, so the boxes never
        // promise a suffix that the address does not carry.
        EXPECT_EQ(Checked(hwnd, IDC_FTPLOGON_CTRL), step.ctrl);
        EXPECT_EQ(Checked(hwnd, IDC_FTPLOGON_BOTH), step.both);
        EXPECT_EQ(Enabled(hwnd, IDC_FTPLOGON_CTRL), step.ctrlEnabled);
      }
    });
    EXPECT_EQ(logon.m_strServer, KString(row.steps.back().server));
  }
}

TEST_F(FTPLogonDlgTest, OkOnlyForACompleteLogon) {
  struct Row {
    const char* what;
    // Typed as text, so that the port can be empty or too large: 70000 is above 65535, the highest
    // TCP port. A server of "(ctrl)" is a suffix with no host before it and counts as empty.
    const char16_t *server, *port, *user;
    INT_PTR result;
    size_t messages;
  } rows[] = {
      {"complete", u"ftp.example.org", u"21", u"u", IDOK, 0},
      {"no user", u"ftp.example.org", u"21", u"", IDCANCEL, 1},
      {"no server but a TLS form", u"(ctrl)", u"21", u"u", IDCANCEL, 1},
      {"port out of range", u"ftp.example.org", u"70000", u"u", IDCANCEL, 1},
      {"no port", u"ftp.example.org", u"", u"u", IDCANCEL, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The messages add up over the rows; clearing them makes the count below this row's own.
    Shown.clear();
    CFTPclient::CLogonInfo logon;
    bool stayedOpen = false;
    // The lambda clicks OK itself to see whether the dialog stays. If it ended, Run finds it
    // hidden and clicks nothing more, so the result is IDOK; if OK was refused, Run's Cancel gives
    // IDCANCEL.
    const INT_PTR result = Run(logon, [&](HWND hwnd) {
      ui::test::TypeText(hwnd, IDC_FTPLOGON_SERVER, row.server);
      ui::test::TypeText(hwnd, IDC_FTPLOGON_PORT, row.port);
      ui::test::TypeText(hwnd, IDC_FTPLOGON_USER, row.user);
      ui::test::TypeText(hwnd, IDC_FTPLOGON_PASSWORD, u"pw");
      ui::test::Click(hwnd, IDOK);
      stayedOpen = ::IsWindowVisible(hwnd);
    }, IDCANCEL);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(Shown.size(), row.messages);
    if (row.result == IDOK) {
      EXPECT_EQ(logon.m_strPassword, KString(_T("pw")));
    } else {
      EXPECT_TRUE(stayedOpen);
    }
  }
}

TEST_F(FTPLogonDlgTest, AskFTPLogonMakesTheStorageAnFtpStorage) {
  for (int button : {IDOK, IDCANCEL}) {
    SCOPED_TRACE(button);
    CBackupStorageInfo storage;
    storage.m_FTPLogon.m_strServer = _T("ftp.example.org");
    storage.m_FTPLogon.m_strUser = _T("u");
    // AskFTPLogon creates its own dialog, so Run cannot be used and the hook is set here.
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      ui::test::Click(hwnd, button);
    });
    EXPECT_EQ(AskFTPLogon(&storage), button == IDOK ? 1 : 0);
    // Expected after Cancel as well: the storage type does not tell whether the logon was
    // accepted, only the return value does.
    EXPECT_EQ(storage.m_nStorageType, CBackupStorageInfo::STORAGE_FTP);
  }
}

// The text under the fields says what the server is for, and that an
// online storage's address goes into the server box too.
TEST_F(FTPLogonDlgTest, TheHintSaysWhatTheServerIsForAndWhichAddressesGoThere) {
  const struct {
    const char* what;
    int hint;  // 0: the set's logon
    const char16_t* words;
  } rows[] = {
      {"a set's logon", 0, u"The set's archives are sent to this server"},
      {"the storage information", IDS_STORAGE_INFO_LOGON_HINT, u"Storage information tells what a server holds"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CBackupStorageInfo storage;
    std::u16string hint;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      // The hint is cut at 1023 characters; a longer text could lose the addresses searched for
      // below.
      WCHAR text[1024] = {};
      ::GetDlgItemTextW(hwnd, IDC_FTPLOGON_HINT, text, 1024);
      hint = text;
      ui::test::Click(hwnd, IDCANCEL);
    });
    // A row with 0 calls the form without a hint, so the default text is what gets tested.
    EXPECT_EQ(0, row.hint ? AskFTPLogon(&storage, row.hint) : AskFTPLogon(&storage));
    EXPECT_NE(std::u16string::npos, hint.find(row.words)) << ov::test::ToUtf8(hint.c_str());
    for (const char16_t* address : {u"s3://", u"gs://", u"azure://"})
      EXPECT_NE(std::u16string::npos, hint.find(address)) << ov::test::ToUtf8(hint.c_str());
  }
}

}  // namespace
