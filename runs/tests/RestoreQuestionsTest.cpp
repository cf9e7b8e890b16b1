// The questions of a restore: a file that exists, a file that cannot be
// restored, and the folder of the archives; each answered as a user would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "engine/core/DirInfo.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "testing/TapeTestSupport.h"
#include "gui/LangManager.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/TabCtrl.h"
#include "platform/ui/WinApi.h"
#include "runs/AskOverWriteDlg.h"
#include "platform/ui/CueBanner.h"
#include "runs/AskRestorePath.h"
#include "runs/RestoreFileErrorDlg.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

std::u16string Text(HWND dialog, int id) {
  WCHAR buffer[1024] = {};
  GetDlgItemTextW(dialog, id, buffer, 1024);
  return buffer;
}

class RestoreQuestionsTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    ui::EnsureApplication();
    // The times are shown in the C library's form of local time: in UTC
    // here, whatever the machine's zone.
    const char* zone = getenv("TZ");
    m_savedZone = {zone != nullptr, zone ? zone : ""};
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string lang = HomeFolder().Write(
        "t.lng",
        "BLOCK MessageStrings\r\n937=%s exists. Replace it?\r\n2175=%s bytes\r\n2176=changed%s\r\n"
        "2112=The archives needed:\r\n2556=Unknown disc\r\n2561=Archives\r\n3020=%s cannot be restored: %s\r\n"
        "3495=Give a folder.\r\n43150=Stop the restore?\r\n43993=The folder that holds the set's archives\r\n");
    ASSERT_TRUE(m_lang.Load(ov::test::FromUtf8(lang)));
    g_pLangManager = &m_lang;
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      boxes.push_back(text);
      return boxAnswer;
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    g_pLangManager = nullptr;
    if (m_savedZone.first)
      setenv("TZ", m_savedZone.second.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ov::test::TestHome::TearDown();
  }
  // Runs `dialog` modally; `act` presses its buttons.
  INT_PTR Run(CDialog& dialog, const std::function<void(HWND)>& act) {
    ui::SetModalHook([&](HWND hwnd) { act(hwnd); });
    const INT_PTR end = dialog.DoModal();
    ui::SetModalHook(nullptr);
    return end;
  }

  CLangManager m_lang;
  std::pair<bool, std::string> m_savedZone;
  std::vector<std::u16string> boxes;
  int boxAnswer = IDOK;
};

TEST_F(RestoreQuestionsTest, OverwriteAnswersByButton) {
  const std::string existing = HomeFolder().Write("docs/report.txt", "on the disk");
  const struct {
    int button;
    int answer;
  } rows[] = {
      {IDC_OVW_REPLACE, OVERWRITE_REPLACE},     {IDC_OVW_REPLACE_ALL, OVERWRITE_REPLACE_ALL},
      {IDC_OVW_SKIP, OVERWRITE_SKIP},           {IDC_OVW_SKIP_ALL, OVERWRITE_SKIP_ALL},
      {IDC_OVW_REPLACE_OLDER, OVERWRITE_REPLACE_OLDER}, {IDC_OVW_STOP, OVERWRITE_STOP},
      {IDCANCEL, OVERWRITE_SKIP},  // Escape keeps the file
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.button);
    COverwriteQuestion question;
    question.Path = ov::test::FromUtf8(existing);
    question.Size = 123456;
    question.Time = 1700000000;
    CAskOverWriteDlg dialog(&question);
    std::u16string asked, diskSize, backupSize, backupTime;
    EXPECT_EQ(row.answer, Run(dialog, [&](HWND hwnd) {
      asked = Text(hwnd, IDC_OVW_QUESTION);
      diskSize = Text(hwnd, IDC_OVW_DISK_SIZE);
      backupSize = Text(hwnd, IDC_OVW_BACKUP_SIZE);
      backupTime = Text(hwnd, IDC_OVW_BACKUP_TIME);
      if (row.button == IDCANCEL)
        ui::test::PressKey(hwnd, VK_ESCAPE);
      else
        ui::test::Click(hwnd, row.button);
    }));
    EXPECT_EQ(ov::test::FromUtf8(existing) + _T(" exists. Replace it?"), KString(asked.c_str()));
    EXPECT_EQ(u"11 bytes", diskSize);
    EXPECT_EQ(u"123,456 bytes", backupSize);
    EXPECT_EQ(u"changed: Tue Nov 14 22:13:20 2023\n", backupTime);
    EXPECT_EQ(ov::test::FromUtf8(existing), question.Path);
  }
}

