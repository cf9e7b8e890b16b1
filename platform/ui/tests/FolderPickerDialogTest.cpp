// The folder picker answered by the test hook.

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ui/FolderPicker.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

namespace {

// Checks CFolderPickerDialog through a hook that receives the title and the starting folder and
// returns the chosen path, an empty string standing for cancel. The tests fill in the dialog, run
// DoModal, and compare what the hook was given with what they expect. There is no fixture, so both
// end by removing the hook, which is shared with other tests.
TEST(FolderPickerDialogTest, ReturnsTheChosenFolderOrCancels) {
  // The starting folder has to exist, because the picker replaces a missing one with the user's
  // home and the check on seenInitial would then fail.
  const std::filesystem::path start = std::filesystem::temp_directory_path();
  const std::u16string startText = Utf8ToUtf16(start.string());
  std::u16string seenTitle, seenInitial;
  ui::SetFolderPickerHook([&](const std::u16string& title, const std::u16string& initial) {
    seenTitle = title, seenInitial = initial;
    return std::u16string(u"/srv/backup");
  });
  CFolderPickerDialog dlg(startText.c_str());
  dlg.m_strTitle = u"Choose the storage folder";
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetPathName(), CString(u"/srv/backup"));
  EXPECT_EQ(seenTitle, u"Choose the storage folder");
  EXPECT_EQ(seenInitial, startText);

  ui::SetFolderPickerHook([](const std::u16string&, const std::u16string&) { return std::u16string(); });
  CFolderPickerDialog cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_TRUE(cancelled.GetPathName().IsEmpty());
  ui::SetFolderPickerHook(nullptr);
}

// Without a folder that exists the picker starts at the user's home (not
// in the folder the program was started from), and a field's label given
// as the title loses its colon.
TEST(FolderPickerDialogTest, StartsAtHomeAndTitlesWithoutColon) {
  const std::u16string home = Utf8ToUtf16(UserHomeFolder());
  const std::u16string temp = Utf8ToUtf16(std::filesystem::temp_directory_path().string());
  struct Row {
    const char* what;
    // The last two are what the hook must receive. A path that exists but is a file falls back to
    // the home just as a missing one does. "Where to: " loses the blank after its colon as well,
    // and a title of only ":" ends up empty.
    std::u16string initial, title, seenInitial, seenTitle;
  } rows[] = {
      {"no folder", u"", u"Folder:", home, u"Folder"},
      {"a folder that is gone", u"/no/such/folder/ov", u"Where to: ", home, u"Where to"},
      {"a file, not a folder", u"/etc/hostname", u"Pick", home, u"Pick"},
      {"an existing folder", temp, u"Storage folder", temp, u"Storage folder"},
      {"only a colon", temp, u":", temp, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string seenTitle, seenInitial;
    ui::SetFolderPickerHook([&](const std::u16string& title, const std::u16string& initial) {
      seenTitle = title, seenInitial = initial;
      // Cancelling is enough, since the title and the folder have been recorded by then.
      return std::u16string();
    });
    CFolderPickerDialog dlg(row.initial.c_str());
    dlg.m_strTitle = row.title.c_str();
    dlg.DoModal();
    EXPECT_EQ(seenInitial, row.seenInitial);
    EXPECT_EQ(seenTitle, row.seenTitle);
  }
  ui::SetFolderPickerHook(nullptr);
}

}  // namespace
