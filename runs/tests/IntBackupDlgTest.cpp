// The run window: its layouts, its statistics during a scripted run, real
// backups, restores, tests and listings run through it, the set's lock held
// for the whole run, cancel at each stage, priority, the tray icon, and
// what it tells the main window at the end.
#include "runs/IntBackupDlg.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/catalog/BackedFilesList.h"
#include "engine/core/BackupExecutor.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/base/ProcessMessages.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/devices/DiscDrive.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Button.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/PendingMoves.h"
#include "resources/shell.h"
#include "runs/BackupLogErrorsDlg.h"
#include "runs/ShowViewObjectDlg.h"
#include "runs/tests/LogTreeTestSupport.h"
#include "runs/tests/RunWindowTestSupport.h"
#include "testing/ZipTestSupport.h"
#include "testing/HangWatch.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/ThreadManager.h"

namespace {

using runtest::CScriptedRunDlg;
using runtest::CStepper;

int64_t g_clock = 0;
int64_t TestClock() { return g_clock; }

std::u16string Text(HWND window, int id) {
  WCHAR buffer[256] = {};
  GetDlgItemTextW(window, id, buffer, 256);
  return buffer;
}

bool Visible(HWND window, int id) { return IsWindowVisible(GetDlgItem(window, id)) != FALSE; }
// The control itself is shown, whatever its window's state.
bool Shown(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control && (GetWindowLong(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::u16string WindowText(HWND window) {
  WCHAR buffer[256] = {};
  GetWindowTextW(window, buffer, 256);
  return buffer;
}

// What the end of a run showed in the log-errors dialog: its title and tree.
struct CShownLog {
  int count = 0;
  std::u16string title;
  std::string tree;
  void Take(HWND window) {
    ++count;
    WCHAR buffer[256] = {};
    GetWindowTextW(window, buffer, 256);
    title = buffer;
    if (auto* dialog = dynamic_cast<CBackupLogErrorsDlg*>(CWnd::FromHandlePermanent(window)))
      tree = logtest::Dump(dialog->GetTree());
    ui::test::Click(window, IDCANCEL);
  }
};

// The main window: notes what the run window tells it.
class CMainProbe : public CDialog {
 public:
  CMainProbe() : CDialog(IDD_ARCHIVE_INFO_DLG, nullptr) {}
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<CMainProbe>(CDialog::GetMessageMap()).Registered(END_PROCESS_MESSAGE, &CMainProbe::OnEnd);
    return &map;
  }
  LRESULT OnEnd(WPARAM type, LPARAM) {
    ended.push_back(static_cast<int>(type));
    return 0;
  }
  std::vector<int> ended;
};

class IntBackupDlgTest : public runtest::CRunWindowTest {
 protected:
  // The last run the set's log tells of, as its status page reads it.
  CLogSessionInformation LastSession() {
    CLogSessionInformation info;
    CAutoCloseFileHandle file(CFileAPI::open_rb(set.GetLogFileName()));
    if (file.IsFailed()) return info;
    CReserveLogFileParser::ForEachSectionFromEnd(file, [&](int64_t at) {
      info = CLogSessionInformation();
      return !(file.seek(at, SEEK_SET) == at && info.ParseLogFile(file, nullptr));
    });
    return info;
  }
};

// Damages the first entry's content, past its header and name: a header
// that no longer matches the directory makes the archive one that cannot be
// opened at all, which is another answer.
void DamageFirstEntry(const std::string& archive) {
  std::fstream damage(archive, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[30] = {};
  ASSERT_TRUE(damage.read(reinterpret_cast<char*>(header), sizeof header));
  ASSERT_EQ(0x04034b50u, header[0] | header[1] << 8 | header[2] << 16 | static_cast<uint32_t>(header[3]) << 24);
  const uint32_t stored = header[18] | header[19] << 8 | header[20] << 16 | static_cast<uint32_t>(header[21]) << 24;
  const int nameLength = header[26] | header[27] << 8, extraLength = header[28] | header[29] << 8;
  ASSERT_GT(stored, 0u);
  damage.seekp(30 + nameLength + extraLength);
  damage.write("XXXXXXXXXXXXXXXX", std::min<uint32_t>(stored, 16));
}

TEST_F(IntBackupDlgTest, TemplateFollowsTheTypeTheStorageAndTheBranding) {
  CDirInfo zipCopy;
  zipCopy.m_nStorageType = CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER;
  const struct {
    CDirInfo* set;
    int type;
    bool statusPage;
    UINT expected;
  } rows[] = {
      {&set, CIntBackupDlg::PROCESS_REGULAR, false, IDD_INT_BACKUP_DLG},
      {&set, CIntBackupDlg::PROCESS_FULL, true, IDD_INT_BACKUP_ADVISER},
      {&zipCopy, CIntBackupDlg::PROCESS_FULL, true, IDD_INT_BACKUP_COMPACT},
      {&set, CIntBackupDlg::PROCESS_TEST, true, IDD_INT_BACKUP_COMPACT},
      {&set, CIntBackupDlg::PROCESS_RESTORE, false, IDD_INT_BACKUP_COMPACT},
      {&set, CIntBackupDlg::PROCESS_FILE_LIST, false, IDD_INT_BACKUP_COMPACT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    m_oem.m_AdviserUrls.RemoveAll();
    for (int i = 0; i < 4; ++i) m_oem.m_AdviserUrls.Add(row.statusPage && i == 3 ? _T("file:///status.htm") : _T(""));
    EXPECT_EQ(row.expected, CIntBackupDlg::GetTemplateIdFor(row.set, row.type));
  }
}

TEST_F(IntBackupDlgTest, ScriptedRunShowsCountersTimesAndProgress) {
  g_clock = 1000;
  CStepper steps;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  window.GetStatistics().SetClock(&TestClock);
  window.RunStepsOnLockedSet(steps);
  auto send = [&](int type, void* data) { return window.ProcessMessage(type, data); };
  steps.Add([&] { send(PM_STATUS_TEXT, ProcessMessageValue(700)); });
  steps.Add([&] {
    for (int i = 0; i < 4; ++i) {
      uint64_t size = 1 << 20;
      send(PM_ADD_FILE, &size);
    }
    g_clock = 1010;
    send(PM_FILE_NAME, const_cast<TCHAR*>(_T("/home/anna/Documents/a.odt")));
    send(PM_BYTES_DONE, ProcessMessageValue(1 << 20));
    send(PM_FILE_DONE, nullptr);
  });
  steps.Add([&] {
    CProgressPair half{1000, 500};
    send(PM_PROGRESS, &half);
  });
  steps.Add([&] {
    CProgressPair done{10, 10};
    send(PM_PROGRESS, &done);
  });
  steps.Add([&] { send(PM_STATUS_TEXT, ProcessMessageValue(703)); });
  RunModal(window, [&](HWND hwnd) {
    const auto letGo = steps.LetGoAtEnd();
    EXPECT_EQ(u"Run Documents", [&] {
      WCHAR caption[64] = {};
      GetWindowTextW(hwnd, caption, 64);
      return std::u16string(caption);
    }());
    EXPECT_FALSE(Visible(hwnd, IDC_RUN_PROGRESS));  // the full layout starts without progress
    ASSERT_TRUE(steps.Next());
    EXPECT_EQ(u"Searching", Text(hwnd, IDC_RUN_STATUS));
    ASSERT_TRUE(steps.Next());
    g_clock = 1020;
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(u"4", Text(hwnd, IDC_TOTAL_FILES));
    EXPECT_EQ(u"4 MB", Text(hwnd, IDC_TOTAL_BYTES));
    EXPECT_EQ(u"1", Text(hwnd, IDC_PROCESSED_FILES));
    EXPECT_EQ(u"1 MB", Text(hwnd, IDC_PROCESSED_BYTES));
    // A quarter of the bytes in 10 s since the first one: 30 s to go.
    EXPECT_EQ(u"00:00:30", Text(hwnd, IDC_REMAINING_TIME));
    EXPECT_EQ(u"00:00:20", Text(hwnd, IDC_ELAPSED_TIME));
    // The bar follows the bytes: a quarter of them done.
    EXPECT_TRUE(Shown(hwnd, IDC_RUN_PROGRESS));
    EXPECT_EQ(250, static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0)));
    EXPECT_EQ(u"/home/anna/Documents/a.odt", Text(hwnd, IDC_RUN_OBJECT)) << "the file the run is at";
    // An archive's own progress (half of it written, then all of it) moves
    // the bar neither on nor away.
    for (int step = 0; step < 2; ++step) {
      SCOPED_TRACE(step);
      ASSERT_TRUE(steps.Next());
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      EXPECT_TRUE(Shown(hwnd, IDC_RUN_PROGRESS));
      EXPECT_EQ(250, static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0)));
      EXPECT_TRUE(Shown(hwnd, IDC_PROCESSED_FILES));  // side by side in the full layout
    }
    // The next step's line names none of the step before's files.
    ASSERT_TRUE(steps.Next());
    EXPECT_EQ(u"", Text(hwnd, IDC_RUN_OBJECT));
  });
}

// A backup written to a disc comes once every byte is counted: the bar
// starts again and measures the drive's write, the status says how much
// of it is written, the line under it names the recorder by its model and
// path, and the remaining time is the write's at its pace.
TEST_F(IntBackupDlgTest, ADiscsWriteIsMeasuredByTheDrivesCount) {
  CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, scratch.Path("disc.iso"));
  const KString recorder = KString(_T("stdio:")) + scratch.Path("disc.iso");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
  set.m_strStoragePath = CCDRecorderPath::MakePath(recorder);
  g_clock = 1000;
  CStepper steps;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  window.GetStatistics().SetClock(&TestClock);
  window.RunStepsOnLockedSet(steps);
  auto send = [&](int type, void* data) { return window.ProcessMessage(type, data); };
  steps.Add([&] {
    send(PM_STATUS_TEXT, ProcessMessageValue(PROCESS_STATUS_COMPRESSING));
    uint64_t size = 2 << 20;
    send(PM_ADD_FILE, &size);
    send(PM_BYTES_DONE, ProcessMessageValue(2 << 20));
    send(PM_FILE_DONE, nullptr);
  });
  steps.Add([&] { send(PM_STATUS_TEXT, ProcessMessageValue(PROCESS_STATUS_SENDING)); });
  steps.Add([&] {
    g_clock = 1100;
    CProgressPair none{4 << 20, 0};
    send(PM_PROGRESS, &none);
    g_clock = 1110;
    CProgressPair quarter{4 << 20, 1 << 20};
    send(PM_PROGRESS, &quarter);
  });
  const auto bar = [](HWND hwnd) { return static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0)); };
  RunModal(window, [&](HWND hwnd) {
    const auto letGo = steps.LetGoAtEnd();
    ASSERT_TRUE(steps.Next());
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(1000, bar(hwnd)) << "every byte compressed";
    ASSERT_TRUE(steps.Next());
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(u"Sending", Text(hwnd, IDC_RUN_STATUS)) << "the step's own text";
    EXPECT_TRUE(ui::test::ShowsClip(::GetDlgItem(hwnd, IDC_RUN_ANIMATION), u"IDA_TRANSFER"));
    EXPECT_EQ(u"Disc image (disc recorder, " + std::u16string(static_cast<const TCHAR*>(recorder)) + u")",
              Text(hwnd, IDC_RUN_OBJECT));
    EXPECT_EQ(0, bar(hwnd)) << "the write has not begun";
    ASSERT_TRUE(steps.Next());
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(250, bar(hwnd));
    EXPECT_EQ(u"Writing to the disc: 1 MB of 4 MB", Text(hwnd, IDC_RUN_STATUS));
    EXPECT_EQ(u"00:00:30", Text(hwnd, IDC_REMAINING_TIME)) << "a quarter in 10 s";
    EXPECT_EQ(u"Disc image (disc recorder, " + std::u16string(static_cast<const TCHAR*>(recorder)) + u")",
              Text(hwnd, IDC_RUN_OBJECT));
  });
}

