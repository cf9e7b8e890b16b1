// The check every picture passes: the forms that tell a test's by-product.
#include <gtest/gtest.h>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "platform/ui/WinApi.h"
#include "shell/pictures/PictureHome.h"
#include "testing/TestHome.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(PictureCheck, TellsTheMachineAndTheFixturesFromTheSample) {
  const struct {
    const char16_t* text;
    bool forbidden;
  } cases[] = {
      {u"/tmp/ovtest-1234-abcd/home/Documents", true},
      {u"/tmp", true},
      {u"Folder: ovtest-88-x", true},
      {u"ftp://127.0.0.1:40123/backup", true},
      {u"localhost:8080", true},
      {u"http://[::1]:9000", true},
      {u"backup.example.org:21345", true},
      {u"/work/wt/x/build/release/bin/ENGLISH.lng", true},
      {u"Set alpha", true},
      {u"/k/e.pem", true},
      {u"1234 of 1000000", true},
      {u"01.02.2015 10:00", true},
      {u"/home/u/a", true},
      {u"/home/anna/Documents/Letters", false},
      {u"/media/anna/Backup/", false},
      {u"ftp://backup.example.org/anna", false},
      {u"s3://office-backups", false},
      {u"12/15/2026 10:42:07", false},
      {u"Elapsed 0:01:25", false},
      {u"/home/anna/Documents/Tax/2025 return.pdf", false},
      {u"Alphabetical order", false},
      {u"3 of 12 files", false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.text)));
    // Only whether something was found is compared, not what, so a row caught for another reason
    // than the one it was written for still passes.
    EXPECT_EQ(!pictures::ForbiddenIn(row.text).empty(), row.forbidden);
  }
}

}  // namespace

