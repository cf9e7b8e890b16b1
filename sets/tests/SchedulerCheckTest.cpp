// The start-up checks: the scheduler question only when sets have active
// schedules and cron does not run, the reminder and the unavailable flag
// when it cannot be started, and optical drives this user may not open.
#include "sets/SchedulerCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/DirInfo.h"
#include "engine/schedule/Crontab.h"
#include "engine/schedule/WindowsScheduleAPI.h"
#include "gui/OEMInfo.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApp.h"
#include "testing/CronStandIn.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

class SchedulerCheckTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    m_oem.SCHEDULER_UNAVAILABLE = 0;
    m_boxes.clear();
    m_dialogs = 0;
    ui::SetMessageBoxHook([this](HWND, const std::u16string& text, const std::u16string&, UINT) {
      m_boxes.push_back(text);
      return m_answer;
    });
    ui::SetModalHook([this](HWND dialog) {
      ++m_dialogs;
      ui::test::Click(dialog, IDOK);
    });
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }
  static void AddSet(bool scheduled) {
    CDirInfo set;
    set.m_strDescription = scheduled ? _T("Nightly") : _T("By hand");
    set.m_strStoragePath = _T("/tmp");
    set.m_Trigger.m_bOn = scheduled ? TRUE : FALSE;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }
  std::vector<std::u16string> m_boxes;
  int m_answer = IDNO;
  int m_dialogs = 0;
};

TEST_F(SchedulerCheckTest, AsksOnlyForActiveSchedulesWhenCronIsDown) {
  ov::test::CFixedCronAnswer cron(false);
  struct Case {
    bool scheduled;
    int answer;
    int result;
    size_t questions;
    int reminders;
    int unavailable;
  } cases[] = {
      {false, IDYES, 1, 0, 0, 0},  // nothing to run: no question
      {true, IDNO, 0, 1, 0, 0},
      {true, IDYES, 0, 1, 1, 1},   // cron cannot be started here: the reminder says how
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scheduled << " " << c.answer);
    SetUp();
    AddSet(c.scheduled);
    m_answer = c.answer;
    const int result = CheckSchedulerState();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(m_boxes.size(), c.questions) << (m_boxes.empty() ? std::string() : ov::test::ToUtf8(m_boxes.back().c_str()));
    if (!m_boxes.empty()) {
      EXPECT_NE(m_boxes[0].find(u"does not run"), std::u16string::npos);
    }
    EXPECT_EQ(m_dialogs, c.reminders);
    EXPECT_EQ(m_oem.SCHEDULER_UNAVAILABLE, c.unavailable);
    TearDown();
  }
  SetUp();
}

// A set whose schedule lost its entry in the cron table (emptied by hand,
// or a configuration brought back elsewhere) gets it again at the start,
// and one message names it; the next start finds nothing missing and says
// nothing. A set without a schedule is no concern of it.
TEST_F(SchedulerCheckTest, TheStartWritesMissingEntriesAgainAndSaysSoOnce) {
  AddSet(true);
  AddSet(false);
  std::string table;
  ASSERT_TRUE(CCrontab().Read(table));
  ASSERT_EQ(std::string::npos, table.find("/GS:Nightly"));
  RestoreMissingSchedules();
  ASSERT_TRUE(CCrontab().Read(table));
  EXPECT_NE(std::string::npos, table.find("/GS:Nightly")) << table;
  EXPECT_EQ(std::string::npos, table.find("/GS:By hand")) << table;
  ASSERT_EQ(1u, m_boxes.size());
  EXPECT_EQ(u"The scheduled entries of these sets were missing from the cron table, and they are written again: Nightly",
            m_boxes[0]);
  RestoreMissingSchedules();
  EXPECT_EQ(1u, m_boxes.size()) << "said once";
}

TEST_F(SchedulerCheckTest, OpticalDrivesThisUserMayNotOpen) {
  ov::test::TempFolder folder;
  folder.Write("sr0", "");
  folder.Write("sr1", "");
  ::chmod(folder.Native("sr0").c_str(), 0600);
  ::chmod(folder.Native("sr1").c_str(), 0);
  const std::vector<CDeniedDrive> denied =
      FindDeniedOpticalDrives({folder.Native("sr0"), folder.Native("sr1"), folder.Native("sr9")});
  if (::geteuid() == 0) {
    EXPECT_TRUE(denied.empty());  // root opens every drive
    return;
  }
  ASSERT_EQ(denied.size(), 1u);
  EXPECT_EQ(denied[0].device, folder.Native("sr1"));
  EXPECT_FALSE(denied[0].group.empty());
}

}  // namespace
