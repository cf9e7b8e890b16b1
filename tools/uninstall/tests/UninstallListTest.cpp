// The uninstaller's list: lines read whole, empty ones skipped, "RUN " in
// any case, and trusted only when owned by us (or root) and writable by no
// one else.

#include "tools/uninstall/UninstallList.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace {

TEST(UninstallListTest, LinesAreReadWholeAndEmptyOnesSkipped) {
  ov::test::TempFolder folder;
  // 12 + 400 + 5 = 417 characters, well past the 260 of MAX_PATH, so a reader with a buffer of
  // that size would cut or split the line.
  const std::string longPath = "/opt/ovindo/" + std::string(400, 'd') + "/file";
  struct Row {
    const char* name;
    std::string text;
    std::string listName;
    std::vector<std::string> entries;
  } rows[] = {
      {"line feeds", "Ovindo\n/a\n/b\n", "Ovindo", {"/a", "/b"}},
      {"carriage returns", "Ovindo\r\n/a\r\n\r\n/b", "Ovindo", {"/a", "/b"}},
      {"empty lines anywhere", "\n\nOvindo\n\n\nRUN x\n\n", "Ovindo", {"RUN x"}},
      {"a long line stays one entry", "Ovindo\n" + longPath + "\n", "Ovindo", {longPath}},
      {"blanks belong to the entry", "My Program\n /a b \n", "My Program", {" /a b "}},
      {"only the name", "Ovindo\n", "Ovindo", {}},
      {"nothing", "", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = folder.Write("uninst.dat", row.text);
    // The mode is set outright because a umask such as 002 could leave the file group-writable,
    // and Read would then refuse it before parsing.
    chmod(path.c_str(), 0644);
    CUninstallList list;
    ASSERT_EQ(list.Read(path), CUninstallList::kRead);
    EXPECT_EQ(list.GetName(), row.listName);
    EXPECT_EQ(list.GetEntries(), row.entries);
  }
}

// The last three rows are near misses: "RUNNER /x" has 'N' where the blank must be, "RUN" is
// shorter than four characters, and "/opt/RUN /x" has 't' at index 3.
TEST(UninstallListTest, RunEntriesInAnyCaseKeepTheCommandsCase) {
  struct Row {
    const char* entry;
    bool run;
    const char* command;
  } rows[] = {
      {"RUN \"/opt/Ovindo/bin/OVShell\" /DEINSTALL", true, "\"/opt/Ovindo/bin/OVShell\" /DEINSTALL"},
      {"run /bin/Cleanup", true, "/bin/Cleanup"},
      {"Run x", true, "x"},
      {"RUNNER /x", false, ""},
      {"RUN", false, ""},
      {"/opt/RUN /x", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    std::string command;
    EXPECT_EQ(CUninstallList::IsRunEntry(row.entry, &command), row.run);
    // IsRunEntry leaves the command untouched when it returns false, so only matching rows have
    // one to compare.
    if (row.run) {
      EXPECT_EQ(command, row.command);
    }
  }
}

// Modes 0664 and 0646 each add a single write bit to 0644, the group's and then the others', so
// each half of the mask is tested alone.
TEST(UninstallListTest, OnlyAListNoOneElseMayWriteIsTrusted) {
  ov::test::TempFolder folder;
  const std::string path = folder.Write("uninst.dat", "Ovindo\n/a\n");
  struct Row {
    mode_t mode;
    CUninstallList::Result result;
  } rows[] = {{0644, CUninstallList::kRead},
              {0600, CUninstallList::kRead},
              {0664, CUninstallList::kNotTrusted},
              {0646, CUninstallList::kNotTrusted}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    chmod(path.c_str(), row.mode);
    CUninstallList list;
    EXPECT_EQ(list.Read(path), row.result);
    if (row.result == CUninstallList::kNotTrusted) {
      EXPECT_EQ(list.GetProblem(), "others may write to it");
      // The mode is judged before the first line is read, so "/a" must not have been stored.
      EXPECT_TRUE(list.GetEntries().empty());
    }
  }
  // The last row left 0646; with 0644 back, the owner is the only ground for refusal below.
  chmod(path.c_str(), 0644);
  if (geteuid() == 0) {
    // Another account's list (root may hand the file to one).
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    CUninstallList list;
    EXPECT_EQ(list.Read(path), CUninstallList::kNotTrusted);
    EXPECT_EQ(list.GetProblem(), "it belongs to another account");
  }
  folder.MakeFolder("a folder");
  // One object serves all three reads, since Read starts by clearing it. The empty path matters
  // because RunUninstall passes one when the command line is empty, and relies on kCannotOpen to
  // stop there.
  CUninstallList list;
  EXPECT_EQ(list.Read(folder.Native("a folder")), CUninstallList::kNotTrusted);
  EXPECT_EQ(list.Read(folder.Native("missing")), CUninstallList::kCannotOpen);
  EXPECT_EQ(list.Read(""), CUninstallList::kCannotOpen);
}

}  // namespace
