// The simplified main window: how its two sets are found or made from the
// program folder's templates, what OK, Cancel and the checks save, what the
// rows and headers show, and the hour drawn from a template's window.
#include "shell/QdMainDlg.h"

#include <gtest/gtest.h>

#include <set>

#include "engine/core/DirInfoDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/AdviserWnd.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/HtmlView.h"
#include "shell/OVShellApp.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

using ov::test::FromUtf8;

class QdMainDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ShellTestHome::SetUp();
    ui::EnsureApplication();
    m_strProgram = GetCurrentModuleFileName();
    // The templates are read from the program folder: the test's own.
    m_program.Write("OVShell", "");
    ASSERT_TRUE(SetCurrentModuleFileName(FromUtf8(m_program.Native("OVShell"))));
    m_data.Write("a.txt", "12345");
    m_data.Write("b.txt", "1234567890");
  }
  void TearDown() override {
    ui::SetModalHook(nullptr);
    ui::SetMessageBoxHook(nullptr);
    SetCurrentModuleFileName(m_strProgram);
    ShellTestHome::TearDown();
  }

  // A template set: files of the data folder, sent to an FTP server that
  // does not answer (nothing listens on the port).
  void WriteTemplate(const char* setName, int hour, int minute, int versions) {
    CDirInfo templ;
    // A folder is named with its final separator.
    templ.m_IncludeList.Add(TRUE, m_data.Path("") + _T("/"), _T(""), _T(""));
    templ.m_Trigger.m_nHour = hour;
    templ.m_Trigger.m_nMinute = minute;
    templ.m_nVersionsToKeep = versions;
    templ.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    templ.m_FTPLogon.m_strServer = _T("127.0.0.1");
    templ.m_FTPLogon.m_nPort = 1;
    KStringArray extra;
    ASSERT_TRUE(templ.SaveToFile(FromUtf8(m_program.Native(std::string(setName) + "_data.dat")), extra));
  }
  void WriteTemplates() {
    WriteTemplate("Documents", 7, 0, 0);
    WriteTemplate("Other files", 8, 0, 0);
  }

  static std::unique_ptr<CDirInfo> FindSet(const TCHAR* name) {
    CDirInfoDatabase database(1);
    while (CDirInfo* set = database.GetNext()) {
      if (set->IsThisBackupSet(name)) return std::unique_ptr<CDirInfo>(set);
      CDirInfoDatabase::Delete(set);
    }
    return nullptr;
  }

  // Runs the window; `drive` acts on it while it is up, and the message
  // boxes it shows are collected (answered with `answer`).
  INT_PTR RunDialog(const std::function<void(CQdMainDlg&, HWND)>& drive, int answer = IDOK) {
    CQdMainDlg dialog;
    ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_Shown.push_back(text);
      return answer;
    });
    bool driven = false;
    ui::SetModalHook([&](HWND hwnd) {
      if (driven || CWnd::FromHandlePermanent(hwnd) != &dialog) return;
      driven = true;
      drive(dialog, hwnd);
    });
    const INT_PTR result = dialog.DoModal();
    EXPECT_EQ(g_pAdviser, nullptr) << "the window's adviser goes with it";
    return result;
  }

  static std::u16string Text(HWND dialog, int id) {
    wchar_t buffer[512] = {};
    ::GetWindowTextW(::GetDlgItem(dialog, id), reinterpret_cast<LPWSTR>(buffer), 512);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
  }

  KString m_strProgram;
  ov::test::TempFolder m_program;
  ov::test::TempFolder m_data;
  std::vector<std::u16string> m_Shown;
};