// A real run at a big file: while the file is compressed the window
// counts its bytes, fills the bar, tells the time left and names the file,
// before the file is done.
TEST_F(IntBackupDlgTest, ABigFileIsCountedWhileItIsCompressed) {
  const uint64_t size = 40ull << 20;
  scratch.Write("src/big.bin", IncompressibleBytes(size, 5));
  const std::u16string big = static_cast<const TCHAR*>(scratch.Path("src/big.bin"));
  g_clock = 1000;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.GetStatistics().SetClock(&TestClock);
  struct {
    bool named = false, done = false, looked = false;
    bool doneWhenLooked = true;
    uint64_t bytes = 0;
    std::u16string processedBytes, remaining, object;
    int bar = 0;
  } seen;
  window.afterMessage = [&](int type, void* data) {
    if (type == PM_FILE_NAME) seen.named = static_cast<const TCHAR*>(data) == big;
    if (type == PM_FILE_DONE && seen.named) seen.done = true;
    if (type != PM_POSITION || !seen.named || seen.looked) return;
    // The big file's first bytes counted: ten seconds into its bytes.
    seen.looked = true;
    seen.doneWhenLooked = seen.done;
    seen.bytes = window.GetStatistics().GetProcessedBytes();
    g_clock += 10;
    ui::RunOnGuiThread([&] {
      HWND hwnd = window.GetSafeHwnd();
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      seen.processedBytes = Text(hwnd, IDC_PROCESSED_BYTES);
      seen.remaining = Text(hwnd, IDC_REMAINING_TIME);
      seen.object = Text(hwnd, IDC_RUN_OBJECT);
      seen.bar = static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0));
    });
  };
  answer = [](const std::u16string&, UINT) { return IDNO; };
  RunModal(window);
  ASSERT_TRUE(seen.looked);
  EXPECT_FALSE(seen.doneWhenLooked) << "the file's bytes were counted only once it was done";
  EXPECT_GE(seen.bytes, 1u << 20);
  EXPECT_LT(seen.bytes, size);
  EXPECT_EQ(std::u16string(static_cast<const TCHAR*>(KString::FormatSize(seen.bytes))), seen.processedBytes);
  EXPECT_NE(u"", seen.remaining);
  EXPECT_EQ(big, seen.object) << "the file line names the file being compressed";
  EXPECT_GT(seen.bar, 0);
  EXPECT_LT(seen.bar, 1000);
  EXPECT_EQ(1u, Archives().size());
}

TEST_F(IntBackupDlgTest, ByteProgressIsDoneOverTotalAndFullAtTheEnd) {
  const struct {
    uint64_t done, total;
    int perMille;
  } rows[] = {
      {0, 0, -1},                      // nothing to do yet: no bar
      {5, 0, -1},                      // bytes counted before any total
      {0, 4 << 20, 0},
      {1 << 20, 4 << 20, 250},
      {2 << 20, 4 << 20, 500},         // half the data is half the bar
      {3, 3000, 1},
      {2999, 3000, 999},               // never full before the end
      {3000, 3000, 1000},
      {5000, 3000, 1000},              // more than announced: full, no more
      {UINT64_MAX / 2, UINT64_MAX, 499},  // no overflow
      {UINT64_MAX - 1, UINT64_MAX, 999},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.done) + "/" + std::to_string(row.total));
    EXPECT_EQ(row.perMille, CIntBackupDlg::GetByteProgress(row.done, row.total));
  }
}

// The rightmost column of a control's own picture that is not its
// background (the top left pixel), in screen coordinates; -1 for none.
int InkRight(HWND control) {
  const ui::test::Image image = ui::test::Render(control);
  if (image.width == 0) return -1;
  const COLORREF background = image.Pixel(0, 0);
  RECT rect;
  GetWindowRect(control, &rect);
  for (int x = image.width - 1; x >= 0; --x)
    for (int y = 0; y < image.height; ++y)
      if (image.Pixel(x, y) != background) return rect.left + x;
  return -1;
}

// The run window's column headings end where their figures end, in each
// layout; the band above them shows the clip of the run's step.
TEST_F(IntBackupDlgTest, HeadingsLineUpWithTheirFiguresAndTheBandIsAnimated) {
  CDirInfo zipCopy;
  zipCopy.m_nStorageType = CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER;
  const struct {
    const char* name;
    int type;
    bool statusPage;
  } rows[] = {
      {"full", CIntBackupDlg::PROCESS_REGULAR, false},
      {"with the status page", CIntBackupDlg::PROCESS_REGULAR, true},
      {"compact", CIntBackupDlg::PROCESS_TEST, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_oem.m_AdviserUrls.RemoveAll();
    for (int i = 0; i < 4; ++i) m_oem.m_AdviserUrls.Add(row.statusPage && i == 3 ? _T("file:///status.htm") : _T(""));
    CStepper steps;
    CScriptedRunDlg window(&set, row.type, 1);
    window.RunStepsOnLockedSet(steps);
    steps.Add([&] {
      for (int i = 0; i < 3; ++i) {
        uint64_t size = 123456789;
        window.ProcessMessage(PM_ADD_FILE, &size);
      }
      window.ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(700));
    });
    RunModal(window, [&](HWND hwnd) {
      const auto letGo = steps.LetGoAtEnd();
      ASSERT_TRUE(steps.Next());
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      const struct {
        int heading, figure;
      } columns[] = {{IDC_RUN_FILES_HEADING, IDC_TOTAL_FILES}, {IDC_RUN_BYTES_HEADING, IDC_TOTAL_BYTES}};
      for (const auto& column : columns) {
        SCOPED_TRACE(column.heading);
        ASSERT_TRUE(Shown(hwnd, column.heading));
        const int heading = InkRight(GetDlgItem(hwnd, column.heading));
        const int figure = InkRight(GetDlgItem(hwnd, column.figure));
        ASSERT_GE(heading, 0);
        ASSERT_GE(figure, 0);
        EXPECT_LE(std::abs(heading - figure), 2) << "heading ends at " << heading << ", figures at " << figure;
      }
      HWND band = GetDlgItem(hwnd, IDC_RUN_ANIMATION);
      ASSERT_NE(nullptr, band);
      EXPECT_TRUE(Shown(hwnd, IDC_RUN_ANIMATION));
      const ui::test::Image image = ui::test::Render(band);
      int drawn = 0;
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) drawn += image.Pixel(x, y) != image.Pixel(0, 0);
      EXPECT_GT(drawn, 20) << "the band is blank";
    });
  }
}

