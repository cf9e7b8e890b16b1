// The run statistics: counters from engine messages, the once-a-second
// painting, elapsed and remaining time on a clock of the test's own, the
// progress and the texts, and counters that many threads feed at once.
#include "runs/FileBackupStat.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/base/ProcessMessages.h"
#include "gui/LangManager.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "resources/runs.h"
#include "testing/TempFolder.h"

namespace {

int64_t g_now = 0;
int64_t TestNow() { return g_now; }

// A window with the statistics' controls that notes what it was told.
class CStatProbe : public CDialog, public CFileBackupStat::IStatWindow {
 public:
  CStatProbe() : CDialog(IDD_INT_BACKUP_DLG, nullptr) {}
  BOOL CanShowStatistics() override { return canShow; }
  CWnd* GetControl(int id) override { return GetDlgItem(id); }
  void SetStatusText(const TCHAR* text) override { status = text; }
  void SetObjectText(const TCHAR* text) override { object = text; }
  void SetProgress(int value, BOOL hidden) override {
    perMille = value;
    hide = hidden;
    ++progressCalls;
  }
  std::u16string Text(int id) {
    CString text;
    GetDlgItemText(id, text);
    return text.str();
  }

  BOOL canShow = TRUE;
  std::u16string status, object;
  int perMille = -1;
  BOOL hide = FALSE;
  int progressCalls = 0;
};

class FileBackupStatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    ASSERT_TRUE(probe.Create(IDD_INT_BACKUP_DLG));
    g_now = 1000;
    stat.SetClock(&TestNow);
    stat.Reset(&probe);
  }
  void TearDown() override {
    probe.DestroyWindow();
    g_pLangManager = nullptr;
  }
  void Send(int type, void* data = nullptr) { EXPECT_TRUE(stat.ProcessMessage(type, data)); }
  void Add(uint64_t size) { Send(PM_ADD_FILE, &size); }
  void Bytes(int32_t count) { Send(PM_BYTES_DONE, ProcessMessageValue(count)); }

  CStatProbe probe;
  CFileBackupStat stat;
};