TEST_F(QdMainDlgTest, AutomaticSetIsFoundOrMadeFromItsTemplate) {
  WriteTemplate("Documents", 99, 2205, 0);
  // A configured set in the database keeps its values; one without a filter
  // is made again.
  CDirInfo configured;
  configured.m_strName = configured.m_strDescription = _T("Other files");
  configured.m_IncludeList.Add(_T("/somewhere"), 1);
  configured.m_Trigger.m_nHour = 3;
  configured.m_nDaysToKeep = 44;
  ASSERT_EQ(configured.Save(), CDirInfo::SAVE_OK);

  CQdMainDlg::CSetInfo documents, other;
  documents.PrepareAutomaticSet(_T("Documents"), 19, 10);
  EXPECT_EQ(documents.m_Set.m_strName, KString(_T("Documents")));
  EXPECT_EQ(documents.m_Set.m_nDaysToKeep, 10);
  EXPECT_EQ(documents.m_Set.m_Trigger.m_nTriggerCode, 0);
  EXPECT_EQ(documents.m_Set.m_Trigger.m_nMinute, 0);
  EXPECT_EQ(documents.m_Set.m_nExistingSet, 1u);
  ASSERT_EQ(documents.m_Set.m_IncludeList.GetSize(), 1);
  EXPECT_TRUE(documents.m_Set.IsNeedSend()) << "the template's storage comes along";
  const int hour = documents.m_Set.m_Trigger.m_nHour;
  EXPECT_TRUE(hour == 23 || (hour >= 0 && hour <= 4)) << hour;

  other.PrepareAutomaticSet(_T("Other files"), 20, 5);
  EXPECT_EQ(other.m_Set.m_Trigger.m_nHour, 3);
  EXPECT_EQ(other.m_Set.m_nDaysToKeep, 44);
  EXPECT_FALSE(other.m_Set.m_strId.IsEmpty());

  configured.m_IncludeList.Clear();
  ASSERT_EQ(configured.Save(), CDirInfo::SAVE_OK);
  CQdMainDlg::CSetInfo reset;
  reset.PrepareAutomaticSet(_T("Other files"), 20, 5);
  EXPECT_EQ(reset.m_Set.m_Trigger.m_nHour, 20);
  EXPECT_EQ(reset.m_Set.m_nDaysToKeep, 5);
}