TEST_F(IntBackupDlgTest, CompactLayoutTakesTurnsBetweenCountersAndProgress) {
  CStepper steps;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_TEST, 1);
  window.RunStepsOnLockedSet(steps);
  steps.Add([&] {
    CProgressPair part{100, 10};
    window.ProcessMessage(PM_PROGRESS, &part);
    window.ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(700));
  });
  steps.Add([&] {
    CProgressPair all{100, 100};
    window.ProcessMessage(PM_PROGRESS, &all);
    window.ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(703));
  });
  RunModal(window, [&](HWND hwnd) {
    const auto letGo = steps.LetGoAtEnd();
    EXPECT_FALSE(Visible(hwnd, IDC_RUN_PROGRESS));
    EXPECT_TRUE(Visible(hwnd, IDC_PROCESSED_FILES));
    ASSERT_TRUE(steps.Next());
    for (int id : {IDC_RUN_PROGRESS, IDC_RUN_OBJECT}) EXPECT_TRUE(Visible(hwnd, id)) << id;
    for (int id : {IDC_PROCESSED_FILES, IDC_PROCESSED_BYTES, IDC_RUN_PROCESSED_LABEL, IDC_RUN_FILES_HEADING,
                   IDC_TOTAL_FILES, IDC_RUN_TOTAL_LABEL})
      EXPECT_FALSE(Visible(hwnd, id)) << id;
    // The progress lies over the total row, across the times' frame.
    RECT progress, total, frame;
    GetWindowRect(GetDlgItem(hwnd, IDC_RUN_PROGRESS), &progress);
    GetWindowRect(GetDlgItem(hwnd, IDC_TOTAL_FILES), &total);
    GetWindowRect(GetDlgItem(hwnd, IDC_RUN_TIMES_FRAME), &frame);
    EXPECT_EQ(total.top, progress.top);
    EXPECT_EQ(frame.left, progress.left);
    EXPECT_EQ(frame.right, progress.right);
    ASSERT_TRUE(steps.Next());
    EXPECT_FALSE(Visible(hwnd, IDC_RUN_PROGRESS));
    for (int id : {IDC_PROCESSED_FILES, IDC_TOTAL_FILES}) EXPECT_TRUE(Visible(hwnd, id)) << id;
  });
}

TEST_F(IntBackupDlgTest, BackupHoldsTheSetForTheWholeRunAndTellsTheMainWindow) {
  CMainProbe main;
  ASSERT_TRUE(main.Create(IDD_ARCHIVE_INFO_DLG));
  main.ShowWindow(SW_SHOW);
  CWinApp app;
  app.m_pMainWnd = &main;
  std::unique_ptr<CDirInfo> treeEntry = LoadSet();
  ASSERT_NE(nullptr, treeEntry);
  std::vector<int> runsSeen;  // IsThisLocked of the tree's object at each status
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.onMessage = [&](int type, void*) {
    if (type == PM_STATUS_TEXT || type == PM_ADD_FILE) runsSeen.push_back(treeEntry->IsThisLocked());
  };
  RunModal(window);
  app.m_pMainWnd = nullptr;
  ASSERT_FALSE(runsSeen.empty());
  for (int running : runsSeen) EXPECT_TRUE(running);
  EXPECT_FALSE(treeEntry->IsThisLocked());
  EXPECT_FALSE(treeEntry->IsGlobalLocked());
  EXPECT_EQ(1u, Archives().size());
  EXPECT_EQ(std::vector<int>{CIntBackupDlg::PROCESS_FULL}, main.ended);
  EXPECT_EQ(std::vector<std::u16string>{u"Done"}, Boxes());
  main.DestroyWindow();
}

TEST_F(IntBackupDlgTest, ABusySetIsRefusedAndLeftToItsRun) {
  std::unique_ptr<CDirInfo> other = LoadSet();
  ASSERT_EQ(1, other->LockProcess(nullptr));
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  RunModal(window);
  EXPECT_EQ(std::vector<std::u16string>{u"Busy"}, Boxes());
  EXPECT_TRUE(Archives().empty());
  EXPECT_TRUE(other->GetProcessInfo() != nullptr);  // still the other's
  other->UnLockProcess();
}

TEST_F(IntBackupDlgTest, CancelAtEachStageKeepsTheEarlierBackupAndFreesTheSet) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::vector<std::string> before = Archives();
  ASSERT_EQ(1u, before.size());
  const KStringArray catalogs = set.GetCatalogFiles();
  struct Stage {
    const char* what;
    int status;  // the status message at which the user cancels
  } stages[] = {{"while collecting", PROCESS_STATUS_SEARCHING}, {"while compressing", PROCESS_STATUS_COMPRESSING}};
  for (const Stage& stage : stages) {
    SCOPED_TRACE(stage.what);
    boxes.clear();
    scratch.Write("src/a.txt", std::string("changed ") + stage.what);
    answer = [](const std::u16string& text, UINT) { return text == u"Stop?" ? IDYES : IDOK; };
    CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
    window.onMessage = [&](int type, void* data) {
      if (type == PM_STATUS_TEXT && static_cast<int>(ProcessMessageValue(data)) == stage.status)
        ui::RunOnGuiThread([&] { window.OnCancel(); });
    };
    RunModal(window);
    EXPECT_TRUE(set.IsProcessWasCanceled());
    EXPECT_EQ(before, Archives());
    EXPECT_EQ(catalogs.GetSize(), set.GetCatalogFiles().GetSize());
    EXPECT_FALSE(set.IsGlobalLocked());
    // Asked, and no success message after.
    EXPECT_EQ(std::vector<std::u16string>{u"Stop?"}, Boxes());
  }
}

// The log of a run the user stopped says "cancelled", the word of the
// status page and of the run window: one spelling wherever the user reads
// it.
TEST_F(IntBackupDlgTest, AStoppedRunsLogSpellsCancelledAsTheWindowsDo) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  // The engine's log takes its words from the program's texts, as the
  // program's start-up has it do.
  CReserveSettingStorage::lpGetByID = [](int id) { return g_pLangManager ? g_pLangManager->GetMessage(id) : KString(); };
  struct CTexts {
    ~CTexts() { CReserveSettingStorage::lpGetByID = nullptr; }
  } texts;
  const std::u16string stop = static_cast<const WCHAR*>(GetLangText(IDS_STOP_RUN_QUESTION));
  answer = [&](const std::u16string& text, UINT) { return text == stop ? IDYES : IDOK; };
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.onMessage = [&](int type, void* data) {
    if (type == PM_STATUS_TEXT && static_cast<int>(ProcessMessageValue(data)) == PROCESS_STATUS_SEARCHING)
      ui::RunOnGuiThread([&] { window.OnCancel(); });
  };
  RunModal(window);
  g_pLangManager = kept;
  ASSERT_TRUE(set.IsProcessWasCanceled());
  const std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("RESULT\tcancelled 2910")) << log;
  EXPECT_EQ(std::string::npos, log.find("canceled")) << log;
  CLangManager program;
  ASSERT_TRUE(runtest::LoadProgramTexts(program));
  const std::string shown = ov::test::ToUtf8(program.GetMessage(IDS_RUN_ENDED_CANCELED));
  EXPECT_NE(std::string::npos, shown.find("cancelled")) << shown;
}

TEST_F(IntBackupDlgTest, CancelAnsweredNoChangesNothingAndAfterTheEndDoesNothing) {
  answer = [](const std::u16string&, UINT) { return IDNO; };
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.onMessage = [&](int type, void* data) {
    if (type == PM_STATUS_TEXT && static_cast<int>(ProcessMessageValue(data)) == PROCESS_STATUS_SEARCHING)
      ui::RunOnGuiThread([&] { window.OnCancel(); });
  };
  RunModal(window);
  EXPECT_FALSE(set.IsProcessWasCanceled());
  EXPECT_EQ(1u, Archives().size());
  EXPECT_EQ((std::vector<std::u16string>{u"Stop?", u"Done"}), Boxes());
  window.OnCancel();  // ended: no question
  EXPECT_EQ(2u, Boxes().size());
}