namespace {

// Each row: what a first picture shows, what a second one shows after it,
// and whether the second contradicts the first or the staged story (whose
// backups were at 19:00:06 on the 16th, its present the 17th at 10:42; the
// documents kept on the disk and run at seven, the group Work scheduled at
// six).
TEST(PictureCheck, TellsPicturesThatContradictEachOther) {
  const struct {
    const char* what;
    // The texts of one picture, in order, since meaning can hang on their neighbours. A count
    // belongs to the backup named in the same picture: "Files: 3" and then "Files: 4" with no
    // backup named do not clash, but 1 and then 4 under the backup of 19:00:06 do. A group's time
    // arrives in pieces, "at", "18", ":", "00", and the "00", "-", "00" before "at" must not be
    // read as part of it.
    std::vector<std::u16string> first, second;
    // Speaks of the second picture only; the first has to be accepted in every row.
    bool contradicts;
  } cases[] = {
      {"one set, one date in two forms", {u"Documents (last backup 16 Dec 2026)"},
       {u"Last run: Wednesday, 16 December 2026 19:00:06", u"Documents (last backup 16 Dec 2026)"}, false},
      {"the last backup a day later", {u"Documents (last backup 16 Dec 2026)"},
       {u"Documents (last backup 17 Dec 2026)"}, true},
      {"the story's last backup differs", {}, {u"Photos (last backup 15 Dec 2026)"}, true},
      {"a count of files that changed",
       {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished with warnings )", u"Files: 1"},
       {u"Last run: Wednesday, 16 December 2026 19:00:06", u"Files backed up: 4"}, true},
      {"the same count in the log and on the status page",
       {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished with warnings )", u"TOTAL_FILES=1"},
       {u"Last run: Wednesday, 16 December 2026 19:00:06", u"Files backed up: 1"}, false},
      {"a backup the story never made", {}, {u"Last run: Wednesday, 16 December 2026 19:00:07"}, true},
      {"a backup made while the pictures are drawn", {},
       {u"Backup: Documents - Thursday, 17 December 2026 10:43:10 ( finished successfully )"}, false},
      {"one time, two sets", {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished successfully )"},
       {u"Backup: Mail - Wednesday, 16 December 2026 19:00:06 ( finished successfully )"}, true},
      {"a count with no backup named", {u"Files: 3"}, {u"Files: 4"}, false},
      {"a count the log's summary gives",
       {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished with warnings )", u"TOTAL_FILES=2"},
       {u"Last run: Wednesday, 16 December 2026 19:00:06", u"Files backed up: 1"}, true},
      {"the set's storage as the story keeps it", {},
       {u"Set: Documents", u"Storage: Local or network folder ( /media/anna/Backup/ )"}, false},
      {"the set kept on the disk, then sent to a server",
       {u"Set: Documents", u"Storage: Local or network folder ( /media/anna/Backup/ )"},
       {u"The backup of \"Documents\" was made, but it could not be sent to backup.example.org:\nthe server is full"},
       true},
      {"the set's next run at its own time", {}, {u"Set: Documents", u"Next backup: Friday, 18 December 2026 19:00:00"},
       false},
      {"the set's next run at another time", {}, {u"Set: Documents", u"Next backup: Friday, 18 December 2026 19:30:00"},
       true},
      {"a next run with no set named", {}, {u"Next backup: Friday, 18 December 2026 19:30:00"}, false},
      {"the group's own schedule", {},
       {u"<p>Every backup set of the group <b>Work</b> runs at the time chosen here, one after another.</p>", u"00",
        u"-", u"00", u"at", u"18", u":", u"00"},
       false},
      {"a group scheduled at another time", {},
       {u"<p>Every backup set of the group <b>Work</b> runs at the time chosen here, one after another.</p>", u"at",
        u"19", u":", u"00"},
       true},
      {"a schedule of a group whose sets run on their own", {},
       {u"<p>Every backup set of the group <b>Every day</b> runs at the time chosen here, one after another.</p>",
        u"at", u"19", u":", u"00"},
       true},
      {"an archive the story made", {}, {u"Documents_20261216190006.zip (83 KB)"}, false},
      {"an archive of a backup the story never made", {}, {u"Documents_20261215190014.zip (83 KB)"}, true},
      {"an archive of a backup made while the pictures are drawn", {},
       {u"Upload of /home/anna/queue/Letters/Letters_17-12-2026_10-46/Letters_20261217104618.zip failed"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // A new ledger for each row, because it remembers what it was shown and one row's facts would
    // clash with the next one's. The time given is the story's present: a backup at 10:43:10 on
    // the 17th, after it, is accepted though nothing below fixes it, while one at 19:00:07 on the
    // 16th, before it and not fixed as made, is a contradiction.
    pictures::FactLedger ledger("2026-12-17 10:42:00");
    ledger.Fix("the last backup of Documents", "2026-12-16 19:00:06");
    ledger.Fix("the last backup of Photos", "2026-12-16 19:00:06");
    ledger.Fix("the backup at 2026-12-16 19:00:06", "made");
    // Documents and Photos share the last backup time fixed above, but the backup at that second
    // is put down to Photos alone. That is why the rows naming it say Photos, and why Mail at the
    // same second clashes.
    ledger.Fix("the set of the backup at 2026-12-16 19:00:06", "Photos");
    ledger.Fix("the storage of Documents", "/media/anna/Backup/");
    ledger.Fix("the archive Documents_20261216190006.zip", "made");
    // The last value marks Work as a group, so its 18:00 is held against the group dialog's texts
    // and the 19:00 of Documents against "Next backup" lines. The group "Every day" has no entry
    // here, and a picture giving it a schedule is a contradiction even at 19:00.
    ledger.FixSchedules({{u"Documents", 19, 0, -1}, {u"Work", 18, 0, -1, true}});
    // Shows that the first picture agrees with the fixed facts by itself, so that a complaint
    // about the second one is due to the second. An empty first list adds nothing, which leaves
    // the second to be judged against the story alone.
    EXPECT_EQ(ledger.Note("first.png", row.first), std::vector<std::string>{});
    EXPECT_EQ(!ledger.Note("second.png", row.second).empty(), row.contradicts);
  }
}

}  // namespace

namespace {

// A picture is drawn over Anna's sets database as the story left it: one
// that sends a set of hers elsewhere, or runs it at another time, for its
// window's sake contradicts the story, whether or not the window says so.
class PictureSetsCheck : public ov::test::TestHome {};

// Each row goes the whole way through a real database file: the set is saved, FactsOfSets reads
// the file back, and the ledger compares those facts with the fixed storage and schedule. No
// window text is involved.
TEST_F(PictureSetsCheck, TellsASetSentElsewhereOrRunAtAnotherTime) {
  const struct {
    const char* what;
    const TCHAR* server;  // null: kept in the folder of her removable disk
    int hour, minute;     // of its own schedule; negative: none of its own
    bool contradicts;
  } cases[] = {
      {"kept and run as the story says", nullptr, 19, 0, false},
      {"sent to the office's server", _T("backup.example.org"), 19, 0, true},
      {"run half an hour later", nullptr, 19, 30, true},
      {"run by its group's schedule alone", nullptr, -1, 0, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const std::string file = Home("sets.dat");
    // The rows share one file name, so the set saved by the row before must go first. On the first
    // turn there is no file, which remove accepts without an error.
    std::filesystem::remove(file);
    CDirInfo set;
    set.m_strDescription = _T("Documents");
    if (row.server) {
      set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
      set.m_FTPLogon.m_strServer = row.server;
    } else {
      set.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
      set.m_strStoragePath = _T("/media/anna/Backup/");
    }
    set.m_Trigger.m_bOn = row.hour >= 0;
    set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
    // The hour -1 turns the trigger off above and is stored as 0 here, so the field never holds a
    // negative hour. The last row thus leaves 00:00 in a trigger that is off, and expects it not
    // to be held against the story's 19:00.
    set.m_Trigger.m_nHour = std::max(row.hour, 0);
    set.m_Trigger.m_nMinute = row.minute;
    // The database is a temporary that is gone by the end of this statement, before FactsOfSets
    // opens the same file.
    ASSERT_EQ(CDirInfoDatabase(ov::test::FromUtf8(file), 0).Save(set), CDirInfo::SAVE_OK);
    pictures::FactLedger ledger("2026-12-17 10:42:00");
    ledger.Fix("the storage of Documents", "/media/anna/Backup/");
    ledger.FixSchedules({{u"Documents", 19, 0, -1}});
    // The server row differs from the fixed folder and the 19:30 row from the fixed 19:00, and one
    // such difference is enough for a complaint.
    EXPECT_EQ(!ledger.NoteFacts("the sets under first.png", pictures::FactsOfSets(file)).empty(), row.contradicts);
  }
}

// A window with a caption is drawn under a title bar that shows it; a window
// without one (a control, a page) as it is.
TEST(PictureCheck, DrawsAWindowUnderItsTitle) {
  ui::EnsureApplication();
  for (const bool captioned : {true, false}) {
    SCOPED_TRACE(captioned ? "a window with a caption" : "a window without one");
    CWnd window;
    // Both windows are given the same text below, so the style alone decides: WS_OVERLAPPEDWINDOW
    // includes a caption, WS_POPUP does not.
    const DWORD style = captioned ? WS_OVERLAPPEDWINDOW : WS_POPUP;
    ASSERT_TRUE(window.CreateEx(0, AfxRegisterWndClass(0), _T("Copy a folder"), style, CRect(0, 0, 320, 120), nullptr, 0));
    window.ShowWindow(SW_SHOW);
    const ui::test::Image client = ui::test::Render(window.GetSafeHwnd());
    const QImage drawn = pictures::Titled(client, window.GetSafeHwnd());
    EXPECT_EQ(drawn.width(), client.width);
    if (captioned) {
      // An assertion that ends the test, because the pixel checks below take the extra height for
      // the title bar; without a bar they would sample the window's own content.
      ASSERT_GT(drawn.height(), client.height + 20);
      // The caption's letters in the bar's middle: pixels of the text's
      // colour there, none in the bar's first columns.
      const QRgb bar = drawn.pixel(2, 2);
      int lettered = 0;
      // Counts pixels unlike the bar's colour in the middle third of its width: for a client 320
      // wide, x from 106 to 212. A title drawn at the left edge would not be counted, so this also
      // checks that it is centred.
      for (int y = 0; y < drawn.height() - client.height; ++y)
        for (int x = client.width / 3; x < client.width * 2 / 3; ++x) lettered += drawn.pixel(x, y) != bar;
      EXPECT_GT(lettered, 40);
      // The bar must be added above the client image without covering or shifting it. Titled with
      // a null window gives that image with no bar, in the same QImage form, so the two can be
      // compared whole.
      EXPECT_EQ(drawn.copy(0, drawn.height() - client.height, client.width, client.height),
                pictures::Titled(client, nullptr));
    } else {
      EXPECT_EQ(drawn.height(), client.height);
    }
    window.DestroyWindow();
  }
}

}  // namespace
