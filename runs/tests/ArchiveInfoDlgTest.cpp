// The archive information dialog: its figures, the ratio of empty archives,
// and an empty comment.
#include "runs/ArchiveInfoDlg.h"

#include <gtest/gtest.h>

#include <clocale>

#include "gui/LangManager.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Checks the ratio formatter by itself, then runs the dialog modally once per row of figures and
// compares what its controls show. The dialog takes its labels from the global language manager,
// so that is pointed at a small loaded file first. A modal hook does the reading while DoModal is
// running, using this helper, and then clicks IDCANCEL to let DoModal return.
std::u16string Text(HWND dialog, int id) {
  WCHAR buffer[512] = {};
  GetDlgItemTextW(dialog, id, buffer, 512);
  return buffer;
}

TEST(ArchiveInfoDlgTest, RatioIsComputedSafely) {
  // The ratio is compressed over uncompressed in percent, with two decimals and grouped thousands:
  // 5000000 over 100 is 50000 times, shown as 5,000,000.00 %.
  const struct {
    uint64_t compressed, uncompressed;
    const TCHAR* shown;
  } rows[] = {
      {1, 3, _T("33.33 %")},
      {300, 300, _T("100.00 %")},
      {0, 0, _T("0.00 %")},   // an archive of empty files
      {10, 0, _T("0.00 %")},  // never a division by zero
      {5000000, 100, _T("5,000,000.00 %")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.shown));
    EXPECT_EQ(KString(row.shown), CArchiveInfoDlg::FormatRatio(row.compressed, row.uncompressed));
  }
}

TEST(ArchiveInfoDlgTest, ShowsTheFiguresAndTheComment) {
  ui::EnsureApplication();
  ov::test::TempFolder folder;
  folder.Write("t.lng", "BLOCK MessageStrings\r\n472=Close\r\nBLOCK ArchiveInfoDlg\r\nCAPTION=Archive information\r\n"
                        "1235=Files in the archive:\r\n1237=Size of the files:\r\n1239=Size of the archive:\r\n"
                        "1241=Compressed to:\r\n1243=Comment:\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  // Sizes are cut down, not rounded, while the ratio comes from the exact bytes: 1023 of 1024
  // bytes shows as 0 KB, yet as 99.90 %.
  const struct {
    CZipFileInfo info;
    const char16_t *files, *uncompressed, *compressed, *ratio, *comment;
  } rows[] = {
      {{12345, 3ULL << 20, 1ULL << 20, _T("Monthly backup")}, u"12,345", u"3 MB", u"1 MB", u"33.33 %", u"Monthly backup"},
      {{0, 0, 0, KString()}, u"0", u"0 KB", u"0 KB", u"0.00 %", u""},
      // Sizes in whole KB below 1 MB, whole MB from there on.
      {{1, 1000, 335, KString()}, u"1", u"0 KB", u"0 KB", u"33.50 %", u""},
      {{1, 1, 1, KString()}, u"1", u"0 KB", u"0 KB", u"100.00 %", u""},
      {{2, 1024, 1023, KString()}, u"2", u"1 KB", u"0 KB", u"99.90 %", u""},
      {{3, 3ULL << 30, 1ULL << 30, KString()}, u"3", u"3,072 MB", u"1,024 MB", u"33.33 %", u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(KString(row.files)));
    CArchiveInfoDlg dialog(&row.info);
    std::u16string close;
    ui::SetModalHook([&](HWND hwnd) {
      EXPECT_EQ(row.files, Text(hwnd, IDC_ARCHIVE_FILES));
      EXPECT_EQ(row.uncompressed, Text(hwnd, IDC_ARCHIVE_UNCOMPRESSED));
      EXPECT_EQ(row.compressed, Text(hwnd, IDC_ARCHIVE_COMPRESSED));
      EXPECT_EQ(row.ratio, Text(hwnd, IDC_ARCHIVE_RATIO));
      EXPECT_EQ(row.comment, Text(hwnd, IDC_ARCHIVE_COMMENT));
      close = Text(hwnd, IDCANCEL);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    // Also proves that the hook ran, since the string stays empty otherwise.
    EXPECT_EQ(u"Close", close);
  }
  // The hook refers to locals of the loop and the global points at a local manager, so both are
  // cleared before the test ends.
  ui::SetModalHook(nullptr);
  g_pLangManager = nullptr;
}

}  // namespace
