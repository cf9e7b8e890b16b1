#include "engine/core/DirInfoDatabase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveState.h"
#include "testing/TestHome.h"
#include "testing/TempFolder.h"

namespace {

// Each test works on a sets database of its own.
class DirInfoDatabaseTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    CReserveState::SetFileNames(m_Folder.Path("sets.dat"), m_Folder.Path("config.dat"));
  }
  // The sets file named here goes with this test: a later test of the
  // same program uses its own home's.
  void TearDown() override {
    CReserveState::ResetFileNames();
    ov::test::TestHome::TearDown();
  }
  std::unique_ptr<CDirInfo> NewSet(const TCHAR* description) {
    auto set = std::make_unique<CDirInfo>();
    set->m_strDescription = description;
    set->m_IncludeList.Add(TRUE, u"/home/user/Documents/", u"*.doc;*.txt;", u"");
    set->m_strPassword = u"secret";
    return set;
  }
  int Count() {
    CDirInfoDatabase db(0);
    return db.GetSize();
  }
  ov::test::TempFolder m_Folder;
};

TEST_F(DirInfoDatabaseTest, SavedSetsComeBackWithTheirFields) {
  auto set = NewSet(u"Documents");
  set->m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set->m_FTPLogon.m_strServer = u"ftp.example.org(ctrl)";
  set->m_nVersionsToKeep = 5;
  set->m_ExternalCommands[CReserveSet::COMMANDS_BEFORE_BACKUP].Add(u"echo a&b %1\nnext");
  set->m_Trigger.m_bOn = TRUE;
  set->m_Trigger.m_nHour = 99;
  ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
  EXPECT_FALSE(set->m_strId.IsEmpty());
  EXPECT_EQ(KString(set->m_strName), KString(u"Documents"));

  CDirInfoDatabase db(1);
  ASSERT_TRUE(db.IsCorrectDatabase());
  CDirInfo* loaded = db.GetNext();
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IsThisBackupSet(set.get()));
  EXPECT_EQ(KString(loaded->m_FTPLogon.m_strServer), KString(u"ftp.example.org(ctrl)"));
  EXPECT_EQ(loaded->m_nVersionsToKeep, 5);
  EXPECT_EQ(KString(loaded->m_ExternalCommands[0][0]), KString(u"echo a&b %1\nnext"));
  EXPECT_EQ(loaded->m_Trigger.m_nHour, 99);
  EXPECT_EQ(loaded->m_IncludeList.GetSize(), 1);
  EXPECT_EQ(KString(loaded->m_strPassword), KString(u"secret"));
  EXPECT_EQ(db.GetNext(), nullptr);
  // Delete frees the object only: the set stays in the database.
  CDirInfoDatabase::Delete(loaded);
  EXPECT_EQ(loaded, nullptr);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DirInfoDatabaseTest, SaveResults) {
  auto first = NewSet(u"Photos");
  ASSERT_EQ(first->Save(), CDirInfo::SAVE_OK);
  // Saving again replaces the record instead of adding one.
  first->m_nDaysToKeep = 30;
  ASSERT_EQ(first->Save(), CDirInfo::SAVE_OK);
  EXPECT_EQ(Count(), 1);

  auto clash = NewSet(u"PHOTOS");
  EXPECT_EQ(clash->Save(), CDirInfo::SAVE_DESCRIPTION_USED);
  auto bad = NewSet(u"  ");
  EXPECT_EQ(bad->Save(), CDirInfo::SAVE_FAILED);
  auto slash = NewSet(u"a/b");
  EXPECT_EQ(slash->Save(), CDirInfo::SAVE_FAILED);
  EXPECT_EQ(Count(), 1);

  EXPECT_TRUE(first->DeleteFromDiskDatabase());
  EXPECT_EQ(Count(), 0);
}

