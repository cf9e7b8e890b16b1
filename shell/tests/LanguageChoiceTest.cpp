// The stored language choice: every form older programs and the branding
// wrote is understood, the one form written, and the file found whatever
// the case of its name.
#include "shell/LanguageChoice.h"

#include <gtest/gtest.h>

#include "engine/base/BackupSettingNames.h"
#include "gui/ProgramRegistryKey.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

namespace {

class LanguageChoiceTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    m_folder.Write("english.lng", "x");
    m_folder.Write("German.LNG", "x");
    m_folder.Write("notes.txt", "x");
    SetLanguageFolder(m_folder.Path());
  }
  void TearDown() override {
    SetLanguageFolder(nullptr);
    ov::test::TestHome::TearDown();
  }
  ov::test::TempFolder m_folder;
};

TEST_F(LanguageChoiceTest, EveryStoredFormNamesOneFile) {
  struct Case {
    const TCHAR* stored;
    const TCHAR* name;    // the one stored form
    const char* file;     // the file it resolves to, "" for none
  } cases[] = {
      {_T("/opt/ovindo/GERMAN.lng"), _T("GERMAN.lng"), "German.LNG"},  // the set-up page's full path
      {_T("German.LNG"), _T("German.LNG"), "German.LNG"},              // the options page's file name
      {_T("GERMAN"), _T("GERMAN.lng"), "German.LNG"},                  // a bare name (branding)
      {_T("ENGLISH.lng"), _T("ENGLISH.lng"), "english.lng"},
      {_T("French.lng"), _T("French.lng"), ""},
      {_T(""), _T(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ov::test::ToUtf8(c.stored));
    EXPECT_EQ(MakeLanguageFileName(c.stored), KString(c.name));
    const KString expected = *c.file ? m_folder.Path(c.file) : KString();
    EXPECT_EQ(ResolveLanguageFile(c.stored), expected);
  }
}

TEST_F(LanguageChoiceTest, TitlesAreCapitalisedAndSortedWithoutCase) {
  m_folder.Write("dutch.Lng", "x");
  const KStringArray titles = ListLanguageTitles(TRUE);
  ASSERT_EQ(titles.GetSize(), 3);
  EXPECT_EQ(titles[0], KString(_T("DUTCH")));
  EXPECT_EQ(titles[1], KString(_T("ENGLISH")));
  EXPECT_EQ(titles[2], KString(_T("GERMAN")));
}

TEST_F(LanguageChoiceTest, StoresTheFileNameOnly) {
  EXPECT_EQ(GetStoredLanguageFileName(), KString(_T("ENGLISH.lng")));
  StoreLanguageFileName(_T("/somewhere/else/GERMAN.lng"));
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  EXPECT_EQ(key.GetStringValue(CBackupSettingNames::LANGUAGE_FILE), KString(_T("GERMAN.lng")));
  EXPECT_EQ(GetStoredLanguageFileName(), KString(_T("GERMAN.lng")));
}

}  // namespace