TEST_F(FileBackupStatTest, CountersFollowTheEngineMessages) {
  struct Step {
    const char* what;
    std::vector<int> script;  // message types; sizes and counts below
    uint64_t totalFiles, processedFiles, totalBytes, processedBytes;
  };
  // 2 announces a 100-byte file, 3 finishes one, 4 adds 40 bytes.
  const Step steps[] = {
      {"two files announced", {PM_ADD_FILE, PM_ADD_FILE}, 2, 0, 200, 0},
      {"one done with its bytes", {PM_FILE_DONE, PM_BYTES_DONE}, 2, 1, 200, 40},
      {"processed reset", {PM_RESET_PROCESSED}, 2, 0, 200, 0},
      {"a counting pass becomes the totals", {PM_FILE_DONE, PM_FILE_DONE, PM_FILE_DONE, PM_BYTES_DONE, PM_PROCESSED_TO_TOTALS},
       3, 0, 40, 0},
      {"all reset", {PM_ADD_FILE, PM_FILE_DONE, PM_RESET_COUNTERS}, 0, 0, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    for (int type : step.script) {
      if (type == PM_ADD_FILE) Add(100);
      else if (type == PM_BYTES_DONE) Bytes(40);
      else Send(type);
    }
    EXPECT_EQ(step.totalFiles, stat.GetTotalFiles());
    EXPECT_EQ(step.processedFiles, stat.GetProcessedFiles());
    EXPECT_EQ(step.totalBytes, stat.GetTotalBytes());
    EXPECT_EQ(step.processedBytes, stat.GetProcessedBytes());
  }
  EXPECT_FALSE(stat.ProcessMessage(PM_QUESTION_YES_NO, nullptr));  // a question is the caller's
  EXPECT_FALSE(stat.ProcessMessage(PM_STATUS_TEXT, nullptr));
}

TEST_F(FileBackupStatTest, ByteCountsAreSignedAndPositionsWriteBack) {
  Bytes(1000);
  Bytes(-300);  // sign-extended, not 4 GiB
  EXPECT_EQ(700u, stat.GetProcessedBytes());
  CPositionPair position{100, 5LL << 32};  // more than 32 bits at once
  Send(PM_POSITION, &position);
  EXPECT_EQ(700u + (5ULL << 32) - 100, stat.GetProcessedBytes());
  EXPECT_EQ(position.Current, position.Previous);
  position.Current += 50;  // the engine sends the same record again
  Send(PM_POSITION, &position);
  EXPECT_EQ(750u + (5ULL << 32) - 100, stat.GetProcessedBytes());
}

TEST_F(FileBackupStatTest, PaintsAtMostOncePerSecond) {
  stat.Start();
  EXPECT_EQ(u"00:00:00", probe.Text(IDC_ELAPSED_TIME));
  Add(2048);
  g_now += 1;
  stat.Update(FALSE);
  EXPECT_EQ(u"1", probe.Text(IDC_TOTAL_FILES));
  EXPECT_EQ(u"2 KB", probe.Text(IDC_TOTAL_BYTES));
  Add(4096);
  stat.Update(FALSE);
  stat.Update(TRUE);  // forced, but the same second
  EXPECT_EQ(u"1", probe.Text(IDC_TOTAL_FILES));
  g_now += 1;
  stat.Update(FALSE);
  EXPECT_EQ(u"2", probe.Text(IDC_TOTAL_FILES));
  EXPECT_EQ(u"00:00:02", probe.Text(IDC_ELAPSED_TIME));
}

// The byte counters are the formatter's: whole KB below 1 MB ("0 KB" for a
// few small files), whole MB above, however large.
TEST_F(FileBackupStatTest, ByteCountersSayWholeKilobytesAndMegabytes) {
  stat.Start();
  Add(335);
  Add(1);
  Bytes(1);
  g_now += 1;
  stat.Update(FALSE);
  EXPECT_EQ(u"0 KB", probe.Text(IDC_TOTAL_BYTES));
  EXPECT_EQ(u"0 KB", probe.Text(IDC_PROCESSED_BYTES));
  Add(1024);
  Bytes(1023);
  g_now += 1;
  stat.Update(FALSE);
  EXPECT_EQ(u"1 KB", probe.Text(IDC_PROCESSED_BYTES));
  Add(3ULL << 30);
  g_now += 1;
  stat.Update(FALSE);
  EXPECT_EQ(u"3,072 MB", probe.Text(IDC_TOTAL_BYTES));
}

TEST_F(FileBackupStatTest, ZeroCountersKeepTheirTextsButTimeGoesOn) {
  stat.Start();
  for (int id : {IDC_PROCESSED_FILES, IDC_TOTAL_FILES}) probe.SetDlgItemText(id, _T("0"));
  g_now += 3;
  stat.Update(FALSE);
  EXPECT_EQ(u"0", probe.Text(IDC_TOTAL_FILES));
  EXPECT_EQ(u"00:00:03", probe.Text(IDC_ELAPSED_TIME));
  EXPECT_EQ(u"", probe.Text(IDC_REMAINING_TIME));
  probe.canShow = FALSE;  // a progress bar covers the counters
  Add(10);
  g_now += 1;
  stat.Update(TRUE);
  EXPECT_EQ(u"0", probe.Text(IDC_TOTAL_FILES));
}

TEST_F(FileBackupStatTest, RemainingTimeFromTheByteRateOfThePhase) {
  stat.Start();  // at 1000
  Add(1000);
  g_now = 1010;
  Bytes(250);  // the first byte of the phase
  EXPECT_EQ(1010, stat.GetFirstByteTime());
  g_now = 1020;
  stat.Update(FALSE);
  // A quarter in 10 s: 30 s to go; 20 s since the start.
  EXPECT_EQ(u"00:00:30", probe.Text(IDC_REMAINING_TIME));
  EXPECT_EQ(u"00:00:20", probe.Text(IDC_ELAPSED_TIME));
  // A new phase restarts the byte clock, not the elapsed time.
  Send(PM_RESET_PROCESSED);
  g_now = 1100;
  Bytes(500);
  EXPECT_EQ(1100, stat.GetFirstByteTime());
  EXPECT_EQ(-1, stat.GetRemainingTime(1100));  // no time has passed in the phase
  EXPECT_EQ(1, stat.GetRemainingTime(1101));
  g_now = 1101;
  stat.Update(FALSE);
  EXPECT_EQ(u"00:00:01", probe.Text(IDC_REMAINING_TIME));
  EXPECT_EQ(u"00:01:41", probe.Text(IDC_ELAPSED_TIME));
}

// total / processed x data time - data time, in double precision, cut to
// whole seconds; every estimate that is not negative is shown, 0 too.
TEST_F(FileBackupStatTest, RemainingTimeIsTruncatedAndShownUnlessNegative) {
  const struct {
    const char* what;
    uint64_t total;
    int32_t processed;
    int64_t dataTime;
    const char16_t* shown;
  } rows[] = {
      {"a quarter in 10 s", 1000, 250, 10, u"00:00:30"},
      {"2.33 s left", 1000, 300, 1, u"00:00:02"},
      {"0.67 s left", 1000, 600, 1, u"00:00:00"},
      {"half a second left", 1000, 999, 500, u"00:00:00"},
      {"every byte announced done", 1000, 1000, 11, u"00:00:00"},
      {"more bytes than announced", 1000, 1250, 12, u""},
      {"an hour and a bit", 3, 1, 1801, u"01:00:02"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    stat.Reset(&probe);
    g_now = 1000;
    stat.Start();
    Add(row.total);
    Bytes(row.processed);
    g_now = 1000 + row.dataTime;
    stat.Update(FALSE);
    EXPECT_EQ(row.shown, probe.Text(IDC_REMAINING_TIME));
  }
}

// A disc written after every byte was counted: the engine counts no bytes
// of it, and its remaining time is the drive's at its pace. Bytes counted
// again mean the counters measure the run once more.
TEST_F(FileBackupStatTest, TheDrivesPaceTellsTheRemainingTimeOnlyWhileTheEngineCountsNoBytes) {
  stat.Start();  // at 1000
  Add(1000);
  g_now = 1010;
  Bytes(1000);
  stat.MeasureStep(0, 4000);  // at 1010
  g_now = 1020;
  stat.MeasureStep(1000, 4000);
  EXPECT_EQ(30, stat.GetRemainingTime(1020)) << "a quarter of the disc in 10 s";
  stat.MeasureStep(2000, 4000);
  EXPECT_EQ(10, stat.GetRemainingTime(1020));
  Add(1000);
  Bytes(500);
  EXPECT_EQ(3, stat.GetRemainingTime(1020)) << "2000 bytes, 1500 done in 10 s";
  stat.MeasureStep(3000, 4000);
  EXPECT_EQ(3, stat.GetRemainingTime(1020)) << "the counters, not the drive";
  stat.ForgetStep();
  stat.MeasureStep(1000, 4000);  // a new step starts at 1020
  EXPECT_EQ(30, stat.GetRemainingTime(1030));
}

// The process ended: the figures of that moment stay, in the same second
// as the last paint too, and time no longer passes for them.
TEST_F(FileBackupStatTest, StopKeepsTheFinalFiguresWhateverTheClockDoes) {
  stat.Start();  // at 1000
  Add(1000);
  g_now = 1010;
  Bytes(250);
  g_now = 1020;
  stat.Update(FALSE);
  EXPECT_EQ(u"00:00:30", probe.Text(IDC_REMAINING_TIME));
  Bytes(750);
  Send(PM_FILE_DONE);
  stat.Stop();  // in the second of the last paint
  EXPECT_TRUE(stat.IsStopped());
  EXPECT_EQ(u"1", probe.Text(IDC_PROCESSED_FILES));
  EXPECT_EQ(u"00:00:20", probe.Text(IDC_ELAPSED_TIME));
  EXPECT_EQ(u"", probe.Text(IDC_REMAINING_TIME)) << "nothing remains";
  for (int64_t later : {1021, 1035, 5000}) {
    g_now = later;
    stat.Update(FALSE);
    stat.Update(TRUE);
    stat.Stop();
    EXPECT_EQ(u"00:00:20", probe.Text(IDC_ELAPSED_TIME)) << later;
  }
  // A new start runs the clock again.
  stat.Start();
  g_now = 5003;
  stat.Update(FALSE);
  EXPECT_FALSE(stat.IsStopped());
  EXPECT_EQ(u"00:00:03", probe.Text(IDC_ELAPSED_TIME));
}

// The elapsed time is the wall clock since Start: the messages that restart
// the counters or a phase reset nothing of it.
TEST_F(FileBackupStatTest, TheElapsedTimeRunsFromTheStartAndIsNotReset) {
  stat.Start();  // at 1000
  const struct {
    int64_t at;
    int message;  // sent at `at`; 0 for none
    const char16_t* elapsed;
  } rows[] = {
      {1010, PM_RESET_PROCESSED, u"00:00:10"},
      {1070, PM_PROCESSED_TO_TOTALS, u"00:01:10"},
      {1075, PM_RESET_COUNTERS, u"00:01:15"},
      {4600, 0, u"01:00:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.at);
    g_now = row.at;
    if (row.message) Send(row.message);
    stat.Update(FALSE);
    EXPECT_EQ(row.elapsed, probe.Text(IDC_ELAPSED_TIME));
    EXPECT_EQ(row.at - 1000, stat.GetElapsedTime(row.at));
  }
}

TEST_F(FileBackupStatTest, NoRemainingTimeBeforeTheFirstByte) {
  stat.Start();
  Add(1 << 20);
  Send(PM_FILE_DONE);
  g_now += 60;
  stat.Update(FALSE);
  EXPECT_EQ(u"", probe.Text(IDC_REMAINING_TIME));
}

TEST_F(FileBackupStatTest, ProgressTextsAndObjectLine) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "BLOCK MessageStrings\r\n700=Searching\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  struct Row {
    uint64_t total, done;
    int calls, perMille;
    BOOL hide;
  } rows[] = {
      {0, 5, 0, -1, FALSE},  // no total: unchanged
      {3, 1, 1, 333, FALSE},
      {1000, 999, 2, 999, FALSE},
      {10, 10, 3, 1000, TRUE},
      {UINT64_MAX, UINT64_MAX / 2, 4, 499, FALSE},  // no overflow
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.total);
    CProgressPair pair{row.total, row.done};
    Send(PM_PROGRESS, &pair);
    EXPECT_EQ(row.calls, probe.progressCalls);
    EXPECT_EQ(row.perMille, probe.perMille);
    EXPECT_EQ(row.hide, probe.hide);
  }
  Send(PM_STATUS_STRING, const_cast<TCHAR*>(_T("Waiting")));
  EXPECT_EQ(u"Waiting", probe.status);
  Send(PM_OBJECT_TEXT, ProcessMessageValue(700));
  EXPECT_EQ(u"Searching", probe.object);
  // The file the run is at is named by the next paint, not by each message.
  Send(PM_FILE_NAME, const_cast<TCHAR*>(_T("/home/anna/Documents/letter.odt")));
  EXPECT_EQ(u"Searching", probe.object);
  stat.Update(FALSE);
  EXPECT_EQ(u"/home/anna/Documents/letter.odt", probe.object) << "the file the run is at";
  // A new step forgets a name not yet shown.
  Send(PM_FILE_NAME, const_cast<TCHAR*>(_T("/home/anna/Documents/later.odt")));
  stat.ForgetFileName();
  stat.Update(FALSE);
  EXPECT_EQ(u"/home/anna/Documents/letter.odt", probe.object);
  stat.ClearWindow();
  EXPECT_EQ(u"", probe.status);
  EXPECT_EQ(u"", probe.object);
  EXPECT_TRUE(probe.hide);
}

TEST_F(FileBackupStatTest, CountersFedByManyThreadsLoseNothing) {
  constexpr int kThreads = 4, kMessages = 20000;
  std::vector<std::thread> engine;
  for (int t = 0; t < kThreads; ++t)
    engine.emplace_back([this] {
      for (int i = 0; i < kMessages; ++i) {
        uint64_t size = 3;
        stat.ProcessMessage(PM_ADD_FILE, &size);
        stat.ProcessMessage(PM_FILE_DONE, nullptr);
        stat.ProcessMessage(PM_BYTES_DONE, ProcessMessageValue(2));
      }
    });
  for (std::thread& thread : engine) thread.join();
  EXPECT_EQ(static_cast<uint64_t>(kThreads) * kMessages, stat.GetTotalFiles());
  EXPECT_EQ(static_cast<uint64_t>(kThreads) * kMessages, stat.GetProcessedFiles());
  EXPECT_EQ(3ULL * kThreads * kMessages, stat.GetTotalBytes());
  EXPECT_EQ(2ULL * kThreads * kMessages, stat.GetProcessedBytes());
}

}  // namespace
