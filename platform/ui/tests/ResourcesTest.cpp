// The resource reader: one folder replaces what was read, more folders add
// to it, a header included by several scripts is read once, and a name or
// resource given twice is an error that keeps the first. The build's own
// check (rccheck) also holds every chosen number to its header's range.

#include "platform/ui/Resources.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testing/TempFolder.h"

namespace {

// Puts the program's and the tests' resources back after a test replaced
// them.
class ResourcesTest : public ::testing::Test {
 protected:
  // Taken before the test loads anything, since LoadResourceFolder replaces what was read and the
  // program's own folder could not be asked for afterwards.
  void SetUp() override { m_program = ui::ResourceFolder(); }
  void TearDown() override {
    // The load has to come first: it drops whatever the test read, and the test resources are then
    // added to it. In the other order the load would drop them again.
    ui::LoadResourceFolder(m_program);
    ui::AddResourceFolder(OV_TEST_RESOURCES);
  }

  static bool HasErrorWith(const std::string& part) {
    // Each UTF-16 unit is narrowed to one char, which is enough for the ASCII texts searched for
    // here. A part of the message suffices, so callers need not know what surrounds it.
    for (const std::u16string& e : ui::ResourceErrors())
      if (std::string(e.begin(), e.end()).find(part) != std::string::npos) return true;
    return false;
  }