TEST_F(IntBackupDlgTest, SilentRunIsMinimisedShowsNothingAndSetsTheExitCode) {
  m_oem.IS_SILENT_RUN = 1;
  BOOL iconic = FALSE;
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  RunModal(window, [&](HWND hwnd) { iconic = IsIconic(hwnd); });
  EXPECT_TRUE(iconic);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(1u, Archives().size());
  EXPECT_EQ(0, GetSilentRunExitCode());
  // A storage that cannot be used: no box either, and the code says so.
  // A folder that is there and cannot be written: the engine finds out.
  set.m_strStoragePath = _T("/proc/");
  CIntBackupDlg failing(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  RunModal(failing);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(SILENT_RUN_FAILED, GetSilentRunExitCode());
}

// The storage folder that held the set's backups is removed: a run without
// a person (the schedule's) makes nothing and fails, its log and the status
// page naming the folder; the next run started by hand asks.
TEST_F(IntBackupDlgTest, ARunWithoutAPersonNeverMakesTheFolderItsBackupsWereIn) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  ASSERT_EQ(1u, Archives().size());
  std::filesystem::remove_all(scratch.Native("store"));
  const auto before = std::filesystem::file_size(ov::test::ToUtf8(set.GetLogFileName()));
  m_oem.IS_SILENT_RUN = 1;
  CIntBackupDlg unattended(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  RunModal(unattended);
  EXPECT_FALSE(std::filesystem::exists(scratch.Native("store"))) << "nothing made";
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(SILENT_RUN_FAILED, GetSilentRunExitCode());
  const std::string line = "ERROR\t" + scratch.Native("store/") + " is gone";
  EXPECT_NE(std::string::npos, LogText().find(line, before)) << LogText();
  // The status page's reading of the set's newest section.
  CLogSessionInformation status;
  CAutoCloseFileHandle file(CFileAPI::open_rb(set.GetLogFileName()));
  ASSERT_EQ(static_cast<int64_t>(before), file.seek(static_cast<int64_t>(before), SEEK_SET));
  ASSERT_NE(0, status.ParseLogFile(file, nullptr));
  EXPECT_FALSE(status.Result);
  EXPECT_EQ(scratch.Native("store/") + " is gone", ov::test::ToUtf8(status.Problem));

  m_oem.IS_SILENT_RUN = 0;
  answer = [](const std::u16string&, UINT) { return IDNO; };
  CIntBackupDlg attended(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  RunModal(attended);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_NE(std::u16string::npos, Boxes()[0].find(u"is not there. Make it now?"));
}

TEST_F(IntBackupDlgTest, ErrorsOfAnAttendedRunAreShownFromTheLog) {
  // A folder that is there and cannot be written: the engine finds out.
  set.m_strStoragePath = _T("/proc/");
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  CShownLog log;
  RunModal(window, {}, [&](HWND other) { log.Take(other); });
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(1, log.count);
  EXPECT_EQ(u"Errors of Documents", log.title);
  // Only this run's section, with the storage's failure in it.
  EXPECT_EQ(0u, log.tree.find("Backup: Documents")) << log.tree;
  EXPECT_NE(std::string::npos, log.tree.find("/proc/")) << log.tree;
  EXPECT_EQ(0, GetSilentRunExitCode());  // an attended run keeps 0
}

TEST_F(IntBackupDlgTest, ArchiveTestReadsEveryArchiveOfTheNewestRestorePoint) {
  // A full backup and two regular ones after it: a restore of the newest
  // point reads all three archives.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  const std::vector<std::string> full = Archives();
  ASSERT_EQ(1u, full.size());
  scratch.Write("src/a.txt", "alpha, changed");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1));
  scratch.Write("src/c.txt", "gamma");
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_REGULAR, nullptr, 1));
  ASSERT_EQ(3u, Archives().size());
  std::u16string files;
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_TEST, 1);
  RunModal(window, {}, [&](HWND other) {
    files = Text(other, IDC_ARCHIVE_FILES);
    ui::test::Click(other, IDCANCEL);
  });
  EXPECT_EQ(u"1", files) << "the information is the newest archive's";
  EXPECT_TRUE(Boxes().empty());
  EXPECT_NE(std::string::npos, LogText().find("Archives read: 3 of 3, with 4 file(s) in all.")) << LogText();

  // The full backup damaged: the test fails, and its log names that archive.
  ASSERT_NO_FATAL_FAILURE(DamageFirstEntry(full[0]));
  files.clear();
  CIntBackupDlg damaged(&set, CIntBackupDlg::PROCESS_TEST, 1);
  RunModal(damaged, {}, [&](HWND other) {
    files = u"shown";
    ui::test::Click(other, IDCANCEL);
  });
  EXPECT_EQ(u"", files);
  EXPECT_EQ(std::vector<std::u16string>{u"Test failed: damaged"}, Boxes());
  const std::string log = LogText();
  const size_t failed = log.rfind("Archives that failed the test:");
  ASSERT_NE(std::string::npos, failed) << log;
  const std::string name = std::filesystem::path(full[0]).filename().string();
  EXPECT_NE(std::string::npos, log.find(name, failed)) << log;
  EXPECT_NE(std::string::npos, log.rfind("Archives read: 3 of 3")) << log;
}

TEST_F(IntBackupDlgTest, ArchiveTestShowsTheArchiveOrWhyItFailed) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  std::u16string files;
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_TEST, 1);
  RunModal(window, {}, [&](HWND other) {
    files = Text(other, IDC_ARCHIVE_FILES);
    ui::test::Click(other, IDCANCEL);
  });
  EXPECT_EQ(u"2", files);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(set.IsGlobalLocked());

  // A damaged archive: the reason, and no information.
  ASSERT_NO_FATAL_FAILURE(DamageFirstEntry(Archives().at(0)));
  files.clear();
  CIntBackupDlg damaged(&set, CIntBackupDlg::PROCESS_TEST, 1);
  RunModal(damaged, {}, [&](HWND other) {
    files = u"shown";
    ui::test::Click(other, IDCANCEL);
  });
  EXPECT_EQ(u"", files);
  EXPECT_EQ(std::vector<std::u16string>{u"Test failed: damaged"}, Boxes());
}

TEST_F(IntBackupDlgTest, FileListTakesWhatARegularBackupWould) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  scratch.Write("src/a.txt", "alpha, changed");
  scratch.Write("src/new.txt", "new");
  CFilesToBackupArray files;
  files.Add(_T("/stale/entry"));  // emptied first
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_FILE_LIST, 1, nullptr, &files);
  RunModal(window);
  ASSERT_EQ(2, files.GetSize());
  EXPECT_NE(nullptr, files.Find(scratch.Path("src/a.txt")));
  EXPECT_NE(nullptr, files.Find(scratch.Path("src/new.txt")));
  EXPECT_FALSE(set.IsGlobalLocked());
}

// When the engine returns, the window beside the result box is final: the
// clock has stopped (however long the box waits), the counters hold the
// run's figures, the status line and caption say how it ended, Cancel reads
// Close and asks nothing; the run's log, when it shows, is titled for any
// outcome. A run that went well says so in a box with the information icon
// and OK alone, whatever the answer, and shows no log. With the program's
// own texts, as a user reads them.
TEST_F(IntBackupDlgTest, TheWindowBesideTheResultBoxShowsTheFinishedRun) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  struct Row {
    const char* name;
    const char16_t* storage;  // null: the set's own
    const char16_t* status;
    bool fullBar;  // the progress shown and full
    const char16_t* elapsed;
    const char16_t* summary;  // in the frame that held the current file
    int answer;               // to the box that says the run went well
  } rows[] = {
      {"ended well", nullptr, u"The run has ended well.", true, u"00:00:03",
       u"2 files, 68 KB, no warnings, in 00:00:03", IDOK},
      // Whatever the box is answered, no log follows.
      {"ended well, the box answered Yes", nullptr, u"The run has ended well.", true, u"00:00:03",
       u"2 files, 68 KB, no warnings, in 00:00:03", IDYES},
      // The engine stops at once, before its first status.
      {"storage unusable", u"/proc/", u"The run has ended with errors; the log names them.",
       false, u"00:00:00", u"0 files, 0 KB, no warnings, in 00:00:00", IDNO},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.storage) set.m_strStoragePath = row.storage;
    boxes.clear();
    g_clock = 1000;
    CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
    window.GetStatistics().SetClock(&TestClock);
    // The run takes three seconds on the window's clock, counted from the
    // window's start (the status the preparation sends is 0).
    window.onMessage = [&](int type, void* data) {
      if (type == PM_STATUS_TEXT && ProcessMessageValue(data) != 0) g_clock = 1003;
    };
    struct Seen {
      int count = 0;
      std::u16string status, caption, button, elapsed, files, elapsedLater, statusLater, summary, frame;
      bool summaryShown = false;
      bool barShown = false;
      bool bandShown = true, priorityLive = true;
      bool remainingShown = true, elapsedShown = false;
      // The elapsed time and the frame of the times.
      RECT elapsedRect{}, times{};
      // The band the animation held, and the counters' heading.
      RECT band{}, heading{};
      int bar = -1, barLater = -1;
      // In screen coordinates: the inside of the summary's frame, the
      // summary line and the bar.
      RECT inside{}, summaryRect{}, barRect{};
    } seen;
    // What the window shows while the worker's box or log waits.
    auto look = [&] {
      HWND hwnd = window.GetSafeHwnd();
      ++seen.count;
      seen.status = Text(hwnd, IDC_RUN_STATUS);
      seen.caption = WindowText(hwnd);
      seen.button = Text(hwnd, IDCANCEL);
      seen.elapsed = Text(hwnd, IDC_ELAPSED_TIME);
      seen.files = Text(hwnd, IDC_PROCESSED_FILES);
      seen.summary = Text(hwnd, IDC_RUN_OBJECT);
      seen.summaryShown = Shown(hwnd, IDC_RUN_OBJECT);
      seen.frame = Text(hwnd, IDC_RUN_OBJECT_FRAME);
      ui::GetGroupBoxInside(GetDlgItem(hwnd, IDC_RUN_OBJECT_FRAME), &seen.inside);
      GetWindowRect(GetDlgItem(hwnd, IDC_RUN_OBJECT), &seen.summaryRect);
      GetWindowRect(GetDlgItem(hwnd, IDC_RUN_PROGRESS), &seen.barRect);
      seen.barShown = Shown(hwnd, IDC_RUN_PROGRESS);
      seen.bar = static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0));
      seen.bandShown = Shown(hwnd, IDC_RUN_ANIMATION);
      seen.remainingShown = Shown(hwnd, IDC_RUN_REMAINING_LABEL) || Shown(hwnd, IDC_REMAINING_TIME);
      seen.elapsedShown = Shown(hwnd, IDC_RUN_ELAPSED_LABEL) && Shown(hwnd, IDC_ELAPSED_TIME);
      GetWindowRect(GetDlgItem(hwnd, IDC_ELAPSED_TIME), &seen.elapsedRect);
      GetWindowRect(GetDlgItem(hwnd, IDC_RUN_TIMES_FRAME), &seen.times);
      seen.priorityLive = IsWindowEnabled(GetDlgItem(hwnd, IDC_RUN_PRIORITY)) || IsWindowEnabled(GetDlgItem(hwnd, IDC_RUN_PRIORITY_LABEL));
      GetWindowRect(GetDlgItem(hwnd, IDC_RUN_ANIMATION), &seen.band);
      GetWindowRect(GetDlgItem(hwnd, IDC_RUN_FILES_HEADING), &seen.heading);
      // The user reads the box for a while; the window's timer goes on.
      g_clock = 1017;
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      seen.elapsedLater = Text(hwnd, IDC_ELAPSED_TIME);
      seen.statusLater = Text(hwnd, IDC_RUN_STATUS);
      seen.barLater = static_cast<int>(SendDlgItemMessageW(hwnd, IDC_RUN_PROGRESS, PBM_GETPOS, 0, 0));
      // Close beside the box stops nothing and asks nothing.
      window.OnCancel();
    };
    std::u16string boxText;
    UINT boxStyle = 0;
    answer = [&](const std::u16string& text, UINT style) {
      boxText = text;
      boxStyle = style;
      ui::RunOnGuiThread(look);
      return row.answer;
    };
    std::u16string logTitle;
    int logs = 0;
    RunModal(window, {}, [&](HWND other) {
      logTitle = WindowText(other);
      if (logs++ == 0 && boxText.empty()) look();
      ui::test::Click(other, IDCANCEL);
    });
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.summary, row.summary);
    EXPECT_TRUE(seen.summaryShown);
    EXPECT_EQ(seen.frame, u"Summary");
    // The summary and the bar lie whole inside the frame, below its title,
    // one under the other.
    const auto within = [&](const RECT& r) {
      return r.left >= seen.inside.left && r.right <= seen.inside.right && r.top >= seen.inside.top &&
             r.bottom <= seen.inside.bottom && r.bottom > r.top;
    };
    EXPECT_TRUE(within(seen.summaryRect)) << "summary " << seen.summaryRect.top << "-" << seen.summaryRect.bottom
                                          << ", inside " << seen.inside.top << "-" << seen.inside.bottom;
    if (seen.barShown) {
      EXPECT_TRUE(within(seen.barRect)) << "bar " << seen.barRect.top << "-" << seen.barRect.bottom;
      EXPECT_LE(seen.summaryRect.bottom, seen.barRect.top);
    }
    if (!row.storage) {
      EXPECT_EQ(boxText, u"The backup set was backed up without errors.");
      EXPECT_EQ(boxStyle & MB_TYPEMASK, static_cast<UINT>(MB_OK));
      EXPECT_EQ(boxStyle & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
      EXPECT_EQ(logs, 0);
    }
    EXPECT_EQ(seen.status, row.status);
    EXPECT_EQ(seen.caption, u"Documents: the run has ended");
    EXPECT_EQ(seen.button, u"Close");
    EXPECT_EQ(seen.elapsed, row.elapsed);
    EXPECT_EQ(seen.elapsedLater, row.elapsed) << "the clock stopped with the engine";
    EXPECT_EQ(seen.statusLater, row.status);
    EXPECT_EQ(seen.files, row.storage ? u"0" : u"2");
    // A run that ended well shows its bar full, however the last bytes
    // were counted; a failed one never does.
    EXPECT_EQ(seen.barShown && seen.bar == 1000, row.fullBar) << seen.bar;
    EXPECT_EQ(seen.barLater, seen.bar) << "the bar stays as the run left it";
    // Nothing is left to animate or to hurry: the band is gone, what lay
    // below it moved up into its place, and the priority is no longer live.
    EXPECT_FALSE(seen.bandShown);
    EXPECT_LT(seen.heading.top, seen.band.bottom);
    EXPECT_FALSE(seen.priorityLive);
    // Nor is any time left: no heading over an empty remaining time; the
    // run's length stands in the middle of its frame.
    EXPECT_FALSE(seen.remainingShown);
    EXPECT_TRUE(seen.elapsedShown);
    EXPECT_NEAR((seen.elapsedRect.left + seen.elapsedRect.right) / 2, (seen.times.left + seen.times.right) / 2, 4);
    // No question after the end: the end's own box alone.
    EXPECT_EQ(Boxes(), row.storage ? std::vector<std::u16string>{} : std::vector<std::u16string>{boxText});
    // The run's log is titled for any outcome.
    EXPECT_EQ(logTitle, row.storage ? u"Log of the run of Documents" : u"");
  }
  g_pLangManager = kept;
}

