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
