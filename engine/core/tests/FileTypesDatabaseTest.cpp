/*
 * Exercises the file types database against real files in a temporary folder. The constructor
 * loads the given path, or falls back to built-in defaults if no file is there; SaveType then
 * stores or removes one type, and the tests compare the file's bytes or open a second database on
 * it. A file that exists but cannot be read must lead to an error and an empty database, since
 * defaults saved over it would destroy the user's types.
 */
#include "engine/core/FileTypesDatabase.h"
#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/FileTypesUtil.h"
#include "testing/TempFolder.h"

namespace {

TEST(FileTypesDatabaseTest, ANewDatabaseHoldsTheDefaultsAndWritesThem) {
  ov::test::TempFolder folder;
  const KString path = folder.Path("filetypes.dat");
  CFileTypesDatabase db(path);
  ASSERT_GT(db.GetSize(), 3);
  CFileTypeInfo* all = db.FindByExtensions(CFileTypesDatabase::AllFilesType);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(db.FindByTitle(u"documents"), db.FindByTitle(u"Documents"));
  for (int i = 0; i < db.GetSize(); ++i) {
    SCOPED_TRACE(i);
    KStringArray masks;
    EXPECT_TRUE(CFileTypeInfo::IsGoodTitle(db.GetType(i)->GetTitle()));
    EXPECT_TRUE(CFileTypesUtil::GetExtsList(masks, db.GetType(i)->GetExtensions()));
  }
  EXPECT_EQ(db.GetType(db.GetSize()), nullptr);
  // The defaults live in memory only until Save is called.
  EXPECT_FALSE(folder.Exists("filetypes.dat"));
  ASSERT_TRUE(db.Save());
  CFileTypesDatabase back(path);
  ASSERT_EQ(back.GetSize(), db.GetSize());
  for (int i = 0; i < db.GetSize(); ++i) EXPECT_TRUE(back.GetType(i)->GetTitle() == db.GetType(i)->GetTitle());
}

TEST(FileTypesDatabaseTest, StoreReplaceAndRemoveKeepWhatOthersWrote) {
  ov::test::TempFolder folder;
  folder.Write("types.dat",
               "# mine\r\nAll files&*.*\r\nLetters&*.doc;&newer field\r\n&damaged line\r\nPlans&*.dwg;\r\n");
  const KString path = folder.Path("types.dat");
  {
    CFileTypesDatabase db(path);
    ASSERT_EQ(db.GetSize(), 3);
    // The title is found without regard to case. Only the masks are replaced: the line keeps its
    // spelling "Letters" and the extra field after the masks.
    EXPECT_TRUE(db.SaveType(CFileTypeInfo(u"letters", u"*.doc;*.odt;"), CFileTypesDatabase::SAVE_STORE));
    EXPECT_TRUE(db.SaveType(CFileTypeInfo(u"Plans", u""), CFileTypesDatabase::SAVE_REMOVE));
    // Removing a title that is not there counts as success and changes nothing.
    EXPECT_TRUE(db.SaveType(CFileTypeInfo(u"Nothing", u""), CFileTypesDatabase::SAVE_REMOVE));
    // A new title goes to the end of the file, with its ampersand written as %26 because a bare
    // one separates fields.
    EXPECT_TRUE(db.SaveType(CFileTypeInfo(u"Images & scans", u"*.png;"), CFileTypesDatabase::SAVE_STORE));
  }
  EXPECT_EQ(folder.Read("types.dat"),
            "# mine\r\nAll files&*.*\r\nLetters&*.doc;*.odt;&newer field\r\n&damaged line\r\n"
            "Images %26 scans&*.png;\r\n");
  CFileTypesDatabase db(path);
  // The lookup ignores the order and case of the masks, so this finds the stored *.doc;*.odt;
  // list.
  ASSERT_NE(db.FindByExtensions(u"*.ODT;*.doc"), nullptr);
  EXPECT_TRUE(db.FindByExtensions(u"*.ODT;*.doc")->GetTitle() == KString(u"Letters"));
  EXPECT_EQ(db.FindByTitle(u"Plans"), nullptr);
}

TEST(FileTypesDatabaseTest, TypeListsOfFiltersResolveToMasks) {
  ov::test::TempFolder folder;
  folder.Write("types.dat", "All files&*.*\r\nLetters&*.doc;*.odt;\r\nPlans&*.dwg;*.DOC;\r\n");
  CFileTypesDatabase db(folder.Path("types.dat"));
  struct Row {
    const char16_t* types;
    const char16_t* masks;
  } rows[] = {
      {u"Letters;", u"*.doc;*.odt;"},
      {u"letters; Plans", u"*.doc;*.odt;*.dwg;"},
      {u"All files", u"*.*;"},
      {u"*.txt;Letters;*.TXT;.md", u"*.txt;*.doc;*.odt;*.md;"},
      {u"", u""},
  };
  // Type titles expand to their masks, and anything given as a mask stays one. Duplicates are
  // dropped without regard to case: "letters; Plans" gives *.doc, *.odt and *.dwg, as the *.DOC of
  // Plans is already there.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(row.types)));
    KStringArray masks;
    db.GetMasksOfTypes(row.types, masks);
    EXPECT_TRUE(CFileTypesUtil::MakeExtsList(masks) == KString(row.masks));
  }
}

TEST(FileTypesDatabaseTest, AnUnreadableFileIsNotReplacedByDefaults) {
  ov::test::TempFolder folder;
  folder.Write("types.dat", "Mine&*.x;\r\n");
  chmod(folder.Native("types.dat").c_str(), 0);
  std::filesystem::create_directory(folder.Native("folder.dat"));
  for (const char* name : {"types.dat", "folder.dat"}) {
    SCOPED_TRACE(name);
    // Root can read the file even with mode 0, so this case is skipped for it; the folder in place
    // of a file fails for every account.
    if (std::string(name) == "types.dat" && access(folder.Native(name).c_str(), R_OK) == 0) continue;
    CFileTypesDatabase db(folder.Path(name));
    EXPECT_EQ(db.GetSize(), 0);
    EXPECT_FALSE(db.GetError().IsEmpty());
    EXPECT_FALSE(db.SaveType(CFileTypeInfo(u"New", u"*.n;"), CFileTypesDatabase::SAVE_STORE));
  }
  // Read access must be back before the contents can be compared.
  chmod(folder.Native("types.dat").c_str(), 0600);
  EXPECT_EQ(folder.Read("types.dat"), "Mine&*.x;\r\n");
}

}  // namespace
