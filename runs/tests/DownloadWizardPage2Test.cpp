// The key page in each of its uses (the restore wizard's, the question of a
// run that meets an encrypted archive, the sets file a repair downloads):
// it opens with the set's key chosen and the keyboard in the password field,
// so that a password typed at once is the key's password.
#include "runs/DownloadWizardPage2.h"

#include <gtest/gtest.h>

#include "engine/core/DirInfo.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/TestHelper.h"

namespace {

class DownloadWizardPage2Test : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    CReserveCryptProvider provider;
    if (!provider.IsAvailable()) GTEST_SKIP() << "OpenSSL is not available";
    for (const TCHAR* key : {_T("Another key"), _T("Backup key")})
      ASSERT_TRUE(provider->GenerateKey(key, _T("secret1"), 1024, 2048)) << ov::test::ToUtf8(provider->GetLastErrorText());
    ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
    // A set whose backups lie on a server, encrypted with its key.
    m_set.m_strDescription = _T("Documents");
    m_set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    m_set.m_strKeyName = _T("Backup key");
  }
  void TearDown() override {
    ui::SetMessageBoxHook(nullptr);
    ui::SetModalHook(nullptr);
    ov::test::ShellTestHome::TearDown();
  }

  CDirInfo m_set;
};

TEST_F(DownloadWizardPage2Test, APasswordTypedAtOnceGoesIntoThePasswordField) {
  const struct {
    const char* name;
    int mode;
  } rows[] = {
      {"the restore wizard", CDownloadWizardPage2::MODE_RESTORE},
      {"a run's question for the key of an archive", CDownloadWizardPage2::MODE_ASK_KEY},
      {"a downloaded sets file", CDownloadWizardPage2::MODE_DECODE_FILE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CRestoreFromOnlineInfo request(&m_set);
    request.Info.ArchiveFolder = _T("/store/docs/docs_1.zip");
    CPropertySheet sheet(_T("Key of an encrypted archive"));
    CDownloadWizardPage2 page(IDD_RESTORE_KEY_PAGE, &request, row.mode);
    sheet.AddPage(&page);
    sheet.SetWizardMode();
    CString typed, key;
    ui::SetModalHook([&](HWND hwnd) {
      EXPECT_EQ(page.GetDlgItem(IDC_RKEY_PASSWORD)->GetSafeHwnd(), ui::test::TypeAtOnce(hwnd, "KEY"));
      page.GetDlgItemText(IDC_RKEY_PASSWORD, typed);
      auto* keys = static_cast<CComboBox*>(page.GetDlgItem(IDC_RKEY_KEY));
      if (keys->GetCurSel() >= 0) keys->GetLBText(keys->GetCurSel(), key);
      sheet.PressButton(PSBTN_CANCEL);
    });
    sheet.DoModal();
    ui::SetModalHook(nullptr);
    EXPECT_EQ(CString(_T("key")), typed);
    EXPECT_EQ(CString(_T("Backup key")), key);
  }
}

}  // namespace
