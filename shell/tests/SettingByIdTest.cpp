// The values the engine asks the program for by number: the branding
// record's, the language's, and the paths the program keeps.
#include "shell/SettingById.h"

#include <gtest/gtest.h>

#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace {

class SettingByIdTest : public ov::test::TestHome {
 protected:
  void TearDown() override {
    g_pLangManager = nullptr;
    g_pOEMInfo = nullptr;
    ov::test::TestHome::TearDown();
  }
};

TEST_F(SettingByIdTest, EngineSettingsByNumber) {
  ov::test::TempFolder folder;
  folder.Write("t.lng", "UTF8=TRUE\r\nBLOCK MessageStrings\r\n42=Forty-two %s\r\n"
                        "BLOCK AboutDlg\r\n1198=Version 3.1.4\r\n");
  CLangManager lang;
  ASSERT_TRUE(lang.Load(folder.Path("t.lng")));
  g_pLangManager = &lang;
  COEMInfo oem;
  g_pOEMInfo = &oem;
  oem.FTP_RETRY_COUNT = 3;
  oem.FTP_RETRY_TIMEOUT = 30;
  oem.TIME_STAMPED_LOGS = 5;
  oem.DISABLE_ARCHIVE_ATTR_MODIFICATION = 1;
  oem.AWS_URL = _T("https://s3.example");
  struct Row {
    int id;
    KString expected;
  } rows[] = {
      {-1, _T("Vorlish")},
      {-2, _T("Ovindo")},
      {-3, _T("")},
      {-4, _T("3.1.4")},
      {-11, _T("Ovindo")},
      {-15, _T("0")},
      {-16, _T("yes")},
      {-20, _T("30")},
      {-21, _T("3")},
      {-22, _T("Ovindo CDP tool")},
      {-23, _T("https://s3.example")},
      {-25, _T("1")},
      {-28, _T("0")},
      {-29, _T("")},
      {-30, _T("1")},
      {42, _T("Forty-two ")},  // a language text; its missing argument prints empty
      {-31, _T("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(GetSettingById(row.id), row.expected);
  }
  oem.IS_USB_STICK_MODE = 1;
  EXPECT_EQ(GetSettingById(-28), KString(_T("1")));
  EXPECT_EQ(GetSettingById(-29), GetProgramFolderFileName(_T("conf")));
  oem.COMPANY = _T("Brand");
  oem.SetProgramName(_T("BrandBackup"));
  EXPECT_EQ(GetSettingById(-22), KString(_T("BrandBackup CDP tool")));
  oem.SetProgramName(_T("Ovindo"));
}

}  // namespace