// The message that a run went well is the program's box with the
// information icon and OK alone: Escape closes it as OK does, no log
// follows, and the run window closes after it.
TEST_F(IntBackupDlgTest, TheEndMessageIsAnInformationBoxAndEscapeClosesIt) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  HWND runWindow = nullptr;
  int others = 0;
  std::vector<UINT> styles;
  answer = [&](const std::u16string&, UINT style) {
    styles.push_back(style);
    return IDCANCEL;  // Escape
  };
  RunModal(
      window, [&](HWND hwnd) { runWindow = hwnd; },
      [&](HWND other) {
        ++others;
        ui::test::Click(other, IDCANCEL);
      });
  g_pLangManager = kept;
  EXPECT_EQ(std::vector<std::u16string>{u"The backup set was backed up without errors."}, Boxes());
  EXPECT_EQ(std::vector<UINT>{static_cast<UINT>(MB_OK | MB_ICONINFORMATION)}, styles);
  EXPECT_EQ(0, others) << "the box offers no log";
  EXPECT_FALSE(IsWindow(runWindow)) << "the run window closed after it";
}

// A question of the run waits for the user, and the run's elapsed time
// goes on while it does, on the wall clock: a question of the engine,
// asked from the worker, and the window's own question whether to stop.
TEST_F(IntBackupDlgTest, TheElapsedTimeGoesOnWhileAQuestionWaits) {
  g_clock = 1000;
  CStepper steps;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  window.GetStatistics().SetClock(&TestClock);
  window.RunStepsOnLockedSet(steps);
  HWND shown = nullptr;
  std::vector<std::u16string> whileAsked;
  answer = [&](const std::u16string&, UINT) {
    g_clock += 60;  // a minute before the user answers
    ui::test::FireTimer(shown, CIntBackupDlg::RUN_TIMER);
    whileAsked.push_back(Text(shown, IDC_ELAPSED_TIME));
    return IDNO;
  };
  steps.Add([&] {
    g_clock = 1010;
    window.ProcessMessage(PM_QUESTION_YES_NO, ProcessMessageValue(IDS_STOP_RUN_QUESTION));
  });
  RunModal(window, [&](HWND hwnd) {
    shown = hwnd;
    const auto letGo = steps.LetGoAtEnd();
    ASSERT_TRUE(steps.Next());
    g_clock += 5;
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(u"00:01:15", Text(hwnd, IDC_ELAPSED_TIME));
    window.OnCancel();
    g_clock += 5;
    ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
    EXPECT_EQ(u"00:02:20", Text(hwnd, IDC_ELAPSED_TIME));
  });
  EXPECT_EQ((std::vector<std::u16string>{u"00:01:10", u"00:02:15"}), whileAsked);
  EXPECT_FALSE(set.IsProcessWasCanceled());
}

// A real run during which the user takes a minute over the question
// whether to stop it: the window's elapsed time, the summary the window
// shows at the end and the length the log gives the status page are one
// and the same wall-clock length, the minute included.
TEST_F(IntBackupDlgTest, TheWindowItsSummaryAndTheLogGiveOneWallClockLength) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  CLangManager* kept = g_pLangManager;
  g_pLangManager = &english;
  g_clock = 1000;
  set.SetLogClock(&TestClock);
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.GetStatistics().SetClock(&TestClock);
  std::u16string whileAsked, elapsed, summary;
  bool asked = false;
  window.onMessage = [&](int type, void* data) {
    if (asked || type != PM_STATUS_TEXT || ProcessMessageValue(data) != PROCESS_STATUS_COMPRESSING) return;
    asked = true;
    g_clock = 1002;
    ui::RunOnGuiThread([&] { window.OnCancel(); });
  };
  answer = [&](const std::u16string&, UINT style) {
    if (style & MB_DEFBUTTON2) {  // the question whether to stop
      g_clock += 60;
      ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
      whileAsked = Text(window.GetSafeHwnd(), IDC_ELAPSED_TIME);
    } else {
      // The message that the run went well: the window beside it is final.
      elapsed = Text(window.GetSafeHwnd(), IDC_ELAPSED_TIME);
      summary = Text(window.GetSafeHwnd(), IDC_RUN_OBJECT);
    }
    return IDNO;
  };
  RunModal(window);
  set.SetLogClock(nullptr);
  g_pLangManager = kept;
  EXPECT_TRUE(asked);
  EXPECT_EQ(u"00:01:02", whileAsked) << "the clock goes on while the question waits";
  EXPECT_EQ(u"00:01:02", elapsed);
  EXPECT_EQ(u"2 files, 68 KB, no warnings, in 00:01:02", summary);
  const CLogSessionInformation session = LastSession();
  EXPECT_EQ(KString(_T("00:01:02")), session.SessionTime) << "the status page's length of the run";
  EXPECT_EQ(1u, Archives().size());
}

