// The status page after real backups of each outcome: a run that ends well
// (with a schedule and a password), one during which a file cannot be read
// (it ends without errors, with a warning), one cancelled, one whose storage
// is gone. Each set first backs up well, then runs the row's way: the page
// must show that last run as the engine recorded it, with the template and
// the picture of its outcome (found by its colour on the rendered page).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ProcessMessages.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/WinApp.h"
#include "shell/BackupSetStatusPage.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"
#include "util/KDateUtil.h"
#include "util/PathUtil.h"

namespace {

namespace fs = std::filesystem;

class CController : public IProcessMessageController {
 public:
  std::function<int(int type, void* data)> answer;
  int ProcessMessage(int type, void* data) override { return answer ? answer(type, data) : 1; }
};

// How many pixels of the rendered page carry each picture's colour: the
// tick's green, the cross's red, the clock's slate blue. The picture has
// some 2,500 of them; a heading of the same colour a few hundred.
struct Colours {
  int green = 0, red = 0, blue = 0;
};
Colours CountColours(const ui::test::Image& image) {
  Colours counted;
  for (COLORREF c : image.pixels) {
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    if (g > r + 40 && g > b + 30) ++counted.green;
    if (r > g + 90 && r > b + 90) ++counted.red;
    if (b > r + 50 && b > g + 25) ++counted.blue;
  }
  return counted;
}

// The C time the last backup section of a log began at (its TIME entry).
int64_t LastSessionTime(const std::string& log) {
  const size_t at = log.rfind("SESSION\tTIME=");
  return at == std::string::npos ? 0 : std::atoll(log.c_str() + at + 13);
}

class StatusPageRunsTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    ASSERT_TRUE(m_main.CreateEx(0, AfxRegisterWndClass(0), _T("main"), WS_OVERLAPPEDWINDOW, CRect(0, 0, 820, 620),
                                nullptr, 0));
    m_app.m_pMainWnd = &m_main;
    m_main.ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    m_app.m_pMainWnd = nullptr;
    m_main.DestroyWindow();
    ov::test::ShellTestHome::TearDown();
  }
  static std::u16string Text(const KString& text) { return static_cast<const TCHAR*>(text); }
  static std::string ReadLog(const CDirInfo& set) {
    std::ifstream in(ov::test::ToUtf8(set.GetLogFileName()), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  CWinApp m_app;
  CWnd m_main;
  ov::test::TempFolder m_scratch;
};

TEST_F(StatusPageRunsTest, ThePageShowsTheLastRealRunWithItsOutcome) {
  enum Outcome { OK, FAILED };
  struct Row {
    const char* name;
    // Prepares the row's run after the first, good one; may set the answer.
    std::function<void(CDirInfo& set, CController& controller)> prepare;
    Outcome outcome;
    std::vector<std::u16string> shown;
    std::vector<std::u16string> absent;
  } rows[] = {
      {"ended well",
       [this](CDirInfo&, CController&) { m_scratch.Write("ended well/src/new.txt", "one more file"); },
       OK,
       {u"The last backup ended well", u"Files backed up:</TD><TD>1<", u"Files sent:</TD><TD>1<",
        u"a password (no key)"},
       {u"warnings", u"did not end well", u"(none)", u">never<", u"Last good backup"}},
      {"a file cannot be read",
       [this](CDirInfo&, CController& controller) {
         m_scratch.Write("a file cannot be read/src/new.txt", "read by no one");
         // The file goes while the archive is written: it was listed and
         // cannot be read.
         controller.answer = [this](int type, void* data) {
           if (type == PM_STATUS_TEXT && ProcessMessageValue(data) == PROCESS_STATUS_COMPRESSING)
             fs::remove(m_scratch.Native("a file cannot be read/src/new.txt"));
           return 1;
         };
       },
       OK,
       {u"The last backup ended well", u"It ended with warnings:", u"new.txt"},
       {u"did not end well"}},
      {"cancelled",
       [this](CDirInfo&, CController& controller) {
         m_scratch.Write("cancelled/src/new.txt", "never kept");
         controller.answer = [](int type, void*) { return type == PM_CONTINUE ? 0 : 1; };
       },
       FAILED,
       {u"The last backup did not end well"},
       {u"ended well", u"Last good backup", u"before it ended"}},
      {"no file changed", [](CDirInfo&, CController&) {}, OK,
       {u"The last backup ended well", u"Files backed up:</TD><TD>0<"},
       {u"none: no file had changed", u"Last good backup"}},
      {"storage gone",
       [this](CDirInfo&, CController& controller) {
         // The backup disk was unplugged: its mount folder is gone, and
         // nobody puts it back when asked.
         fs::remove_all(m_scratch.Native("storage gone/usb"));
         controller.answer = [](int type, void*) { return type == PM_DEVICE_ERRORS ? 0 : 1; };
       },
       FAILED,
       {u"The last backup did not end well", u"The log of the set tells what went wrong"},
       {u"ended well"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string folder = row.name;
    m_scratch.Write(folder + "/src/a.txt", "alpha");
    m_scratch.Write(folder + "/src/sub/b.txt", std::string(5000, 'b'));
    m_scratch.MakeFolder(folder + "/usb");
    CDirInfo set;
    set.m_strDescription = ov::test::FromUtf8(folder);
    set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
    set.m_strStoragePath = m_scratch.Path(folder + "/usb/backup/");
    set.m_IncludeList.Add(TRUE, m_scratch.Path(folder + "/src/"), _T(""), _T(""));
    set.m_strKeyName = u"default";
    set.m_strPassword = u"secret12";
    set.m_Trigger.m_bOn = TRUE;
    set.m_Trigger.m_nHour = 21;
    set.m_Trigger.m_nMinute = 15;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
    CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
    ASSERT_TRUE(scheduler.CreateNewTask(&set, CDirInfoScheduleManagerAPI::RUN_AUTOMATIC, nullptr));

    CController controller;
    ASSERT_EQ(set.RunBackup(CReserveSet::BACKUP_FULL, &controller, 0), CBackupExecutor::RESULT_OK);
    row.prepare(set, controller);
    set.RunBackup(CReserveSet::BACKUP_REGULAR, &controller, 0);

    CBackupSetStatusPage page;
    ASSERT_TRUE(page.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 560), &m_main, 0));
    EXPECT_EQ(page.SetBackupSet(&set), 1);
    const std::u16string text = Text(page.GetPageText());
    for (const auto& part : row.shown) EXPECT_NE(text.find(part), std::u16string::npos) << ov::test::ToUtf8(part.c_str());
    for (const auto& part : row.absent) EXPECT_EQ(text.find(part), std::u16string::npos) << ov::test::ToUtf8(part.c_str());
    // When and how long, as the engine wrote them into the set's log.
    KString when;
    ASSERT_TRUE(KDateUtil::TimeToString(LastSessionTime(ReadLog(set)), when));
    EXPECT_NE(text.find(Text(u"Last run:</TD><TD>" + when + u"<")), std::u16string::npos);
    EXPECT_NE(text.find(u"It took:</TD><TD>00:00:0"), std::u16string::npos);

    const Colours colours = CountColours(ui::test::Render(page));
    const int kPicture = 1200, kNone = 600;
    EXPECT_EQ(colours.green > kPicture, row.outcome == OK) << colours.green;
    EXPECT_EQ(colours.red > kPicture, row.outcome == FAILED) << colours.red;
    EXPECT_LT(colours.blue, kNone);
    if (row.outcome != FAILED) EXPECT_LT(colours.red, kNone);
    if (row.outcome == FAILED) EXPECT_LT(colours.green, kNone);
    page.DestroyWindow();
  }
}

// A set that asks for regular backups makes a full one first: "Backup
// type" names the set's type, before and after, and no other type is named.
TEST_F(StatusPageRunsTest, TheBackupTypeIsTheSetsAfterAFirstFullRun) {
  m_scratch.Write("first/src/a.txt", "alpha");
  CDirInfo set;
  set.m_strDescription = u"First";
  set.m_nBackupType = CReserveSet::BACKUP_REGULAR;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = m_scratch.Path("first/store/");
  set.m_IncludeList.Add(TRUE, m_scratch.Path("first/src/"), _T(""), _T(""));
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  CController controller;
  CBackupSetStatusPage page;
  ASSERT_TRUE(page.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 560), &m_main, 0));
  for (const char* file : {"first/src/a.txt", "first/src/b.txt"}) {
    SCOPED_TRACE(file);
    m_scratch.Write(file, file);
    ASSERT_EQ(set.RunBackup(CReserveSet::BACKUP_REGULAR, &controller, 0), CBackupExecutor::RESULT_OK);
    page.SetBackupSet(&set);
    const std::u16string text = Text(page.GetPageText());
    EXPECT_NE(text.find(u"Backup type:</TD><TD>Regular backup"), std::u16string::npos) << ov::test::ToUtf8(text.c_str());
    EXPECT_EQ(text.find(u"Full backup"), std::u16string::npos) << ov::test::ToUtf8(text.c_str());
  }
  page.DestroyWindow();
}

