/*
 * Checks what choosing a folder returns and what it writes to an edit control, with a hook
 * answering in place of the real folder picker. The fixture builds a bare window holding one edit
 * control that reads "before", so a control left alone can be told from one that was filled. Each
 * test sets the picker's answer first, then makes the call and compares the returned path with the
 * control's text.
 */
#include "gui/FolderBrowse.h"

#include <gtest/gtest.h>

#include "platform/ui/FolderPicker.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"

namespace {

constexpr int kEditId = 1864;

class FolderBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    m_dialog = CreateWindowExW(0, u"Static", u"page", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, m_dialog);
    CreateWindowExW(0, u"Edit", u"before", WS_CHILD, 0, 0, 200, 20, m_dialog,
                    reinterpret_cast<HMENU>(static_cast<intptr_t>(kEditId)), nullptr, nullptr);
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it has to go before the fixture does.
    ui::SetFolderPickerHook(nullptr);
    DestroyWindow(m_dialog);
  }
  void Answer(const std::string& folder) {
    std::u16string answer = Utf8ToUtf16(folder);
    // The answer is captured by value because the hook runs after this function has returned; the
    // title is kept for the test to check.
    ui::SetFolderPickerHook([answer, this](const std::u16string& title, const std::u16string&) {
      m_title = title;
      return answer;
    });
  }
  std::u16string EditText() {
    WCHAR text[512] = {};
    GetDlgItemTextW(m_dialog, kEditId, text, 512);
    return text;
  }

  ov::test::TempFolder m_scratch;
  HWND m_dialog = nullptr;
  std::u16string m_title;
};

TEST_F(FolderBrowseTest, AChosenFolderEndsWithTheSeparatorAndFillsTheControl) {
  // Trailing slashes are stripped so that the picker's answer has none, and the one expected at
  // the end must have been added by the call.
  std::string folder = m_scratch.Native("");
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  Answer(folder);
  KString chosen = InvokeSelectDirectoryDlg(m_dialog, _T("Select folder..."), kEditId);
  std::u16string want = Utf8ToUtf16(folder + "/");
  // Built with the explicit length, so a wrong length in the returned string shows up too.
  EXPECT_EQ(std::u16string(chosen, chosen.GetLength()), want);
  EXPECT_EQ(EditText(), want);
  EXPECT_EQ(m_title, u"Select folder...");
}

TEST_F(FolderBrowseTest, CancelsAndNonFoldersGiveNothingAndLeaveTheControl) {
  // An empty answer is how the hook reports a cancelled picker.
  struct Row {
    const char* name;
    std::string answer;
    UINT control;
  } rows[] = {
      {"cancelled", "", kEditId},
      {"missing folder", m_scratch.Native("missing"), kEditId},
      {"a file", m_scratch.Native("file.txt"), kEditId},
  };
  // The rows hold only paths, so the file can be created after them, as long as it exists before
  // the loop asks about it.
  m_scratch.Write("file.txt", "x");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Answer(r.answer);
    EXPECT_TRUE(InvokeSelectDirectoryDlg(m_dialog, nullptr, r.control).IsEmpty());
    EXPECT_EQ(EditText(), u"before");
  }
}

TEST_F(FolderBrowseTest, ControlIdMinusOneOnlyReturnsTheFolder) {
  Answer(m_scratch.Native(""));
  // This is -1 as a UINT: no control is to be filled, so the edit keeps its text while the folder
  // is still returned.
  EXPECT_FALSE(InvokeSelectDirectoryDlg(m_dialog, nullptr, 0xFFFFFFFFu).IsEmpty());
  EXPECT_EQ(EditText(), u"before");
  EXPECT_FALSE(BrowseForDirectory(nullptr, _T("t"), 0).IsEmpty());
}

}  // namespace