// The run ends while the question whether to stop it waits (a window of
// the main window's own, which deletes itself): the window stays until the
// question is answered, stops nothing then, and closes.
TEST_F(IntBackupDlgTest, ARunThatEndsWhileTheStopQuestionWaitsClosesAfterTheAnswer) {
  struct CCountedRunDlg : CScriptedRunDlg {
    using CScriptedRunDlg::CScriptedRunDlg;
    ~CCountedRunDlg() override { *alive = false; }
    bool* alive = nullptr;
  };
  for (int reply : {IDYES, IDNO}) {
    SCOPED_TRACE(reply);
    boxes.clear();
    bool alive = true;
    bool aliveAtAnswer = false, endedAtAnswer = false;
    CStepper engine;
    engine.Add([] {});
    auto* window = new CCountedRunDlg(&set, CIntBackupDlg::PROCESS_FULL, 0);
    window->alive = &alive;
    window->work = [&](CScriptedRunDlg&, CIntBackupDlg::CProcessParams&) {
      engine.RunAll();
      return 0;
    };
    answer = [&](const std::u16string& text, UINT) {
      if (text != u"Stop?") return IDOK;
      // While the user reads the question, the engine finishes and the
      // worker ends; its last word reaches the window.
      {
        const auto letGo = engine.LetGoAtEnd();
        EXPECT_TRUE(engine.Next());
      }
      EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !window->IsWorkerRunning(); }, 60000));
      ui::test::Flush();
      aliveAtAnswer = alive;
      endedAtAnswer = alive && !window->IsWorkerRunning();
      return reply;
    };
    ASSERT_TRUE(window->Create(window->GetTemplateId(), nullptr));
    window->ShowWindow(SW_SHOW);
    window->OnCancel();
    EXPECT_TRUE(aliveAtAnswer) << "the window waits for the answer";
    EXPECT_TRUE(endedAtAnswer);
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !alive; }, 60000)) << "and closes after it";
    EXPECT_FALSE(set.IsProcessWasCanceled());
    EXPECT_EQ(std::vector<std::u16string>{u"Stop?"}, Boxes());
  }
}

TEST_F(IntBackupDlgTest, RestoreShowsItsLogEvenWhenAllWentWell) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CRestoreInfo info;
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  info.FreeBackupArchiveArray();
  for (int i = 0; i < list.GetSize(); ++i) info.AddLatestVersionToRestoreList(list.GetAt(i), nullptr);
  info.Target = scratch.Path("restored/");
  info.SetCommonInternalVariables(&set);
  CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_RESTORE, 1, &info);
  CShownLog log;
  RunModal(window, {}, [&](HWND other) { log.Take(other); });
  EXPECT_EQ(2, info.RestoredFiles.GetSize());
  EXPECT_TRUE(std::filesystem::exists(scratch.Native("restored") + scratch.Native("src/a.txt")));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(1, log.count);
  EXPECT_EQ(u"Errors of Documents", log.title);
  EXPECT_EQ(0u, log.tree.find("Restore")) << log.tree;
  EXPECT_FALSE(set.IsGlobalLocked());
}

// A file that cannot be restored (a folder stands where it goes) is put to
// the user in the file-error dialog, and the restore does what it says.
TEST_F(IntBackupDlgTest, ARestoreDoesWhatTheFileErrorDialogSays) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1));
  CBackedFilesList list;
  ASSERT_TRUE(set.CreateListOfBackedUpFiles(list, 0));
  const struct {
    const char* name;
    int choice;  // radio button
    bool reboot;
    int button;
    const char* restoredAs;  // below the restored source folder, or null
  } rows[] = {
      {"another name", IDC_RFE_CHOICE_2, false, IDOK, "a-copy.txt"},
      {"at the next start", IDC_RFE_CHOICE_FIRST, true, IDOK, nullptr},
      {"cancel leaves it out", IDC_RFE_CHOICE_2, false, IDCANCEL, nullptr},
  };
  int counter = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string target = "restored-" + std::to_string(++counter);
    const std::string out = scratch.Native(target) + scratch.Native("src");
    std::filesystem::create_directories(out + "/a.txt/inside");
    CRestoreInfo info;
    info.AddLatestVersionToRestoreList(list.Find(scratch.Path("src/a.txt")), nullptr);
    info.Target = scratch.Path(target + "/");
    info.SetCommonInternalVariables(&set);
    CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_RESTORE, 1, &info);
    int errorDialogs = 0;
    CShownLog log;
    RunModal(window, {}, [&](HWND other) {
      if (!GetDlgItem(other, IDC_RFE_PATH)) {
        if (WindowText(other).find(u"Errors of") == 0) log.Take(other);
        else ui::test::Click(other, IDOK);  // the reminder of the next start
        return;
      }
      ++errorDialogs;
      const std::string copy = out + "/a-copy.txt";
      ui::test::TypeText(other, IDC_RFE_PATH, std::u16string(copy.begin(), copy.end()));
      ui::test::Click(other, row.choice);
      if (row.reboot) ui::test::Click(other, IDC_RFE_AFTER_REBOOT);
      ui::test::Click(other, row.button);
    });
    EXPECT_EQ(1, errorDialogs);
    EXPECT_EQ(1, log.count);
    if (row.restoredAs) {
      std::ifstream in(out + "/" + row.restoredAs);
      EXPECT_EQ("alpha", std::string((std::istreambuf_iterator<char>(in)), {}));
    }
    EXPECT_EQ(row.restoredAs ? 1 : 0, info.RestoredFiles.GetSize());
    if (row.reboot) {
      // What stood in the way is gone by the next start.
      std::filesystem::remove(out + "/a.txt/inside");
      EXPECT_GE(ExecutePendingFileOperations(), 2);
      std::ifstream in(out + "/a.txt");
      EXPECT_EQ("alpha", std::string((std::istreambuf_iterator<char>(in)), {}));
    } else {
      EXPECT_TRUE(std::filesystem::is_directory(out + "/a.txt"));
    }
  }
  EXPECT_FALSE(set.IsGlobalLocked());
}

TEST_F(IntBackupDlgTest, PriorityStepsMoveTheWorkersNiceValue) {
  const struct {
    int position, offset;
  } steps[] = {{1, 10}, {2, 5}, {3, 0}, {4, -10}, {5, -5}, {0, 0}, {6, 0}};
  for (const auto& step : steps) EXPECT_EQ(step.offset, CIntBackupDlg::GetNiceOffsetForPosition(step.position));
  // Position 4 is the highest and 5 one step lower.
  EXPECT_LT(CIntBackupDlg::GetNiceOffsetForPosition(4), CIntBackupDlg::GetNiceOffsetForPosition(5));

  CStepper run;
  int niceSeen = 0;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  window.RunStepsOnLockedSet(run);
  run.Add([&] { niceSeen = getpriority(PRIO_PROCESS, 0); });
  RunModal(window, [&](HWND hwnd) {
    const auto letGo = run.LetGoAtEnd();
    errno = 0;
    const int base = getpriority(PRIO_PROCESS, 0);
    // Lowering a priority is always allowed: the slider's lowest step.
    SendDlgItemMessageW(hwnd, IDC_RUN_PRIORITY, TBM_SETPOS, TRUE, 1);
    SendMessageW(hwnd, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDC_RUN_PRIORITY)));
    ASSERT_TRUE(run.Next());
    EXPECT_EQ(std::min(base + 10, 19), niceSeen);
  });
}

TEST_F(IntBackupDlgTest, TrayIconWhileTheMainWindowIsHidden) {
  CStepper run;
  BOOL iconDuringRun = FALSE;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
  auto iconExists = [&] {
    NOTIFYICONDATAW probe{};
    probe.cbSize = sizeof(probe);
    probe.hWnd = window.GetSafeHwnd();
    probe.uID = CIntBackupDlg::TRAY_ICON_ID;
    return Shell_NotifyIconW(NIM_MODIFY, &probe);
  };
  window.RunStepsOnLockedSet(run);
  run.Add([&] { iconDuringRun = iconExists(); });
  RunModal(window, [&](HWND hwnd) {
    const auto letGo = run.LetGoAtEnd();
    ASSERT_TRUE(run.Next());
    ShowWindow(hwnd, SW_MINIMIZE);
    SendMessageW(hwnd, CIntBackupDlg::WM_TRAY_NOTIFY, CIntBackupDlg::TRAY_ICON_ID, WM_LBUTTONUP);
    EXPECT_FALSE(IsIconic(hwnd));
  });
  EXPECT_TRUE(iconDuringRun);  // no main window here: it counts as hidden
  EXPECT_FALSE(iconExists());
}

}  // namespace

namespace {

// The question whether to stop holds the run: the worker waits at its next
// message until the question is answered, so the run never ends behind it.
// No goes on as before; Yes stops the run before it takes another step.
TEST_F(IntBackupDlgTest, TheStopQuestionHoldsTheRunUntilItIsAnswered) {
  for (int reply : {IDNO, IDYES}) {
    SCOPED_TRACE(reply);
    boxes.clear();
    std::mutex lock;
    std::condition_variable changed;
    bool go = false;
    std::atomic<bool> passed{false}, canceled{false};
    bool heldAtAnswer = false, passedAtAnswer = true, endedAtAnswer = true;
    CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
    window.work = [&](CScriptedRunDlg& self, CIntBackupDlg::CProcessParams& params) {
      if (!LockBackupSetForRun(params.pSet, &self)) return 0;
      {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return go; });
      }
      // The engine's next step: a message to the window.
      self.ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(PROCESS_STATUS_COMPRESSING));
      passed = true;
      canceled = params.pSet->IsProcessCanceled() != 0;
      params.pSet->UnLockProcess();
      return 0;
    };
    answer = [&](const std::u16string& text, UINT) {
      if (text != u"Stop?") return IDOK;
      {
        std::lock_guard<std::mutex> release(lock);
        go = true;
      }
      changed.notify_all();
      heldAtAnswer = ui::PumpMessagesUntil([&] { return window.IsHeldByStopQuestion() != FALSE; }, 60000);
      passedAtAnswer = passed.load();
      endedAtAnswer = !window.IsWorkerRunning();
      return reply;
    };
    RunModal(window, [&](HWND) { window.OnCancel(); });
    EXPECT_TRUE(heldAtAnswer);
    EXPECT_FALSE(passedAtAnswer) << "the run waited for the answer";
    EXPECT_FALSE(endedAtAnswer);
    EXPECT_TRUE(passed.load()) << "and went on after it";
    EXPECT_EQ(reply == IDYES, canceled.load());
    EXPECT_EQ(std::vector<std::u16string>{u"Stop?"}, Boxes());
  }
}

}  // namespace