// After a repair restore the set keeps the date of its last backup while
// its log stayed on the computer that made it: the page names that date,
// and never says the set has not run.
TEST_F(StatusPageRunsTest, ASetBroughtWithoutItsLogShowsItsLastBackupsDate) {
  CDirInfo set;
  set.m_strDescription = u"Brought";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = m_scratch.Path("store/");
  set.m_nLastBackupTime = 1700000000;
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  CBackupSetStatusPage page;
  ASSERT_TRUE(page.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 560), &m_main, 0));
  page.SetBackupSet(&set);
  KString when;
  ASSERT_TRUE(KDateUtil::TimeToString(1700000000, when));
  const std::u16string text = Text(page.GetPageText());
  EXPECT_NE(text.find(Text(u"The last backup was made on " + when)), std::u16string::npos) << ov::test::ToUtf8(text.c_str());
  EXPECT_EQ(text.find(u"has not run yet"), std::u16string::npos);
  page.DestroyWindow();
}

TEST_F(StatusPageRunsTest, ASetThatNeverRanShowsItsOwnPage) {
  CDirInfo set;
  set.m_strDescription = u"Fresh";
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  set.m_strStoragePath = m_scratch.Path("store/");
  ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  CBackupSetStatusPage page;
  ASSERT_TRUE(page.Create(nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 560), &m_main, 0));
  page.SetBackupSet(&set);
  EXPECT_NE(Text(page.GetPageText()).find(u"has not run yet"), std::u16string::npos);
  const ui::test::Image image = ui::test::Render(page);
  const Colours colours = CountColours(image);
  EXPECT_GT(colours.blue, 1200);
  EXPECT_LT(colours.green, 600);
  EXPECT_LT(colours.red, 600);
  page.DestroyWindow();
}

}  // namespace