TEST_F(RestoreQuestionsTest, OverwriteSaveAsGivesAnotherPath) {
  COverwriteQuestion question;
  question.Path = _T("/nowhere/report.txt");  // a file that cannot be examined
  const std::string other = Home("other.txt");
  const struct {
    bool chosen;
    int answer;
  } rows[] = {{false, -1}, {true, OVERWRITE_REPLACE}};
  for (const auto& row : rows) {
    std::u16string initial;
    ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
      initial = request.fileName;
      return row.chosen ? std::vector<std::u16string>{std::u16string(ov::test::FromUtf8(other))}
                        : std::vector<std::u16string>{};
    });
    CAskOverWriteDlg dialog(&question);
    bool stayed = false;
    std::u16string diskSize;
    const INT_PTR end = Run(dialog, [&](HWND hwnd) {
      diskSize = Text(hwnd, IDC_OVW_DISK_SIZE);
      ui::test::Click(hwnd, IDC_OVW_SAVE_AS);
      // A cancelled choice keeps the question open.
      stayed = ::IsWindowVisible(hwnd) && !row.chosen;
      if (!row.chosen) ui::test::Click(hwnd, IDC_OVW_SKIP);
    });
    EXPECT_EQ(u"report.txt", initial);
    EXPECT_EQ(u"", diskSize);  // only the backup's side is shown
    if (row.chosen) {
      EXPECT_EQ(row.answer, end);
      EXPECT_EQ(ov::test::FromUtf8(other), question.Path);
    } else {
      EXPECT_TRUE(stayed);
      EXPECT_EQ(OVERWRITE_SKIP, end);
    }
  }
}