TEST_F(QdMainDlgTest, RandomHourStaysInItsWindowAndAlwaysEnds) {
  const struct {
    int first, last;
    std::set<int> allowed;
  } rows[] = {
      {22, 5, {23, 0, 1, 2, 3, 4}},
      {6, 8, {6, 7, 8}},
      {9, 9, {9}},
      // No hour lies strictly between 23 and 0: the first bound is taken.
      {23, 0, {23}},
      {0, 23, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
      // Bounds of 24 and above count round the clock.
      {30, 32, {6, 7, 8}},
      {99, 99, {3}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.first << ".." << row.last);
    for (int i = 0; i < 200; ++i) {
      const int hour = CQdMainDlg::PickRandomHour(row.first, row.last);
      ASSERT_TRUE(row.allowed.count(hour)) << hour;
    }
  }
}

TEST_F(QdMainDlgTest, OkSavesBothSetsWithThePassword) {
  WriteTemplates();
  const INT_PTR result = RunDialog([](CQdMainDlg&, HWND hwnd) {
    ui::test::TypeText(hwnd, IDC_QD_DAYS1, u"12");
    ui::test::TypeText(hwnd, IDC_QD_HOUR2, u"21");
    ui::test::TypeText(hwnd, IDC_QD_PASSWORD, u"secret1");
    ui::test::TypeText(hwnd, IDC_QD_PASSWORD2, u"secret1");
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_TRUE(m_Shown.empty());
  auto documents = FindSet(_T("Documents"));
  auto other = FindSet(_T("Other files"));
  ASSERT_TRUE(documents && other);
  EXPECT_EQ(documents->m_nDaysToKeep, 12);
  EXPECT_EQ(documents->m_Trigger.m_nHour, 19);
  EXPECT_EQ(other->m_nDaysToKeep, 5);
  EXPECT_EQ(other->m_Trigger.m_nHour, 21);
  for (CDirInfo* set : {documents.get(), other.get()}) {
    EXPECT_EQ(set->m_strPassword, KString(_T("secret1")));
    // A password alone, no key of its own: the engine's name for that.
    EXPECT_EQ(set->m_strKeyName, KString(CReserveCrypt::PASSWORD_ONLY_KEY));
  }
}

TEST_F(QdMainDlgTest, RefusedEntriesSaveNothing) {
  const struct {
    const char* name;
    std::u16string password, confirmation, hour, days;
    bool saved;
    std::u16string message;  // the start of what is shown
  } rows[] = {
      {"passwords differ", u"secret1", u"secret2", u"19", u"10", false, u"The password and its confirmation"},
      {"password too short", u"abc", u"abc", u"19", u"10", false, u"The password must have at least 6"},
      {"hour past the day", u"", u"", u"24", u"10", false, u""},
      {"days past the limit", u"", u"", u"19", u"99999", false, u""},
      {"no password at all", u"", u"", u"0", u"0", true, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    WriteTemplates();
    m_Shown.clear();
    RunDialog([&](CQdMainDlg&, HWND hwnd) {
      ui::test::TypeText(hwnd, IDC_QD_PASSWORD, row.password);
      ui::test::TypeText(hwnd, IDC_QD_PASSWORD2, row.confirmation);
      ui::test::TypeText(hwnd, IDC_QD_HOUR1, row.hour);
      ui::test::TypeText(hwnd, IDC_QD_DAYS1, row.days);
      ui::test::Click(hwnd, IDOK);
      if (!row.saved) ui::test::Click(hwnd, IDCANCEL);
    });
    auto documents = FindSet(_T("Documents"));
    EXPECT_EQ(documents != nullptr, row.saved);
    if (documents) {
      EXPECT_TRUE(documents->m_strKeyName.IsEmpty());
      EXPECT_TRUE(documents->m_strPassword.IsEmpty());
    }
    if (!row.saved) {
      ASSERT_FALSE(m_Shown.empty());
      EXPECT_EQ(m_Shown[0].substr(0, row.message.size()), row.message);
    }
    if (documents) documents->DeleteFromDiskDatabase();
  }
}

TEST_F(QdMainDlgTest, CancelAfterEditingSavesNothing) {
  WriteTemplates();
  const INT_PTR result = RunDialog([](CQdMainDlg&, HWND hwnd) {
    ui::test::TypeText(hwnd, IDC_QD_DAYS1, u"30");
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(FindSet(_T("Documents")), nullptr);
  EXPECT_EQ(FindSet(_T("Other files")), nullptr);
}

// Each set's header tells the size of that set's own backups: another
// set's backups in the same storage are not counted with it.
TEST_F(QdMainDlgTest, EachSetCountsOnlyItsOwnBackupsInTheStorage) {
  ov::test::TempFolder storage;
  storage.Write("Documents/Documents_12-01-2026_19-00/Documents_20261201190000.zip", std::string(1000, 'd'));
  storage.Write("Documents/Documents_12-02-2026_19-00/Documents_20261202190000.zip", std::string(300, 'd'));
  storage.Write("Other files/Other files_12-01-2026_20-00/Other files_20261201200000.zip", std::string(5000, 'o'));
  const struct {
    const TCHAR* name;
    uint64_t bytes;
  } rows[] = {{_T("Documents"), 1300}, {_T("Other files"), 5000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.name)));
    CQdMainDlg::CSetInfo info;
    info.ResetDefaults(row.name, 19, 10);
    info.m_Set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
    info.m_Set.m_strStoragePath = storage.Path("") + _T("/");
    ASSERT_TRUE(info.Start());
    for (HANDLE thread : {info.m_hCounterThread, info.m_hStorageThread}) CThreadManager::WaitForThread(thread);
    EXPECT_EQ(info.m_nBytesInStorage, row.bytes);
  }
}

TEST_F(QdMainDlgTest, SetsThatSendNowhereCloseTheWindow) {
  // No templates: the sets are made with a local folder as storage.
  const INT_PTR result = RunDialog([](CQdMainDlg&, HWND hwnd) { ui::test::Click(hwnd, IDCANCEL); });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(m_Shown.size(), 1u);
  EXPECT_EQ(m_Shown[0].substr(0, 24), u"The backup sets do not s");
  EXPECT_EQ(FindSet(_T("Documents")), nullptr);
}

TEST_F(QdMainDlgTest, HeadersShowTheCountsAndRowsFollowTheSetsRules) {
  WriteTemplate("Documents", 7, 0, 0);
  WriteTemplate("Other files", 8, 0, 3);
  // The first web pane has a page of the branding; the second none.
  m_program.Write("advice.htm", "<html><body><p>Back up every day.</p></body></html>");
  m_oem.m_AdviserUrls.RemoveAll();
  m_oem.m_AdviserUrls.Add(m_program.Path("advice.htm"));
  RunDialog([&](CQdMainDlg& dialog, HWND hwnd) {
    auto* pane = dynamic_cast<CHtmlView*>(dialog.GetWebPane(0));
    EXPECT_NE(pane, nullptr);
    if (pane) EXPECT_NE(pane->GetPageText().Find(_T("Back up every day.")), -1);
    EXPECT_EQ(dialog.GetWebPane(1), nullptr);
    // The workers end by themselves (nothing listens where the storage is).
    for (CQdMainDlg::CSetInfo* info : {&dialog.GetFirstSet(), &dialog.GetSecondSet()})
      for (HANDLE thread : {info->m_hCounterThread, info->m_hStorageThread}) CThreadManager::WaitForThread(thread);
    ui::test::FireTimer(hwnd, CQdMainDlg::kRefreshTimer);
    const CString first = static_cast<CHTMLStatic*>(dialog.GetDlgItem(IDC_QD_HEADER1))->GetHTMLText();
    EXPECT_NE(first.Find(_T("<B>1. Documents</B>")), -1) << ov::test::ToUtf8(static_cast<const TCHAR*>(first));
    EXPECT_NE(first.Find(_T("2 files, ")), -1) << ov::test::ToUtf8(static_cast<const TCHAR*>(first));
    EXPECT_EQ(first.Find(_T("own rules")), -1) << ov::test::ToUtf8(static_cast<const TCHAR*>(first));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_QD_DAYS1)));
    // The second set keeps 3 versions: no days row, and the header says why.
    const CString second = static_cast<CHTMLStatic*>(dialog.GetDlgItem(IDC_QD_HEADER2))->GetHTMLText();
    EXPECT_NE(second.Find(_T("own rules")), -1) << ov::test::ToUtf8(static_cast<const TCHAR*>(second));
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_QD_DAYS2)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(hwnd, IDC_QD_HOUR2)));
    EXPECT_EQ(Text(hwnd, IDC_QD_RUN1), u"Back up now");
    // The units say what the numbers are: a count of days that follows the
    // number typed, and an hour of the day.
    EXPECT_EQ(Text(hwnd, IDC_QD_DAYS_UNIT1), u"days");
    EXPECT_EQ(Text(hwnd, IDC_QD_HOUR_UNIT1), u"o'clock");
    const struct {
      const char16_t* typed;
      const char16_t* unit;
    } days[] = {{u"1", u"day"}, {u"2", u"days"}, {u"", u"days"}, {u"1", u"day"}};
    for (const auto& row : days) {
      SCOPED_TRACE(ov::test::ToUtf8(row.typed));
      ui::test::TypeText(hwnd, IDC_QD_DAYS1, row.typed);
      EXPECT_EQ(Text(hwnd, IDC_QD_DAYS_UNIT1), row.unit);
    }
    // The refresh every second keeps the unit of the number typed.
    ui::test::FireTimer(hwnd, CQdMainDlg::kRefreshTimer);
    EXPECT_EQ(Text(hwnd, IDC_QD_DAYS_UNIT1), u"day");
    ui::test::Click(hwnd, IDCANCEL);
  });
}

