// The upload-failure notice: which choice it starts with, which can be
// picked, and what OK and Cancel leave in the choice.
#include "storage/SendFailedBackupDlg.h"

#include "storage/tests/StorageTestSupport.h"

namespace {

class SendFailedBackupDlgTest : public storagewin::StorageWindowTest {};

constexpr int kButtons[] = {IDC_SENDFAIL_RETRY, IDC_SENDFAIL_NEXT_RUN, IDC_SENDFAIL_BEFORE_BACKUP,
                            IDC_SENDFAIL_NEVER};

TEST_F(SendFailedBackupDlgTest, ChoicesWithAndWithoutTheThird) {
  struct Row {
    const char* what;
    int unavailable, preset;
    int click;  // a radio button to click first, or 0
    int end;
    INT_PTR result;
    int choice;
  } rows[] = {
      {"no preset: the second", 0, -1, 0, IDOK, IDOK, 1},
      {"each choice can be picked", 0, -1, IDC_SENDFAIL_NEVER, IDOK, IDOK, 3},
      {"the third when offered", 0, -1, IDC_SENDFAIL_BEFORE_BACKUP, IDOK, IDOK, 2},
      {"a preset stays", 0, 0, 0, IDOK, IDOK, 0},
      // A preset that was withheld cannot come back through OK.
      {"the third preset but withheld", 1, 2, 0, IDOK, IDOK, 1},
      {"cancel reads nothing back", 0, -1, IDC_SENDFAIL_NEVER, IDCANCEL, IDCANCEL, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CSendFailedBackupDlg dialog(nullptr);
    dialog.m_bThirdChoiceUnavailable = row.unavailable;
    dialog.m_nChoice = row.preset;
    bool thirdEnabled = false;
    std::u16string prompt, first, third;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      thirdEnabled = ::IsWindowEnabled(::GetDlgItem(hwnd, IDC_SENDFAIL_BEFORE_BACKUP));
      prompt = ItemText(hwnd, IDC_SENDFAIL_PROMPT);
      first = ItemText(hwnd, IDC_SENDFAIL_RETRY);
      third = ItemText(hwnd, IDC_SENDFAIL_BEFORE_BACKUP);
      if (row.click) ui::test::Click(hwnd, row.click);
      ui::test::Click(hwnd, row.end);
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    EXPECT_EQ(dialog.m_nChoice, row.choice);
    EXPECT_EQ(thirdEnabled, row.unavailable == 0);
    EXPECT_FALSE(prompt.empty());
    EXPECT_NE(first, u"Retry");  // translated
    // Withheld, the choice says why.
    EXPECT_EQ(third.find(u"always") != std::u16string::npos, row.unavailable != 0) << ov::test::ToUtf8(KString(third.c_str()));
  }
}

TEST_F(SendFailedBackupDlgTest, AWithheldChoiceCannotBeClicked) {
  CSendFailedBackupDlg dialog(nullptr);
  dialog.m_bThirdChoiceUnavailable = 1;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    for (int id : kButtons) ui::test::Click(hwnd, id);
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_nChoice, 3);
  CSendFailedBackupDlg again(nullptr);
  again.m_bThirdChoiceUnavailable = 1;
  ui::SetModalHook([&](HWND hwnd) {
    ui::SetModalHook(nullptr);
    ui::test::Click(hwnd, IDC_SENDFAIL_BEFORE_BACKUP);
    ui::test::Click(hwnd, IDOK);
  });
  EXPECT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(again.m_nChoice, 1);
}

}  // namespace
