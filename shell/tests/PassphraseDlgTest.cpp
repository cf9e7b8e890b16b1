// The passphrase window of the key of the computers' passwords: it opens
// with the keyboard in the passphrase field, whether the passphrase is new
// or opens the key, so that what is typed at once is the passphrase.
#include "shell/PassphraseDlg.h"

#include <gtest/gtest.h>

#include "gui/tests/ShellTestHome.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/TestHelper.h"

namespace {

class PassphraseDlgTest : public ov::test::ShellTestHome {};

TEST_F(PassphraseDlgTest, APassphraseTypedAtOnceGoesIntoItsField) {
  const struct {
    const char* name;
    CPassphraseDlg::Mode mode;
  } rows[] = {{"a new passphrase", CPassphraseDlg::MODE_NEW}, {"the passphrase that opens the key", CPassphraseDlg::MODE_OPEN}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CPassphraseDlg dialog(row.mode, nullptr);
    CString typed;
    ui::SetModalHook([&](HWND hwnd) {
      EXPECT_EQ(::GetDlgItem(hwnd, IDC_PASSPHRASE), ui::test::TypeAtOnce(hwnd, "KEY"));
      dialog.GetDlgItemText(IDC_PASSPHRASE, typed);
      ui::test::Click(hwnd, IDCANCEL);
    });
    EXPECT_EQ(IDCANCEL, dialog.DoModal());
    EXPECT_EQ(CString(_T("key")), typed);
  }
}

}  // namespace