  std::u16string m_program;
  ov::test::TempFolder m_folder;
};

TEST_F(ResourcesTest, AHeaderIncludedByTwoScriptsIsReadOnce) {
  m_folder.Write("one.h", "#define IDD_ONE 30001\n#define IDD_TWO 30002\n");
  m_folder.Write("a.rc", "#include \"one.h\"\nIDD_ONE DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
  m_folder.Write("b.rc", "#include \"one.h\"\nIDD_TWO DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
  // Reading one.h a second time for b.rc would define IDD_ONE and IDD_TWO again, which counts as
  // an error and would make this load return false.
  EXPECT_TRUE(ui::LoadResourceFolder(m_folder.Wide()));
  EXPECT_TRUE(ui::ResourceErrors().empty());
  EXPECT_NE(ui::FindDialogTemplate(MAKEINTRESOURCEW(30001)), nullptr);
  EXPECT_NE(ui::FindDialogTemplate(MAKEINTRESOURCEW(30002)), nullptr);
}

TEST_F(ResourcesTest, ANameOrResourceGivenTwiceIsAnErrorAndTheFirstStays) {
  struct Row {
    const char* what;
    // Written to b.rc, beside a.rc with its dialog 30010. The first two rows clash with what a.h
    // and a.rc give; the menu, string and picture rows hold both the first and the repeat
    // themselves.
    const char* second;  // a script added after "#define IDD_X 30010" and its dialog
    const char* error;
  } rows[] = {
      {"a name defined again", "#define IDD_X 30011\n", "IDD_X is defined again"},
      {"a dialog given again", "30010 DIALOGEX 0, 0, 99, 99\nBEGIN\nEND\n", "DIALOG 30010 is given again"},
      {"a menu given again", "30012 MENU\nBEGIN\nMENUITEM \"A\", 1\nEND\n30012 MENU\nBEGIN\nEND\n",
       "MENU 30012 is given again"},
      {"a string given again", "STRINGTABLE\nBEGIN\n30013 \"first\"\n30013 \"second\"\nEND\n",
       "STRING 30013 is given again"},
      {"a picture given again", "PIC BITMAP \"a.bmp\"\nPIC BITMAP \"b.bmp\"\n", "BITMAP PIC is given again"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ov::test::TempFolder folder;
    folder.Write("a.h", "#define IDD_X 30010\n");
    folder.Write("a.rc", "#include \"a.h\"\nIDD_X DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
    folder.Write("b.rc", row.second);
    EXPECT_FALSE(ui::LoadResourceFolder(folder.Wide()));
    EXPECT_TRUE(HasErrorWith(row.error));
    // Starts at a value no row defines, so only a real lookup can yield 30010. In the first row
    // 30011 would mean that the later define had won.
    int value = 0;
    EXPECT_TRUE(ui::ResourceSymbol(u"IDD_X", &value));
    EXPECT_EQ(value, 30010);
    const ui::DialogTemplate* dialog = ui::FindDialogTemplate(MAKEINTRESOURCEW(30010));
    ASSERT_NE(dialog, nullptr);
    // The dialog given again is 99 wide, so a width of 10 shows that the one from a.rc was kept.
    EXPECT_EQ(dialog->cx, 10);
  }
}

TEST_F(ResourcesTest, AddedFoldersJoinWhatWasReadAndAreReadOnce) {
  m_folder.Write("base/a.rc", "30020 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
  m_folder.Write("more/b.rc", "30021 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
  m_folder.Write("clash/c.rc", "30020 DIALOGEX 0, 0, 10, 10\nBEGIN\nEND\n");
  ASSERT_TRUE(ui::LoadResourceFolder(m_folder.Wide("base")));
  EXPECT_TRUE(ui::AddResourceFolder(m_folder.Wide("more")));
  // A second reading would give dialog 30021 twice and return false.
  EXPECT_TRUE(ui::AddResourceFolder(m_folder.Wide("more"))) << "a folder read already is not read again";
  EXPECT_NE(ui::FindDialogTemplate(MAKEINTRESOURCEW(30020)), nullptr);
  EXPECT_NE(ui::FindDialogTemplate(MAKEINTRESOURCEW(30021)), nullptr);
  // Dialog 30020 already came from base, so a repeat is caught across folders as well as within
  // one.
  EXPECT_FALSE(ui::AddResourceFolder(m_folder.Wide("clash")));
  EXPECT_TRUE(HasErrorWith("DIALOG 30020 is given again"));
}

// The build runs rccheck over the program's scripts; these are the cases it
// must refuse.
TEST_F(ResourcesTest, TheBuildCheckRefusesRepeatsAndNumbersOutsideTheirRange) {
  // A row passes only if rccheck accepts both headers together. For example, 40050 in second.h is
  // refused because that header claims 40100 to 40199, while 1705 is accepted there although it
  // lies outside that range.
  struct Row {
    const char* what;
    const char* first;   // first.h
    const char* second;  // second.h
    bool passes;
  } rows[] = {
      {"numbers inside their ranges", "#define A_IDS_FIRST 40000\n#define A_IDS_LAST 40099\n#define IDD_A 40001\n",
       "#define B_IDS_FIRST 40100\n#define B_IDS_LAST 40199\n#define IDD_B 40100\n#define IDC_B 1705\n", true},
      {"a number in another header's range",
       "#define A_IDS_FIRST 40000\n#define A_IDS_LAST 40099\n",
       "#define B_IDS_FIRST 40100\n#define B_IDS_LAST 40199\n#define IDD_B 40050\n", false},
      {"a chosen number in a header without a range", "#define A_IDS_FIRST 40000\n#define A_IDS_LAST 40099\n",
       "#define IDC_LOOSE 41000\n", false},
      {"overlapping ranges", "#define A_IDS_FIRST 40000\n#define A_IDS_LAST 40099\n",
       "#define B_IDS_FIRST 40050\n#define B_IDS_LAST 40199\n", false},
      {"one name in two headers", "#define IDC_SAME 1700\n", "#define IDC_SAME 1700\n", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ov::test::TempFolder folder;
    folder.Write("first.h", row.first);
    folder.Write("second.h", row.second);
    // The refusals are expected, so their messages are kept out of the test's output.
    std::string command = std::string(OV_RCCHECK) + " " + folder.Native() + " 2>/dev/null";
    int status = std::system(command.c_str());
    // WEXITSTATUS means something only for a process that ended by itself. A check that could not
    // be started also gives a nonzero status, which the first row, expecting zero, would show.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) == 0, row.passes);
  }
}

}  // namespace