namespace {

// The question whether to stop holds a real run wherever Cancel finds it,
// in the middle of its files or after the archive's last one: the engine
// waits at its next step, no file half-written and the archive not
// finished, until the question is answered. Yes then keeps nothing, No
// carries on to a complete backup. Cancel once the run keeps its backup
// asks nothing: the run's end shows instead.
TEST_F(IntBackupDlgTest, TheStopQuestionHoldsTheEngineUntilItIsAnswered) {
  constexpr int kFiles = 120;
  for (int i = 0; i < kFiles; ++i) scratch.Write("src/many/f" + std::to_string(i) + ".txt", std::string(200 + i, 'm'));
  const uint64_t total = kFiles + 2;  // and a.txt, sub/b.txt
  enum { MIDDLE, AFTER_LAST_FILE, KEPT };
  const struct {
    const char* when;
    int moment;
    int reply;
  } rows[] = {
      {"in the middle, Yes", MIDDLE, IDYES},
      {"after the last file, Yes", AFTER_LAST_FILE, IDYES},
      {"after the last file, No", AFTER_LAST_FILE, IDNO},
      {"once the backup is kept", KEPT, IDYES},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.when);
    boxes.clear();
    std::filesystem::remove_all(scratch.Native("store"));
    scratch.MakeFolder("store");
    std::filesystem::remove_all(ov::test::ToUtf8(set.GetRootCatalogFolder()));
    std::mutex lock;
    std::condition_variable changed;
    bool shown = false;
    std::atomic<bool> pressed{false}, lastProgress{false};
    std::atomic<int> writing{0};
    bool held = false, finishedAtAnswer = true;
    uint64_t filesAtAnswer = 0;
    CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
    // Cancel, as the user presses it at that moment: the engine is past
    // this message when the question opens.
    auto press = [&] {
      if (pressed.exchange(true)) return;
      if (row.moment == KEPT) {
        ui::RunOnGuiThread([&] { window.OnCancel(); });
        return;
      }
      window.PostMessage(WM_COMMAND, IDCANCEL);
      std::unique_lock<std::mutex> wait(lock);
      changed.wait(wait, [&] { return shown; });
    };
    window.afterMessage = [&](int type, void* data) {
      if (type == PM_STATUS_TEXT && ProcessMessageValue(data) == PROCESS_STATUS_COMPRESSING) writing = 1;
      if (row.moment == MIDDLE && type == PM_FILE_DONE && writing && ++writing == kFiles / 2) press();
      if (type == PM_PROGRESS) {
        const auto* pair = static_cast<const CProgressPair*>(data);
        lastProgress = writing && pair->Total && pair->Done == pair->Total;
      } else if (row.moment == AFTER_LAST_FILE && type == PM_CONTINUE && lastProgress.exchange(false)) {
        press();
      }
      if (row.moment == KEPT && type == PM_KEEP_RUN) press();
    };
    answer = [&](const std::u16string& text, UINT) {
      if (text != u"Stop?") return IDOK;
      {
        std::lock_guard<std::mutex> release(lock);
        shown = true;
      }
      changed.notify_all();
      held = ui::PumpMessagesUntil([&] { return window.IsHeldByStopQuestion() != FALSE; }, 60000);
      filesAtAnswer = window.GetStatistics().GetProcessedFiles();
      finishedAtAnswer = !Archives().empty() || set.GetCatalogFiles().GetSize() > 0;
      return row.reply;
    };
    RunModal(window);
    ASSERT_TRUE(pressed.load());
    const bool asked = std::count(boxes.begin(), boxes.end(), u"Stop?") > 0;
    if (row.moment == KEPT) {
      EXPECT_FALSE(asked) << "nothing was left to stop";
      EXPECT_EQ(1u, Archives().size());
      continue;
    }
    ASSERT_TRUE(asked);
    EXPECT_TRUE(held);
    EXPECT_FALSE(finishedAtAnswer) << "no archive finished behind the question";
    if (row.moment == MIDDLE) EXPECT_LT(filesAtAnswer, total);
    else EXPECT_EQ(total, filesAtAnswer);
    const bool stopped = row.reply == IDYES;
    EXPECT_EQ(stopped ? 0u : 1u, Archives().size());
    EXPECT_EQ(stopped ? 0 : 1, set.GetCatalogFiles().GetSize());
    EXPECT_EQ(stopped, set.IsProcessWasCanceled() != 0);
    EXPECT_EQ(stopped ? 0 : 1, std::count(boxes.begin(), boxes.end(), u"Done")) << "the end says how it went";
  }
}

}  // namespace

namespace {

// The first run of a new user asks to save the repair information before
// the backup; the time the user spends on that question and its wizard is
// part of the run, in the window and in the log alike.
TEST_F(IntBackupDlgTest, TheTimeSpentOnTheRepairQuestionIsPartOfTheRunInTheWindowAndTheLog) {
  ASSERT_TRUE(IsRepairBackupMissing());
  g_clock = 5000;
  set.SetLogClock(&TestClock);
  int wizards = 0;
  std::u16string shownWithTheWizard;
  CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
  window.GetStatistics().SetClock(&TestClock);
  GetWindowRoads().RunRepairWizard = [&](int mode, const KString&, CWnd*) {
    EXPECT_EQ(3, mode);
    ++wizards;
    g_clock += 71;  // a minute and more with the wizard
    // The window's counter, painted while the wizard is open, goes on.
    ui::test::FireTimer(window.GetSafeHwnd(), CIntBackupDlg::RUN_TIMER);
    shownWithTheWizard = Text(window.GetSafeHwnd(), IDC_ELAPSED_TIME);
    return IDCANCEL;
  };
  answer = [](const std::u16string& text, UINT) { return text == u"Stop?" ? IDNO : IDYES; };
  std::u16string elapsed;
  window.work = [&](CScriptedRunDlg& self, CIntBackupDlg::CProcessParams& params) {
    const int result = self.RunRealEngine(params);
    ui::RunOnGuiThread([&] { elapsed = Text(self.GetSafeHwnd(), IDC_ELAPSED_TIME); });
    return result;
  };
  RunModal(window);
  GetWindowRoads().RunRepairWizard = nullptr;
  set.SetLogClock(nullptr);
  EXPECT_EQ(1, wizards);
  EXPECT_EQ(u"00:01:11", shownWithTheWizard);
  EXPECT_EQ(u"00:01:11", elapsed);
  EXPECT_EQ(KString(_T("00:01:11")), LastSession().SessionTime) << "the log's length is the window's";
  EXPECT_EQ(1u, Archives().size());
}

}  // namespace

namespace {

// Before an attended run a storage folder that is not there is a question:
// No runs nothing, makes nothing and writes nothing in the set's log, whose
// last run stays the one the status page shows; Yes makes the folder and
// the run goes on into it.
TEST_F(IntBackupDlgTest, AnAttendedRunAsksBeforeItMakesTheStorageFolder) {
  // An earlier run failed: what the status page showed of it.
  set.SetNextSessionSummary({});
  set.OpenLog(_T("Backup"));
  set.LogError(_T("an earlier failure"));
  set.CloseLog();
  for (int reply : {IDNO, IDYES}) {
    SCOPED_TRACE(reply);
    boxes.clear();
    const std::string folder = reply == IDYES ? "yes store" : "no store";
    set.m_strStoragePath = scratch.Path(folder + "/");
    answer = [&](const std::u16string& text, UINT) {
      return text.find(u"Make it now?") != std::u16string::npos ? reply : IDOK;
    };
    CIntBackupDlg window(&set, CIntBackupDlg::PROCESS_FULL, 1);
    RunModal(window);
    EXPECT_EQ(reply == IDYES, std::filesystem::is_directory(scratch.Native(folder)));
    EXPECT_EQ(std::string::npos, LogText().find("Not run")) << LogText();
    const CLogSessionInformation status = LastSession();
    EXPECT_EQ(reply == IDYES, status.Result != FALSE);
    EXPECT_EQ(reply == IDNO ? std::string("an earlier failure") : std::string(), ov::test::ToUtf8(status.Problem));
    const std::vector<std::u16string> shown = Boxes();
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown[0].find(u"is not there. Make it now?"), std::u16string::npos);
    // Yes: the run ended well into the new folder.
    EXPECT_EQ(reply == IDYES ? 2u : 1u, shown.size());
  }
  EXPECT_FALSE(set.IsGlobalLocked());
}

}  // namespace

