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

// The notice is read whole whatever the storage's reason: a reason of
// several lines pushes the choices and the buttons down and the window
// grows, the question after it never cut off; a short one leaves no empty
// band above the choices.
TEST_F(SendFailedBackupDlgTest, TheWholeNoticeShowsWhateverTheReason) {
  const KString file = _T("Documents/Documents_17-12-2026_19-00/Documents_20261217190000.zip");
  const struct {
    const char* what;
    const TCHAR* set;
    KString reason;
  } rows[] = {
      {"no set: the language file's text", _T(""), KString()},
      {"a set without a reason", _T("Documents"), KString()},
      {"a reason of a line", _T("Documents"), KString(_T("the server answered \"452 Insufficient storage space.\""))},
      {"a reason of many lines", _T("Documents"),
       file + _T(": Upload of /home/anna/.local/share/ovindo/storage/queue/") + file +
           _T(": the server answered \"452 Insufficient storage space in system.\" ") + file + _T(" ") + file},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSendFailedBackupDlg dialog(nullptr);
    dialog.m_strSetName = row.set;
    dialog.m_strStorage = _T("backup.example.org");
    dialog.m_strReason = row.reason;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      const int spare = storagewin::SpareTextHeight(hwnd, IDC_SENDFAIL_PROMPT);
      EXPECT_GE(spare, 0) << "the prompt's last line shows";
      const CRect text = storagewin::PlaceOf(hwnd, IDC_SENDFAIL_PROMPT);
      const int gap = storagewin::PlaceOf(hwnd, IDC_SENDFAIL_RETRY).top - text.bottom;
      EXPECT_GE(gap, 0) << "the choices start below the prompt";
      EXPECT_LE(gap + spare, 2 * storagewin::LineHeight(hwnd, IDC_SENDFAIL_PROMPT))
          << "no empty band between the prompt and the choices";
      int last = 0;
      for (int id : kButtons) {
        EXPECT_GE(storagewin::PlaceOf(hwnd, id).top, last) << "the choices keep their order, none over another";
        last = storagewin::PlaceOf(hwnd, id).bottom;
      }
      CRect client;
      ::GetClientRect(hwnd, &client);
      for (int id : {IDOK, IDCANCEL}) {
        EXPECT_GE(storagewin::PlaceOf(hwnd, id).top, last) << "the buttons below the choices";
        EXPECT_LE(storagewin::PlaceOf(hwnd, id).bottom, client.bottom) << "the buttons inside the window";
      }
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
}

}  // namespace