TEST_F(QdMainDlgTest, RunSavesFirstAndAsksWhichBackup) {
  WriteTemplates();
  UINT otherWindows = 0;
  RunDialog(
      [&](CQdMainDlg& dialog, HWND hwnd) {
        ui::SetModalHook([&](HWND) { ++otherWindows; });
        ui::test::TypeText(hwnd, IDC_QD_DAYS2, u"9");
        // Cancel in the question: the sets are saved, nothing runs.
        ui::test::Click(hwnd, IDC_QD_RUN2);
        EXPECT_FALSE(dialog.GetSecondSet().IsBusy());
        ui::test::Click(hwnd, IDCANCEL);
      },
      IDCANCEL);
  ASSERT_EQ(m_Shown.size(), 1u);
  EXPECT_EQ(m_Shown[0], u"Back up only the changed files (Yes) or every file (No)?");
  EXPECT_EQ(otherWindows, 0u);
  auto other = FindSet(_T("Other files"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->m_nDaysToKeep, 9);
}

TEST_F(QdMainDlgTest, StartUpOpensTheWindowTheBrandingAsksFor) {
  WriteTemplates();
  const struct {
    int kind;
    BOOL chosen;
    UINT shownTemplate;  // 0: no simplified window
  } rows[] = {{0, FALSE, 0}, {-1, FALSE, 0}, {1, TRUE, IDD_QD_MAIN}, {2, TRUE, IDD_QD_MAIN_LARGE},
              {4, TRUE, IDD_QD_MAIN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    UINT shown = 0;
    ui::SetModalHook([&](HWND hwnd) {
      if (auto* dialog = dynamic_cast<CQdMainDlg*>(CWnd::FromHandlePermanent(hwnd))) shown = dialog->m_nIDTemplate;
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(COVShellApp::RunBrandedMainWindow(row.kind, nullptr), row.chosen);
    EXPECT_EQ(shown, row.shownTemplate);
    ui::SetModalHook(nullptr);
  }
}

}  // namespace
