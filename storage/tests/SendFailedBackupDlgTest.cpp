// The upload-failure notice: which choice it starts with, which can be
// picked, and what OK and Cancel leave in the choice.
#include "storage/SendFailedBackupDlg.h"

#include "storage/tests/StorageTestSupport.h"

namespace {

class SendFailedBackupDlgTest : public storagewin::StorageWindowTest {
 protected:
  // A text of the notice's own language block.
  std::u16string BlockText(const char16_t* key) {
    CLangIdentInfo* item = m_lang.FindKeyInNamedBlock(_T("SendFailedBackupDlg"), key);
    return item ? std::u16string(static_cast<const TCHAR*>(item->m_strValue)) : u"(none)";
  }
};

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
    std::u16string prompt, first, third, tip;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      thirdEnabled = ::IsWindowEnabled(::GetDlgItem(hwnd, IDC_SENDFAIL_BEFORE_BACKUP));
      prompt = ItemText(hwnd, IDC_SENDFAIL_PROMPT);
      first = ItemText(hwnd, IDC_SENDFAIL_RETRY);
      third = ItemText(hwnd, IDC_SENDFAIL_BEFORE_BACKUP);
      CString text;
      dialog.GetTips().GetText(text, CWnd::FromHandle(::GetDlgItem(hwnd, IDC_SENDFAIL_BEFORE_BACKUP)));
      tip = text.str();
      if (row.click) ui::test::Click(hwnd, row.click);
      ui::test::Click(hwnd, row.end);
    });
    EXPECT_EQ(dialog.DoModal(), row.result);
    EXPECT_EQ(dialog.m_nChoice, row.choice);
    EXPECT_EQ(thirdEnabled, row.unavailable == 0);
    // Every text is the language block's, withheld or not; a withheld
    // choice says why in its tip.
    EXPECT_EQ(prompt, BlockText(u"1910"));
    EXPECT_EQ(first, BlockText(u"421"));
    EXPECT_EQ(third, BlockText(u"441"));
    EXPECT_EQ(tip, row.unavailable ? Text(IDS_SENDFAIL_SENT_FIRST_ANYWAY) : u"");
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

// The question is the language block's own whoever's backup it was and
// whatever the storage said: the set, its storage and the storage's reason
// are the tip of the question and of its icon. Without a set there is no
// tip.
TEST_F(SendFailedBackupDlgTest, TheQuestionIsFixedAndItsTipNamesTheSetAndTheReason) {
  const KString file = _T("Documents/Documents_17-12-2026_19-00/Documents_20261217190000.zip");
  const KString reason = file + _T(": the server answered \"452 Insufficient storage space.\"");
  const struct {
    const char* what;
    const TCHAR* set;
    KString reason;
    std::u16string tip;
  } rows[] = {
      {"no set", _T(""), KString(), u""},
      {"a set without a reason", _T("Documents"), KString(),
       u"The backup of \"Documents\" could not be sent to backup.example.org."},
      {"a set with the storage's reason", _T("Documents"), reason,
       u"The backup of \"Documents\" could not be sent to backup.example.org:\n" +
           std::u16string(static_cast<const TCHAR*>(reason))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CSendFailedBackupDlg dialog(nullptr);
    dialog.m_strSetName = row.set;
    dialog.m_strStorage = _T("backup.example.org");
    dialog.m_strReason = row.reason;
    std::u16string prompt;
    std::vector<std::u16string> tips;
    ui::SetModalHook([&](HWND hwnd) {
      ui::SetModalHook(nullptr);
      prompt = ItemText(hwnd, IDC_SENDFAIL_PROMPT);
      for (int id : {IDC_SENDFAIL_PROMPT, IDC_SENDFAIL_ICON}) {
        CString text;
        dialog.GetTips().GetText(text, CWnd::FromHandle(::GetDlgItem(hwnd, id)));
        tips.push_back(text.str());
      }
      // The question shows whole in the template's place.
      EXPECT_GE(storagewin::SpareTextHeight(hwnd, IDC_SENDFAIL_PROMPT), 0);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(prompt, BlockText(u"1910"));
    EXPECT_EQ(tips, (std::vector<std::u16string>{row.tip, row.tip}));
  }
}

}  // namespace
