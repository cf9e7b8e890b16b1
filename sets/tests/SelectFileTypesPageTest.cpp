// Which files of a source folder are saved: the page shows an entry's type
// lists as one of three modes with the types checked, and writes the mode
// and the checks back as the entry's inclusion and exclusion types.
#include "sets/SelectFileTypesPage.h"

#include <gtest/gtest.h>

#include "engine/core/FileTypesDatabase.h"
#include "sets/tests/PageHost.h"
#include "sets/tests/WizardTestHome.h"

namespace {

using SelectFileTypesPageTest = WizardTestHome;

// Keeps the titles in the order given, so a row of the table below can write an entry's list
// inline.
KStringArray Types(std::initializer_list<KString> titles) {
  KStringArray array;
  for (const KString& title : titles) array.Add(title);
  return array;
}

// Copied into a vector so that EXPECT_EQ compares element by element; order and duplicates count.
std::vector<KString> Items(const KStringArray& array) {
  std::vector<KString> items;
  for (int i = 0; i < array.GetSize(); ++i) items.push_back(array[i]);
  return items;
}

TEST_F(SelectFileTypesPageTest, ModesAndChecksBecomeTheEntrysTypeLists) {
  CFileTypesDatabase database;
  const CFileTypeInfo* allType = database.FindByExtensions(CFileTypesDatabase::AllFilesType);
  ASSERT_NE(allType, nullptr);
  // The entry's lists hold titles, so the expected values are taken from the database and not
  // spelled out here.
  const KString all = allType->GetTitle();
  // Two types of the shipped list that are not the all-files type.
  std::vector<KString> titles;
  for (int i = 0; i < database.GetSize() && titles.size() < 2; ++i)
    if (database.GetType(i)->GetTitle() != all) titles.push_back(database.GetType(i)->GetTitle());
  // Stops here if the list is too short, before titles[0] and titles[1] are bound below.
  ASSERT_EQ(titles.size(), 2u);
  const KString& first = titles[0];
  const KString& second = titles[1];

  struct Row {
    const char* what;
    KStringArray include, exclude;  // the entry as it comes
    int shownMode;
    int chosenMode;  // -1 keeps the shown one
    std::vector<KString> check;
    std::vector<KString> wantInclude, wantExclude;
  };
  // With "all but the checked type" the entry includes {all}; choosing MODE_EXCEPT and checking
  // `second` leaves {all} included and puts {second} in the exclusions. Rows with -1 and no checks
  // pass only if the page itself checked the entry's types on loading.
  const Row rows[] = {
      {"all stays all", Types({all}), {}, CSelectFileTypesPage::MODE_ALL, -1, {}, {all}, {}},
      {"only the checked type", Types({all}), {}, CSelectFileTypesPage::MODE_ALL, CSelectFileTypesPage::MODE_ONLY,
       {first}, {first}, {}},
      {"all but the checked type", Types({all}), {}, CSelectFileTypesPage::MODE_ALL,
       CSelectFileTypesPage::MODE_EXCEPT, {second}, {all}, {second}},
      {"an inclusion list shows as only", Types({first}), {}, CSelectFileTypesPage::MODE_ONLY, -1, {}, {first}, {}},
      {"an exclusion list shows as except", Types({all}), Types({second}), CSelectFileTypesPage::MODE_EXCEPT, -1,
       {}, {all}, {second}},
      {"back to all drops the checks", Types({first}), {}, CSelectFileTypesPage::MODE_ONLY,
       CSelectFileTypesPage::MODE_ALL, {}, {all}, {}},
  };
  // Indexed by mode: both shownMode and chosenMode pick their button here, so the order must match
  // the MODE_ values 0 to 2.
  const int radios[3] = {IDC_FTYPES_ALL, IDC_FTYPES_ONLY, IDC_FTYPES_EXCEPT};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Declared before the page, which keeps working on it through the pointer, so it is destroyed
    // after it.
    CBackupListItemInfo entry;
    entry.m_IncludeTypes = row.include;
    entry.m_ExcludeTypes = row.exclude;
    CSelectFileTypesPage page(&entry);
    PageHost host(&page);
    ASSERT_TRUE(host.Open());
    // Exactly one button may be on, the one for shownMode.
    for (int mode = 0; mode < 3; ++mode) {
      EXPECT_EQ(page.IsDlgButtonChecked(radios[mode]) != 0, mode == row.shownMode);
    }
    if (row.chosenMode >= 0) {
      ASSERT_TRUE(ui::test::Click(page.m_hWnd, radios[row.chosenMode]));
    }
    for (const KString& title : row.check) {
      // -1 searches from the top of the list; a missing title ends the whole test before SetCheck
      // gets a negative index.
      const int index = page.GetList().FindStringExact(-1, CString(title));
      ASSERT_GE(index, 0);
      page.GetList().SetCheck(index, 1);
    }
    // The lists are compared only after OK.
    EXPECT_TRUE(host.PressOk());
    EXPECT_EQ(Items(entry.m_IncludeTypes), row.wantInclude);
    EXPECT_EQ(Items(entry.m_ExcludeTypes), row.wantExclude);
  }
}

}  // namespace