TEST_F(RestoreQuestionsTest, FileErrorUpdatesTheQuestionOnlyOnOk) {
  const CFileVersionDescription file{4096, 1700000000};
  const struct {
    const char* name;
    int button;
    int stopAnswer;  // to the stop question
    INT_PTR end;
    bool changed;
  } rows[] = {
      {"ok takes the path and the choices", IDOK, IDNO, IDOK, true},
      {"cancel leaves the engine's path", IDCANCEL, IDNO, IDCANCEL, false},
      {"stop, confirmed", IDC_RFE_STOP, IDYES, IDC_RFE_STOP, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CRestoreErrorQuestion question;
    question.Path = _T("/home/anna/locked.db");
    question.File = &file;
    question.ErrorText = _T("permission denied");
    boxes.clear();
    boxAnswer = row.stopAnswer;
    CRestoreFileErrorDlg dialog(&question);
    std::u16string asked, size, when;
    EXPECT_EQ(row.end, Run(dialog, [&](HWND hwnd) {
      asked = Text(hwnd, IDC_RFE_QUESTION);
      size = Text(hwnd, IDC_RFE_SIZE);
      when = Text(hwnd, IDC_RFE_TIME);
      EXPECT_EQ(u"/home/anna/locked.db", Text(hwnd, IDC_RFE_PATH));
      ui::test::TypeText(hwnd, IDC_RFE_PATH, u"/home/anna/locked-copy.db");
      ui::test::Click(hwnd, IDC_RFE_CHOICE_FIRST);
      if (row.button == IDC_RFE_STOP) {
        // No keeps the dialog; Yes then ends it.
        boxAnswer = IDNO;
        ui::test::Click(hwnd, IDC_RFE_STOP);
        EXPECT_TRUE(::IsWindowVisible(hwnd));
        boxAnswer = IDYES;
      }
      ui::test::Click(hwnd, row.button);
    }));
    EXPECT_EQ(u"/home/anna/locked.db cannot be restored: permission denied", asked);
    EXPECT_EQ(u"4,096 bytes", size);
    EXPECT_EQ(u"changed: Tue Nov 14 22:13:20 2023\n", when);
    EXPECT_EQ(row.changed ? KString(_T("/home/anna/locked-copy.db")) : KString(_T("/home/anna/locked.db")),
              question.Path);
    EXPECT_EQ(row.changed ? RESTORE_ERROR_TRY_AGAIN : RESTORE_ERROR_LEAVE_OUT, question.Choice);
  }
}

// What the restore asks for the archives it needs. For a set in a folder:
// the archives by name, and a path (an empty one is not taken). For a set on
// a tape: the tapes by the labels the backups noted (one label per tape, and
// the unknown tape once), and an eject that takes the tape out of the set's
// unit, so that the right one can go in.
TEST_F(RestoreQuestionsTest, RestorePathNamesWhatIsNeeded) {
  ov::test::TempFolder folder;
  tapetest::CTapeUnitFixture units;
  const struct {
    const char* name;
    bool tape;
    std::vector<const TCHAR*> needed;
    std::vector<std::u16string> listed;
    int tabs;
    INT_PTR end;
  } rows[] = {
      {"a folder", false, {_T("docs-2026-12-01.zip"), _T("docs-2026-12-08.zip")},
       {u"docs-2026-12-01.zip", u"docs-2026-12-08.zip"}, 1, IDOK},
      {"a tape", true, {_T("docs/docs-2026-12-01.zip"), _T("docs/docs-2026-12-02.zip"), _T("docs/docs-2026-12-08.zip")},
       {u"Monday", u"Unknown disc"}, 2, IDCANCEL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CDirInfo set;
    set.m_strName = _T("docs");
    KString proposed;
    if (row.tape) {
      set.m_nStorageType = CBackupStorageInfo::STORAGE_TAPE;
      set.m_TapeDevice.m_strUnitName = units.Make(tapetest::UnitKind::File, folder.Native("unit0.tape"));
      CDiskLabelsDatabase labels(set.GetDiskLabelsFile());
      ASSERT_TRUE(labels.AddLabel(_T("docs-2026-12-01.zip"), _T("Monday")));
      ASSERT_TRUE(labels.AddLabel(_T("docs-2026-12-02.zip"), _T("Monday")));
    } else {
      proposed = _T("/media/disc/");
    }
    KStringArray needed;
    for (const TCHAR* name : row.needed) needed.Add(name);
    CRestorePathQuestion question{&proposed, &needed};
    CAskRestorePath dialog(nullptr, IDD_ASK_RESTORE_PATH, row.tape ? _T("Which tapes?") : _T("Where are they?"), &set,
                           &question);
    dialog.m_pNeededArchives = &needed;
    std::vector<std::u16string> listed;
    int tabs = 0;
    bool eject = false;
    boxes.clear();
    EXPECT_EQ(row.end, Run(dialog, [&](HWND hwnd) {
      HWND list = GetDlgItem(hwnd, IDC_ASKPATH_LIST);
      for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
        WCHAR item[256] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        listed.push_back(item);
      }
      tabs = static_cast<int>(SendMessageW(GetDlgItem(hwnd, IDC_ASKPATH_TABS), TCM_GETITEMCOUNT, 0, 0));
      eject = ::IsWindowVisible(GetDlgItem(hwnd, IDC_ASKPATH_EJECT));
      if (row.tape) {
        ui::test::Click(hwnd, IDC_ASKPATH_EJECT);
        EXPECT_TRUE(::IsWindowVisible(hwnd)) << "the question stays";
        ui::test::Click(hwnd, IDCANCEL);
        return;
      }
      EXPECT_EQ(u"The archives needed:", Text(hwnd, IDC_ASKPATH_PROMPT));
      // An empty path is not taken; the empty field shows nothing of its own.
      ui::test::TypeText(hwnd, IDC_ASKPATH_PATH, u"");
      EXPECT_EQ(ui::GetCueBanner(GetDlgItem(hwnd, IDC_ASKPATH_PATH)), u"");
      ui::test::Click(hwnd, IDOK);
      EXPECT_TRUE(::IsWindowVisible(hwnd));
      ui::test::TypeText(hwnd, IDC_ASKPATH_PATH, u"/media/other/");
      ui::test::Click(hwnd, IDOK);
    }));
    EXPECT_EQ(row.listed, listed);
    EXPECT_EQ(row.tabs, tabs);
    EXPECT_EQ(row.tape, eject);
    if (row.tape) {
      EXPECT_FALSE(tapetest::TapeLoaded(folder.Native("unit0.tape")));
      EXPECT_TRUE(boxes.empty());
    } else {
      EXPECT_EQ(std::vector<std::u16string>{u"Give a folder."}, boxes);
      EXPECT_EQ(CString(u"/media/other/"), dialog.m_strPath);
    }
  }
}

// The medium choice: a tape set's archives are looked for on its tapes
// first, any other set's in a folder; the set's storage can be chosen only
// where the set has a folder on a server. Whatever the choice, OK takes a
// path only: an empty one is said so and keeps the question.
TEST_F(RestoreQuestionsTest, RestorePathMediumChoiceFollowsTheSetsStorage) {
  const struct {
    const char* name;
    int kind;
    const TCHAR* ftpPath;
    int proposed;     // the choice shown
    bool storage;     // whether the storage can be chosen
  } rows[] = {
      {"a folder", CBackupStorageInfo::STORAGE_FOLDER, _T(""), RESTORE_MEDIUM_FOLDER, false},
      {"a removable medium", CBackupStorageInfo::STORAGE_REMOVABLE, _T(""), RESTORE_MEDIUM_FOLDER, false},
      {"a tape", CBackupStorageInfo::STORAGE_TAPE, _T(""), RESTORE_MEDIUM_STORAGE, false},
      {"an FTP server's folder", CBackupStorageInfo::STORAGE_FTP, _T("backups/docs"), RESTORE_MEDIUM_FOLDER, true},
      {"an FTP server's root", CBackupStorageInfo::STORAGE_FTP, _T(""), RESTORE_MEDIUM_FOLDER, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CDirInfo set;
    set.m_strName = _T("docs");
    set.m_nStorageType = row.kind;
    set.m_strFTPPath = row.ftpPath;
    KString proposed;
    KStringArray needed;
    needed.Add(_T("docs-2026-12-01.zip"));
    CRestorePathQuestion question{&proposed, &needed};
    CAskRestorePath dialog(nullptr, IDD_ASK_RESTORE_PATH, _T("Where are they?"), &set, &question);
    dialog.m_pNeededArchives = &needed;
    boxes.clear();
    EXPECT_EQ(IDOK, Run(dialog, [&](HWND hwnd) {
      for (int id : {IDC_ASKPATH_MEDIUM_GROUP, IDC_ASKPATH_MEDIUM_FOLDER, IDC_ASKPATH_MEDIUM_OTHER})
        EXPECT_TRUE(::IsWindowVisible(GetDlgItem(hwnd, id))) << id;
      EXPECT_EQ(row.proposed == RESTORE_MEDIUM_FOLDER, IsDlgButtonChecked(hwnd, IDC_ASKPATH_MEDIUM_FOLDER) == BST_CHECKED);
      EXPECT_EQ(row.proposed == RESTORE_MEDIUM_STORAGE, IsDlgButtonChecked(hwnd, IDC_ASKPATH_MEDIUM_OTHER) == BST_CHECKED);
      EXPECT_EQ(row.storage, ::IsWindowEnabled(GetDlgItem(hwnd, IDC_ASKPATH_MEDIUM_OTHER)) != FALSE);
      if (row.storage) ui::test::Click(hwnd, IDC_ASKPATH_MEDIUM_OTHER);
      // No folder given: not taken, whatever the choice.
      ui::test::Click(hwnd, IDOK);
      EXPECT_TRUE(::IsWindowVisible(hwnd));
      ui::test::TypeText(hwnd, IDC_ASKPATH_PATH, u"/media/other/");
      ui::test::Click(hwnd, IDOK);
    }));
    EXPECT_EQ(std::vector<std::u16string>{u"Give a folder."}, boxes);
    EXPECT_EQ(row.storage ? RESTORE_MEDIUM_STORAGE : row.proposed, dialog.m_nMedium);
    EXPECT_EQ(CString(u"/media/other/"), dialog.m_strPath);
  }
}

}  // namespace