TEST_F(DirInfoDatabaseTest, FileIsPrivateBecauseItHoldsPasswords) {
  ASSERT_EQ(NewSet(u"Mail")->Save(), CDirInfo::SAVE_OK);
  struct stat st {};
  ASSERT_EQ(stat(m_Folder.Native("sets.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DirInfoDatabaseTest, OlderAndNewerFilesLoseNothing) {
  // A file with fields this build does not know, a set without an identity
  // (as written by hand or an older build), and a damaged line.
  m_Folder.Write("sets.dat",
                 "OvindoSets=1\r\nFutureHeader=x\r\n[set]\r\nName=Old\r\nDescription=Old set\r\n"
                 "FutureField=keep%0Ame\r\nbroken line\r\n");
  {
    CDirInfoDatabase db(0);
    ASSERT_TRUE(db.IsCorrectDatabase());
    std::unique_ptr<CDirInfo> set(db.GetNext());
    ASSERT_TRUE(set);
    EXPECT_EQ(KString(set->GetDisplayDescription()), KString(u"Old set"));
    EXPECT_EQ(set->m_nExistingSet, 1u);  // defaults for fields the file lacks
    set->m_nDaysToKeep = 7;
    ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
  }
  const std::string text = m_Folder.Read("sets.dat");
  EXPECT_NE(text.find("FutureHeader=x"), std::string::npos);
  EXPECT_NE(text.find("FutureField=keep%0Ame"), std::string::npos);
  EXPECT_NE(text.find("broken line"), std::string::npos);
  EXPECT_NE(text.find("DaysToKeep=7"), std::string::npos);
  EXPECT_EQ(Count(), 1);
}

TEST_F(DirInfoDatabaseTest, ForeignFileIsNotADatabaseAndIsNeverOverwritten) {
  const struct {
    const char* name;
    const char* content;
  } rows[] = {{"blank line", "\n"}, {"text", "hello\nworld\n"}, {"bad version", "OvindoSets=0\n[set]\n"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m_Folder.Write("sets.dat", row.content);
    CDirInfoDatabase db(0);
    EXPECT_FALSE(db.IsCorrectDatabase());
    EXPECT_FALSE(db.GetError().IsEmpty());
    EXPECT_EQ(NewSet(u"Any")->Save(), CDirInfo::SAVE_FAILED);
    EXPECT_EQ(m_Folder.Read("sets.dat"), row.content);
  }
  CDirInfoDatabase missing(m_Folder.Path("none.dat"), 1);
  EXPECT_FALSE(missing.IsCorrectDatabase());
}

// A new set template is an empty file: a database with no sets, which the
// first set saved into it gives its header.
TEST_F(DirInfoDatabaseTest, AnEmptyFileHoldsNoSetsAndTakesTheFirstOne) {
  m_Folder.Write("sets.dat", "");
  {
    CDirInfoDatabase empty(0);
    EXPECT_TRUE(empty.IsCorrectDatabase()) << ov::test::ToUtf8(empty.GetError());
    EXPECT_EQ(0, empty.GetSize());
  }
  std::unique_ptr<CDirInfo> set = NewSet(u"Template set");
  ASSERT_EQ(CDirInfo::SAVE_OK, set->Save());
  const std::string written = m_Folder.Read("sets.dat");
  EXPECT_NE(std::string::npos, written.find("OvindoSets=")) << written;
  CDirInfoDatabase saved(0);
  ASSERT_TRUE(saved.IsCorrectDatabase());
  ASSERT_EQ(1, saved.GetSize());
  std::unique_ptr<CDirInfo> back(saved.GetNext());
  EXPECT_EQ(KString(u"Template set"), back->m_strDescription);
  ASSERT_EQ(CDirInfo::SAVE_OK, NewSet(u"Second")->Save());
  EXPECT_EQ(2, Count());
}

TEST_F(DirInfoDatabaseTest, ReplaceDatabaseFileAndTemplates) {
  auto set = NewSet(u"Work");
  ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
  ASSERT_TRUE(set->SaveToFile(m_Folder.Path("work.ovt"), KStringArray()));

  CDirInfo imported;
  ASSERT_TRUE(imported.Import(m_Folder.Path("work.ovt")));
  EXPECT_TRUE(imported.m_strId.IsEmpty());  // a template makes a new set
  EXPECT_EQ(KString(imported.m_strDescription), KString(u"Work"));
  CDirInfo none;
  EXPECT_FALSE(none.Import(m_Folder.Path("missing.ovt")));
  EXPECT_TRUE(none.m_strDescription.IsEmpty());

  // A new database written through Save(set) on another file.
  CDirInfoDatabase other(m_Folder.Path("other.dat"), 1);
  imported.m_strDescription = u"Copied";
  EXPECT_EQ(other.Save(imported), CDirInfo::SAVE_OK);
  CDirInfoDatabase current(0);
  ASSERT_TRUE(current.ReplaceDatabaseFile(m_Folder.Path("other.dat")));
  std::unique_ptr<CDirInfo> only(current.GetNext());
  ASSERT_TRUE(only);
  EXPECT_EQ(KString(only->m_strDescription), KString(u"Copied"));
  EXPECT_FALSE(current.ReplaceDatabaseFile(m_Folder.Path("missing.dat")));
}

// A set template makes a new set: without the identity or the name of the
// set it was written from (the name is the folder of the set's backups).
// A file that makes no set says why, naming the file, and leaves the set
// empty.
TEST_F(DirInfoDatabaseTest, ATemplateMakesANewSetOrSaysWhyNot) {
  m_Folder.Write("good.ovt", "# a template\nOvindoSets=1\n[set]\nId=7\nName=Work\nDescription=Work\nDaysToKeep=9\n");
  CDirInfo imported;
  KString why = u"left over";
  ASSERT_TRUE(imported.Import(m_Folder.Path("good.ovt"), &why));
  EXPECT_TRUE(why.IsEmpty());
  EXPECT_TRUE(imported.m_strId.IsEmpty());
  EXPECT_TRUE(imported.m_strName.IsEmpty());
  EXPECT_EQ(KString(imported.m_strDescription), KString(u"Work"));
  EXPECT_EQ(imported.m_nDaysToKeep, 9);

  const struct {
    const char* file;
    const char* text;  // null: no such file
    const char16_t* reason;
  } rows[] = {
      {"missing.ovt", nullptr, u"cannot be read"},
      {"text.ovt", "Dear Anna,\nthe photos.\n", u"is not a sets database (line 1)"},
      {"header.ovt", "OvindoSets=1\n", u"holds no backup set"},
      {"comments.ovt", "# nothing\n\n", u"is not a sets database"},
      {"broken.ovt", "OvindoSets=1\n[set]\nName=T%0Ax\nDescription=T\n", u"line break"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    if (row.text) m_Folder.Write(row.file, row.text);
    CDirInfo set;
    set.m_strDescription = u"before";
    KString reason;
    EXPECT_FALSE(set.Import(m_Folder.Path(row.file), &reason));
    EXPECT_TRUE(set.m_strDescription.IsEmpty());
    EXPECT_NE(reason.Find(m_Folder.Path(row.file)), -1) << ov::test::ToUtf8(reason);
    EXPECT_NE(reason.Find(row.reason), -1) << ov::test::ToUtf8(reason);
  }
}

TEST_F(DirInfoDatabaseTest, NamesStayUniqueAndSafeForFiles) {
  auto a = NewSet(u"..hidden");
  ASSERT_EQ(a->Save(), CDirInfo::SAVE_OK);
  EXPECT_NE(a->m_strName[0], '.');
  auto b = NewSet(u"Second");
  b->m_strName = a->m_strName;
  ASSERT_EQ(b->Save(), CDirInfo::SAVE_OK);
  EXPECT_NE(KString(b->m_strName), KString(a->m_strName));
  EXPECT_EQ(KString(a->GetLogFileName()).Find(u"/.."), -1);
}

// A name with a line break would break a schedule or command line: the
// reader leaves such a set out with a message and loads the others; a
// rewrite of the file keeps the record as it stands; no save writes one.
TEST_F(DirInfoDatabaseTest, ASetWhoseNameHoldsALineBreakIsLeftOutWithAMessage) {
  m_Folder.Write("sets.dat",
                 "OvindoSets=1\n"
                 "[set]\nId=1\nName=Good\nDescription=Good\n"
                 "[set]\nId=2\nName=Bad%0Aname\nDescription=Bad name\n"
                 "[set]\nId=3\nName=Bad2\nDescription=Bad%0Ddescription\n"
                 "[set]\nId=4\nName=Bad3\nDescription=Bad group\nGroup=G%0A* * * * * x\n"
                 "[set]\nId=5\nName=Also good\nDescription=Also good\nGroup=Daily\n");
  {
    CDirInfoDatabase db(0);
    ASSERT_TRUE(db.IsCorrectDatabase());
    ASSERT_EQ(db.GetSize(), 2);
    std::unique_ptr<CDirInfo> first(db.GetNext()), second(db.GetNext());
    EXPECT_EQ(KString(first->m_strName), KString(u"Good"));
    EXPECT_EQ(KString(second->m_strName), KString(u"Also good"));
    ASSERT_EQ(db.GetSkipped().GetSize(), 3);
    EXPECT_EQ(KString(db.GetSkipped()[0]),
              KString(u"The backup set \"Bad name\" is refused: its name, description or group holds a line break or a "
                      u"NUL character."));
    EXPECT_NE(db.GetSkipped()[1].Find(u"\"Bad\\rdescription\""), -1) << ov::test::ToUtf8(db.GetSkipped()[1]);

    // Saving another set rewrites the file; the records left out stay.
    first->m_nDaysToKeep = 3;
    ASSERT_EQ(first->Save(), CDirInfo::SAVE_OK);
  }
  const std::string text = m_Folder.Read("sets.dat");
  EXPECT_NE(text.find("Name=Bad%0Aname"), std::string::npos) << text;
  EXPECT_NE(text.find("Group=G%0A* * * * * x"), std::string::npos) << text;
  // A template holding only such a set makes no set.
  m_Folder.Write("bad.ovt", "OvindoSets=1\n[set]\nName=T%0Ax\nDescription=T\n");
  CDirInfo imported;
  EXPECT_FALSE(imported.Import(m_Folder.Path("bad.ovt")));

  const struct {
    const char* what;
    const char16_t* name;
    const char16_t* group;
  } rows[] = {{"name LF", u"a\nb", u""}, {"name CR", u"a\rb", u""}, {"group LF", u"", u"Daily\n* * * * * x"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto set = NewSet(u"Refused");
    set->m_strName = row.name;
    set->m_strGroupName = row.group;
    EXPECT_FALSE(set->AreNamesCorrect());
    EXPECT_EQ(set->Save(), CDirInfo::SAVE_FAILED);
  }
  KString nul(u"a");
  nul += TCHAR(0);
  EXPECT_FALSE(CReserveSet::IsCorrectName(nul));
  EXPECT_TRUE(CReserveSet::IsCorrectName(u"Tabs\tand spaces are fine"));
  CBackupSetGroupArray groups(m_Folder.Path("groups.dat"));
  EXPECT_FALSE(groups.AddGroup(u"Night\nly"));
  EXPECT_FALSE(groups.IsGroupExist(u"Night\nly"));
  EXPECT_TRUE(groups.AddGroup(u"Nightly"));
}

// A set's name gives the folder of its backups, catalogs and log, and
// names that differ by '/' and '_' (or a leading '.') give the same one.
// A file that holds such a pair loads the first and refuses the other with
// a message naming both, keeping its record; a new set never takes a
// folder another set has; a database holding a pair replaces nothing.
TEST_F(DirInfoDatabaseTest, NoTwoSetsShareAFolder) {
  m_Folder.Write("sets.dat",
                 "OvindoSets=1\n"
                 "[set]\nId=1\nName=cat/x\nDescription=Cats\n"
                 "[set]\nId=2\nName=cat_x\nDescription=More cats\n"
                 "[set]\nId=3\nName=.dot\nDescription=Dot\n"
                 "[set]\nId=4\nName=_dot\nDescription=Underscore\n");
  {
    CDirInfoDatabase db(0);
    ASSERT_TRUE(db.IsCorrectDatabase());
    ASSERT_EQ(db.GetSize(), 2);
    std::unique_ptr<CDirInfo> cats(db.GetNext()), dot(db.GetNext());
    EXPECT_EQ(KString(cats->m_strDescription), KString(u"Cats"));
    EXPECT_EQ(KString(dot->m_strDescription), KString(u"Dot"));
    ASSERT_EQ(db.GetSharedFolders().GetSize(), 2);
    EXPECT_EQ(KString(db.GetSharedFolders()[0]),
              KString(u"The backup set \"More cats\" is refused: its backups, catalogs and log would go to the "
                      u"folder \"cat_x\" of the backup set \"Cats\"."));
    EXPECT_EQ(db.GetSkipped().GetSize(), 2);

    // The set that loaded keeps its name, and so its folder, when saved.
    cats->m_nDaysToKeep = 4;
    ASSERT_EQ(cats->Save(), CDirInfo::SAVE_OK);
    EXPECT_EQ(KString(cats->GetStorageSetName()), KString(u"cat_x"));
  }
  const std::string text = m_Folder.Read("sets.dat");
  EXPECT_NE(text.find("Description=More cats"), std::string::npos) << text;

  // New sets, named from their descriptions or given a name, get folders
  // of their own.
  const struct {
    const char16_t* description;
    const char16_t* name;  // null: made from the description
  } rows[] = {{u"cat_x", nullptr}, {u"_dot", nullptr}, {u"Named", u"cat/x"}, {u"Dotted", u".dot"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(ov::test::ToUtf8(row.description));
    auto set = NewSet(row.description);
    if (row.name) set->m_strName = row.name;
    ASSERT_EQ(set->Save(), CDirInfo::SAVE_OK);
    EXPECT_NE(KString(set->GetStorageSetName()), KString(u"cat_x"));
    EXPECT_NE(KString(set->GetStorageSetName()), KString(u"_dot"));
  }
  EXPECT_EQ(Count(), 6);

  // A template or a database holding such a pair replaces nothing.
  m_Folder.Write("pair.dat",
                 "OvindoSets=1\n[set]\nId=7\nName=a/b\nDescription=A\n[set]\nId=8\nName=a_b\nDescription=B\n");
  CDirInfoDatabase current(0);
  EXPECT_FALSE(current.ReplaceDatabaseFile(m_Folder.Path("pair.dat")));
  EXPECT_EQ(Count(), 6);
}

TEST_F(DirInfoDatabaseTest, FieldArrayRoundTrip) {
  auto set = NewSet(u"Fields");
  set->m_strGroupName = u"Group = one";
  KStringArray fields;
  set->ToFields(fields);
  CDirInfo copy(fields);
  EXPECT_EQ(KString(copy.m_strGroupName), KString(u"Group = one"));
  EXPECT_EQ(KString(copy.m_strPassword), KString(u"secret"));
  CDirInfo empty{KStringArray()};
  EXPECT_TRUE(empty.m_strDescription.IsEmpty());
}

TEST_F(DirInfoDatabaseTest, TheEngineTellsWhichSetsUseAKey) {
  const struct {
    const char16_t* description;
    const char16_t* key;
  } sets[] = {{u"Mail", u"Office"}, {u"Photos", u""}, {u"Books", u"office"}, {u"Accounts", u"Office"}};
  for (const auto& row : sets) {
    CDirInfo set;
    set.m_strDescription = row.description;
    set.m_strKeyName = row.key;
    ASSERT_EQ(set.Save(), CDirInfo::SAVE_OK);
  }
  KStringArray users;
  EXPECT_EQ(CDirInfoDatabase::GetSetsUsingKey(u"Office", users), 2);
  ASSERT_EQ(users.GetSize(), 2);
  EXPECT_EQ(ov::test::ToUtf8(users[0]), "Mail");
  EXPECT_EQ(ov::test::ToUtf8(users[1]), "Accounts");
  EXPECT_EQ(CDirInfoDatabase::GetSetsUsingKey(u"Unused", users), 0);
  EXPECT_EQ(CDirInfoDatabase::GetSetsUsingKey(u"", users), 0);
}

}  // namespace
