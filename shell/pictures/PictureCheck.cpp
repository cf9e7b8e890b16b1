// The check every picture passes: the forms that tell a test's by-product.
#include <gtest/gtest.h>

#include "shell/pictures/PictureHome.h"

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
    EXPECT_EQ(!pictures::ForbiddenIn(row.text).empty(), row.forbidden);
  }
}

}  // namespace

namespace {

// Each row: what a first picture shows, what a second one shows after it,
// and whether the second contradicts the first or the staged story (whose
// backups were at 19:00:06 on the 16th, its present the 17th at 10:42).
TEST(PictureCheck, TellsPicturesThatContradictEachOther) {
  const struct {
    const char* what;
    std::vector<std::u16string> first, second;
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
       {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished with warnings )", u"Files: 1"},
       {u"Last run: Wednesday, 16 December 2026 19:00:06", u"Files backed up: 1"}, false},
      {"a backup the story never made", {}, {u"Last run: Wednesday, 16 December 2026 19:00:07"}, true},
      {"a backup made while the pictures are drawn", {},
       {u"Backup: Documents - Thursday, 17 December 2026 10:43:10 ( finished successfully )"}, false},
      {"one time, two sets", {u"Backup: Photos - Wednesday, 16 December 2026 19:00:06 ( finished successfully )"},
       {u"Backup: Mail - Wednesday, 16 December 2026 19:00:06 ( finished successfully )"}, true},
      {"a count with no backup named", {u"Files: 3"}, {u"Files: 4"}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    pictures::FactLedger ledger("2026-12-17 10:42:00");
    ledger.Fix("the last backup of Documents", "2026-12-16 19:00:06");
    ledger.Fix("the last backup of Photos", "2026-12-16 19:00:06");
    ledger.Fix("the backup at 2026-12-16 19:00:06", "made");
    ledger.Fix("the set of the backup at 2026-12-16 19:00:06", "Photos");
    EXPECT_EQ(ledger.Note("first.png", row.first), std::vector<std::string>{});
    EXPECT_EQ(!ledger.Note("second.png", row.second).empty(), row.contradicts);
  }
}

}  // namespace
