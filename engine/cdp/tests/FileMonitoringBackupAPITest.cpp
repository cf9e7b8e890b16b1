/*
 * Checks the tool's configuration: saving and loading its text file, and finding the backup set it
 * names. The file tests write either through Save or as raw text, then load into a fresh object
 * and compare its fields. The lookup test saves two sets into a sets file of its own and searches
 * it by description.
 */
#include "engine/cdp/FileMonitoringBackupAPI.h"

#include <gtest/gtest.h>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

using CConfiguration = CFileMonitoringBackupAPI::CBackupConfiguration;

class FileMonitoringBackupAPITest : public ov::test::TestHome {
 protected:
  // The sets file named here goes with this test: a later test of the
  // same program uses its own home's.
  void TearDown() override {
    CReserveState::ResetFileNames();
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder folder;
};

}  // namespace

TEST_F(FileMonitoringBackupAPITest, ConfigurationComesBackFromItsFile) {
  CConfiguration saved;
  // The name holds a '=' itself, so a line may be split at the first one alone.
  saved.m_strSetName = _T("Mes documents = tous");
  saved.m_nInterval = 120;
  saved.m_bRemoteStorage = 1;
  const KString file = folder.Path("cdp.ini");
  ASSERT_TRUE(saved.Save(file));
  CConfiguration loaded;
  ASSERT_TRUE(loaded.Load(file));
  EXPECT_EQ(saved.m_strSetName, loaded.m_strSetName);
  EXPECT_EQ(120, loaded.m_nInterval);
  EXPECT_EQ(0, loaded.m_nOption);
  EXPECT_EQ(1, loaded.m_bRemoteStorage);
}

TEST_F(FileMonitoringBackupAPITest, DamagedValuesAreNotTaken) {
  struct Case {
    const char* text;
    const TCHAR* set;
    int interval;
    int remote;
  };
  // An interval of 0 is a number below one second and becomes the default 300, while -5 and the
  // eleven-digit value are not taken and leave the old 60. REMOTE=7 is stored as 1, and the '\r'
  // of a line end must not stay in the set name. An empty file still loads, with nothing changed.
  const Case cases[] = {
      {"SET=Docs\nINTERVAL=0\n", _T("Docs"), 300, 0},
      {"SET=Docs\r\nINTERVAL=90\r\nREMOTE=7\r\n", _T("Docs"), 90, 1},
      {"INTERVAL=-5\nREMOTE=x\n", _T("Old"), 60, 0},
      {"INTERVAL=99999999999\nnonsense\n=\n", _T("Old"), 60, 0},
      {"", _T("Old"), 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    folder.Write("cdp.ini", c.text);
    CConfiguration loaded;
    // These values differ from the defaults, so a kept value can be told from a reset one.
    loaded.m_strSetName = _T("Old");
    loaded.m_nInterval = 60;
    ASSERT_TRUE(loaded.Load(folder.Path("cdp.ini")));
    EXPECT_EQ(KString(c.set), loaded.m_strSetName);
    EXPECT_EQ(c.interval, loaded.m_nInterval);
    EXPECT_EQ(c.remote, loaded.m_bRemoteStorage);
  }
  CConfiguration missing;
  EXPECT_FALSE(missing.Load(folder.Path("none.ini")));
}

TEST_F(FileMonitoringBackupAPITest, ALineBreakInTheSetNameCannotAddKeys) {
  CConfiguration saved;
  // Written as it stands, this name would put INTERVAL=1 on a line of its own, and loading could
  // give 1 instead of 600.
  saved.m_strSetName = _T("Docs\nINTERVAL=1");
  saved.m_nInterval = 600;
  ASSERT_TRUE(saved.Save(folder.Path("cdp.ini")));
  CConfiguration loaded;
  ASSERT_TRUE(loaded.Load(folder.Path("cdp.ini")));
  EXPECT_EQ(600, loaded.m_nInterval);
}

TEST_F(FileMonitoringBackupAPITest, TheMonitoredSetIsFoundByItsDescription) {
  // Must come before the first Save, so that the sets go into this test's file.
  CReserveState::SetFileNames(folder.Path("sets.dat"), folder.Path("config.dat"));
  for (const TCHAR* description : {_T("Photos"), _T("Documents")}) {
    CDirInfo set;
    set.m_strDescription = description;
    set.m_IncludeList.Add(TRUE, folder.Path("src/"), _T(""), _T(""));
    ASSERT_EQ(CDirInfo::SAVE_OK, set.Save());
  }
  struct Case {
    const TCHAR* name;
    const TCHAR* found;  // null: none
  };
  // Case does not matter, and the set found keeps its own spelling. An empty name finds no set.
  const Case cases[] = {{_T("documents"), _T("Documents")}, {_T("Photos"), _T("Photos")}, {_T("Music"), nullptr},
                        {_T(""), nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << ov::test::ToUtf8(c.name));
    CConfiguration configuration;
    configuration.m_strSetName = c.name;
    CDirInfoDatabase db(0);
    CDirInfo* set = configuration.GetBackupSet(db);
    if (!c.found) {
      EXPECT_EQ(nullptr, set);
      continue;
    }
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(KString(c.found), set->m_strDescription);
    CDirInfoDatabase::Delete(set);
  }
}