namespace {

// A set that never ran here while its storage holds backups of it (made
// anew on a computer that replaces a lost one) asks before its first run
// whether to restore first: Yes shows its saved files and runs nothing, No
// backs up, Cancel does neither. A set without backups there is not asked.
// The saved files show in the main window where it shows them, else (no
// main window, or one kept hidden) in the set viewer.
TEST_F(IntBackupDlgTest, AFirstRunOverTheSetsOwnBackupsAsksWhetherToRestoreFirst) {
  CLangManager english;
  ASSERT_TRUE(runtest::LoadProgramTexts(english));
  g_pLangManager = &english;
  struct CRoad {
    ~CRoad() { GetWindowRoads().ShowSavedFiles = nullptr; }
  } road;
  std::vector<KString> shownSets;
  BOOL mainWindowShown = TRUE;
  GetWindowRoads().ShowSavedFiles = [&](CDirInfo* shown) {
    // A set still held by the run would show "is running now" instead.
    EXPECT_FALSE(shown->IsGlobalLocked());
    if (mainWindowShown) shownSets.push_back(shown->m_strName);
    return mainWindowShown;
  };

  // No backups on the storage yet: the first run is not asked about.
  {
    CIntBackupDlg first(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
    RunModal(first);
  }
  for (const std::u16string& box : Boxes()) EXPECT_EQ(std::u16string::npos, box.find(u"never run on this computer"));
  ASSERT_EQ(1u, Archives().size());

  enum { MAIN_WINDOW, HIDDEN_MAIN_WINDOW, NO_MAIN_WINDOW };
  struct Row {
    int reply;
    int main;
    bool ran;       // the backup ran
    size_t shown;   // times the main window showed the saved files
    size_t viewed;  // times the set viewer showed them
  } rows[] = {{IDCANCEL, MAIN_WINDOW, false, 0, 0},
              {IDYES, MAIN_WINDOW, false, 1, 0},
              {IDNO, MAIN_WINDOW, true, 1, 0},
              {IDYES, HIDDEN_MAIN_WINDOW, false, 1, 1},
              {IDYES, NO_MAIN_WINDOW, false, 1, 2},
              {IDCANCEL, NO_MAIN_WINDOW, false, 1, 2}};
  std::vector<KString> viewedSets;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.reply << " " << row.main);
    mainWindowShown = row.main == MAIN_WINDOW;
    if (row.main == NO_MAIN_WINDOW) GetWindowRoads().ShowSavedFiles = nullptr;
    // This computer's copy of the set: never run, no catalogs, the folders
    // it backs up empty.
    std::unique_ptr<CDirInfo> fresh = LoadSet();
    ASSERT_NE(nullptr, fresh);
    fresh->m_nLastBackupTime = 0;
    ASSERT_TRUE(fresh->DeleteCatalogFiles());
    std::filesystem::remove_all(scratch.Native("src"));
    std::filesystem::create_directories(scratch.Native("src"));
    std::vector<std::u16string> asked;
    answer = [&](const std::u16string& text, UINT) {
      if (text.find(u"never run on this computer") == std::u16string::npos) return IDOK;
      asked.push_back(text);
      return row.reply;
    };
    CIntBackupDlg window(fresh.get(), CIntBackupDlg::PROCESS_REGULAR, 1);
    RunModal(window, {}, [&](HWND other) {
      auto* viewer = dynamic_cast<CShowViewObjectDlg*>(CWnd::FromHandlePermanent(other));
      if (viewer) {
        EXPECT_EQ(2, viewer->GetMode());  // the backed-up files
        viewedSets.push_back(viewer->GetSet() ? viewer->GetSet()->m_strName : KString());
        EXPECT_TRUE(ui::PumpMessagesUntil([&] { return !viewer->IsFilling(); }, 60000));
        ui::test::PressKey(other, VK_ESCAPE);
        return;
      }
      ui::test::Click(other, IDCANCEL);
    });
    ASSERT_EQ(1u, asked.size());
    EXPECT_NE(std::u16string::npos, asked[0].find(u"backups of the set Documents, the newest of ")) << ov::test::ToUtf8(asked[0].c_str());
    EXPECT_NE(std::u16string::npos, asked[0].find(u"Restore the files first?"));
    EXPECT_EQ(row.ran, fresh->m_nLastBackupTime != 0);
    ASSERT_EQ(row.shown, shownSets.size());
    if (row.shown) EXPECT_EQ(KString(_T("docs")), shownSets.back());
    ASSERT_EQ(row.viewed, viewedSets.size());
    if (row.viewed) EXPECT_EQ(KString(_T("docs")), viewedSets.back());
    EXPECT_FALSE(fresh->IsGlobalLocked());
  }
}

}  // namespace

namespace {

// A run window that goes while its worker still runs (its owner, the main
// window, goes at the program's end) waits for the worker without blocking
// it: a worker whose last word needs this thread (the run's end shown) has
// it served, and a run still going is stopped as Yes to the stop question
// stops it, rather than run on with no window.
TEST_F(IntBackupDlgTest, AWindowThatGoesBeforeItsWorkerStopsItsRunAndServesItToItsEnd) {
  ov::test::HangWatch watch;
  struct CCountedRunDlg : CScriptedRunDlg {
    using CScriptedRunDlg::CScriptedRunDlg;
    ~CCountedRunDlg() override { *alive = false; }
    bool* alive = nullptr;
  };
  const struct {
    const char* what;
    bool engineRuns;
  } rows[] = {{"the engine returned", false}, {"the engine still runs", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::mutex lock;
    std::condition_variable changed;
    bool going = false;
    std::atomic<bool> started{false}, stopped{false}, served{false};
    bool alive = true;
    auto* window = new CCountedRunDlg(&set, CIntBackupDlg::PROCESS_FULL, 0);
    window->alive = &alive;
    window->work = [&](CScriptedRunDlg& self, CIntBackupDlg::CProcessParams& params) {
      if (!LockBackupSetForRun(params.pSet, &self)) return 0;
      started = true;
      ui::WakeGuiThread();
      if (row.engineRuns) {
        // An engine at work until it is told to stop.
        while (params.pSet->SendProcessMessage(PM_CONTINUE, nullptr)) std::this_thread::yield();
        stopped = true;
      }
      params.pSet->UnLockProcess();
      {
        std::unique_lock<std::mutex> wait(lock);
        changed.wait(wait, [&] { return going; });
      }
      ui::RunOnGuiThread([&] {
        self.ShowRunEnded(LOG_RESULT_SUCCESS);
        served = true;
      });
      return 0;
    };
    ASSERT_TRUE(window->Create(window->GetTemplateId(), nullptr));
    window->ShowWindow(SW_SHOW);
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return started.load(); }, 60000));
    {
      std::lock_guard<std::mutex> release(lock);
      going = true;
    }
    changed.notify_all();
    window->DestroyWindow();
    EXPECT_FALSE(alive);
    EXPECT_TRUE(served.load());
    EXPECT_EQ(row.engineRuns, stopped.load());
    EXPECT_FALSE(set.IsGlobalLocked());
  }
}

}  // namespace

namespace {

// The length of a run its log gives (the status page's "It took") is the
// wall clock from the section's opening to its close, as the window's
// elapsed time is: the time the run waited for the user counts, the
// question whether to stop it answered either way or a question of the
// engine.
TEST_F(IntBackupDlgTest, TheLogsLengthOfARunCountsTheTimeItWaitedForTheUser) {
  const struct {
    const char* what;
    bool stopQuestion;
    int reply;
  } rows[] = {{"the stop question, No", true, IDNO},
              {"the stop question, Yes: the run is cancelled", true, IDYES},
              {"a question of the engine", false, IDNO}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_clock = 1000;
    set.SetLogClock(&TestClock);
    CStepper steps;
    CScriptedRunDlg window(&set, CIntBackupDlg::PROCESS_REGULAR, 1);
    window.GetStatistics().SetClock(&TestClock);
    window.RunStepsOnLockedSet(steps);
    steps.Add([&] {
      set.SetNextSessionSummary({});
      set.OpenLog(_T("Backup"));
      g_clock += 10;  // ten seconds of work
      if (!row.stopQuestion) window.ProcessMessage(PM_QUESTION_YES_NO, ProcessMessageValue(IDS_STOP_RUN_QUESTION));
    });
    steps.Add([&] {
      g_clock += 5;  // and five more
      if (set.GetProcessInfo()->IsInterrupted()) set.SetProcessCanceled();
      set.CloseLog();
    });
    answer = [&](const std::u16string&, UINT) {
      g_clock += 60;  // a minute before the user answers
      return row.reply;
    };
    std::u16string elapsed;
    RunModal(window, [&](HWND hwnd) {
      const auto letGo = steps.LetGoAtEnd();
      ASSERT_TRUE(steps.Next());
      if (row.stopQuestion) window.OnCancel();
      ASSERT_TRUE(steps.Next());
      ui::test::FireTimer(hwnd, CIntBackupDlg::RUN_TIMER);
      elapsed = Text(hwnd, IDC_ELAPSED_TIME);
    });
    set.SetLogClock(nullptr);
    EXPECT_EQ(u"00:01:15", elapsed);
    const std::string log = LogText();
    const size_t section = log.rfind("BEGIN\t");
    ASSERT_NE(std::string::npos, section);
    EXPECT_NE(std::string::npos, log.find("SESSION\tDURATION=75\n", section)) << log.substr(section);
    EXPECT_EQ(row.reply == IDYES, log.find("RESULT\t2910", section) != std::string::npos) << log.substr(section);
  }
}

}  // namespace
