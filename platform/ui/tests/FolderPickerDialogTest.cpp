// The folder picker answered by the test hook.

#include <gtest/gtest.h>

#include "platform/ui/FolderPicker.h"

namespace {

TEST(FolderPickerDialogTest, ReturnsTheChosenFolderOrCancels) {
  std::u16string seenTitle, seenInitial;
  ui::SetFolderPickerHook([&](const std::u16string& title, const std::u16string& initial) {
    seenTitle = title, seenInitial = initial;
    return std::u16string(u"/srv/backup");
  });
  CFolderPickerDialog dlg(u"/srv");
  dlg.m_strTitle = u"Choose the storage folder";
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.GetPathName(), CString(u"/srv/backup"));
  EXPECT_EQ(seenTitle, u"Choose the storage folder");
  EXPECT_EQ(seenInitial, u"/srv");

  ui::SetFolderPickerHook([](const std::u16string&, const std::u16string&) { return std::u16string(); });
  CFolderPickerDialog cancelled;
  EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
  EXPECT_TRUE(cancelled.GetPathName().IsEmpty());
  ui::SetFolderPickerHook(nullptr);
}

}  // namespace
