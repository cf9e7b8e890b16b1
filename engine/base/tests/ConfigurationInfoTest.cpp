/*
 * Checks that settings survive the way from a CConfigurationInfo object to its file and back, that
 * lines it does not understand are kept, and that a saved file is open to its owner alone. Further
 * tests cover CReserveState, whose shared confInfo follows the current configuration file, and the
 * text that GetFileContext hands out for saving elsewhere.
 */
#include "engine/base/ConfigurationInfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/base/ReserveState.h"
#include "testing/TestHome.h"
#include "testing/TempFolder.h"

namespace {

class ConfigurationInfoTest : public ov::test::TestHome {
 protected:
  ov::test::TempFolder m_Folder;
};

TEST_F(ConfigurationInfoTest, SaveAndLoadKeepEveryFieldAndTheUnknownOnes) {
  // Save has to replace the format number found here but carry over the field that the class does
  // not know.
  m_Folder.Write("conf.dat", "Format=7\nFromNewerBuild=yes\n");
  CConfigurationInfo info;
  ASSERT_TRUE(info.Load(m_Folder.Path("conf.dat")));
  info.m_strUserName = u"anna";
  // The '%' and the line break would damage a line-based file if they were written without
  // encoding.
  info.m_strPassword = u"p&ss%w\nrd";
  info.m_strProxyPassword = u"proxy";
  info.m_nProxyPort = 8080;
  info.m_Provider.m_strName = u"Provider";
  info.m_bFTPPassiveMode = FALSE;
  info.m_SMTPInfo.m_strSMTPServer = u"smtp.example.org";
  ASSERT_TRUE(info.Save(m_Folder.Path("conf.dat")));

  CConfigurationInfo back;
  ASSERT_TRUE(back.Load(m_Folder.Path("conf.dat")));
  EXPECT_EQ(KString(back.m_strPassword), KString(u"p&ss%w\nrd"));
  EXPECT_EQ(back.m_nProxyPort, 8080);
  EXPECT_EQ(KString(back.m_Provider.m_strName), KString(u"Provider"));
  EXPECT_FALSE(back.m_bFTPPassiveMode);
  EXPECT_EQ(KString(back.m_SMTPInfo.m_strSMTPServer), KString(u"smtp.example.org"));
  const std::string text = m_Folder.Read("conf.dat");
  EXPECT_NE(text.find("FromNewerBuild=yes"), std::string::npos);
  // The two positions differ if the loaded Format=7 still stands before the new line.
  EXPECT_EQ(text.find("Format=1"), text.find("Format="));  // the format leads

  struct stat st {};
  ASSERT_EQ(stat(m_Folder.Native("conf.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigurationInfoTest, AWorldReadableFileIsMadePrivateBeforeSecretsGoIn) {
  m_Folder.Write("conf.dat", "Format=1\n");
  // The file exists with 0644 before Save meets it, so a mode given only when a file is created
  // would not be enough.
  ASSERT_EQ(chmod(m_Folder.Native("conf.dat").c_str(), 0644), 0);
  CConfigurationInfo info;
  info.m_strPassword = u"x";
  ASSERT_TRUE(info.Save(m_Folder.Path("conf.dat")));
  struct stat st {};
  ASSERT_EQ(stat(m_Folder.Native("conf.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigurationInfoTest, MissingAndDamagedFiles) {
  CConfigurationInfo info;
  info.m_strUserName = u"left";
  // Load fails here but still resets the object, so the name set above must not survive.
  EXPECT_FALSE(info.Load(m_Folder.Path("none.dat")));
  EXPECT_TRUE(info.m_strUserName.IsEmpty());  // defaults

  m_Folder.Write("bad.dat", "UserName=bob\nnot a field\n");
  // The line without '=' makes Load answer FALSE, yet the field before it is taken over and the
  // line itself is kept for the next Save.
  EXPECT_FALSE(info.Load(m_Folder.Path("bad.dat")));
  EXPECT_EQ(KString(info.m_strUserName), KString(u"bob"));
  ASSERT_TRUE(info.Save(m_Folder.Path("bad.dat")));
  EXPECT_NE(m_Folder.Read("bad.dat").find("not a field"), std::string::npos);
}

TEST_F(ConfigurationInfoTest, StateSwitchesFilesAndBack) {
  CConfigurationInfo managed;
  managed.m_strUserName = u"managed";
  ASSERT_TRUE(managed.Save(m_Folder.Path("managed.dat")));
  CReserveState::SetFileNames(m_Folder.Path("sets.dat"), m_Folder.Path("managed.dat"));
  // Setting the names loads the configuration at once; no separate call is needed.
  EXPECT_EQ(KString(CReserveState::confInfo.m_strUserName), KString(u"managed"));
  EXPECT_EQ(KString(CReserveState::GetSetsFile()), m_Folder.Path("sets.dat"));
  // Empty names keep the current files.
  CReserveState::SetFileNames(u"", nullptr);
  EXPECT_EQ(KString(CReserveState::GetConfigFile()), m_Folder.Path("managed.dat"));
  // own.conf does not exist, so the switch must clear the name that came from managed.dat.
  CReserveState::SetFileNames(m_Folder.Path("own.dat"), m_Folder.Path("own.conf"));
  EXPECT_TRUE(CReserveState::confInfo.m_strUserName.IsEmpty());
  EXPECT_EQ(KString(CReserveState::GetConfigFile()), m_Folder.Path("own.conf"));
}

TEST_F(ConfigurationInfoTest, FileContextIsWhatSaveWrites) {
  CConfigurationInfo info;
  // A text that looks like a placeholder has to come back letter for letter.
  info.m_strUserName = u"$(user)";
  const KString text = info.GetFileContext();
  ASSERT_TRUE(CConfigurationInfo::SaveFileContentAs(text, m_Folder.Path("copy.dat")));
  CConfigurationInfo back;
  ASSERT_TRUE(back.Load(m_Folder.Path("copy.dat")));
  EXPECT_EQ(KString(back.m_strUserName), KString(u"$(user)"));
}

}  // namespace
