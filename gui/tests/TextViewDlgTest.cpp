// The program's own text window: how a file's bytes become its text, what
// it shows, and how it saves and prints (into a PDF file in tests).
#include "gui/TextViewDlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/tests/ShellTestHome.h"
#include "gui/tests/TextViewReader.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/TextPrinter.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

// Tests how CTextViewDlg turns a file's bytes into text, first through ReadFileText alone and then
// through the whole window. ShowFile is modal, so its test sets the hooks before the call: the
// modal hook reads the window and clicks its buttons, the file dialog hook answers with a path,
// and printing goes to a PDF file. ReadAll fetches the results in binary, so line ends are
// compared as they were written.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class TextViewDlgTest : public ov::test::ShellTestHome {
 protected:
  void SetUp() override {
    ov::test::ShellTestHome::SetUp();
    NoteMessageBoxes();
  }
  void TearDown() override {
    // The file dialog hook and the print target are global, and the base fixture does not reset
    // them.
    ui::SetFileDialogHook(nullptr);
    ui::SetPrintToPdf(u"");
    ov::test::ShellTestHome::TearDown();
  }
  std::u16string Path16(const std::string& name) { return static_cast<const TCHAR*>(m_folder.Path(name)); }

  ov::test::TempFolder m_folder;
};

TEST_F(TextViewDlgTest, AFilesBytesBecomeTheWindowsText) {
  struct Row {
    const char* what;
    // A std::string with its own length, since one row holds a NUL. The UTF-8 literal is split
    // before "e" because a hex escape would take that letter as a further digit.
    std::string bytes;
    std::u16string text;
  } rows[] = {
      {"lines end as the edit control wants them", "one\ntwo\r\nthree", u"one\r\ntwo\r\nthree"},
      {"a NUL byte would end the text early", std::string("a\0b", 3), u"a b"},
      {"UTF-8", "gr\xC3\xBC\xC3\x9F" "e", u"gr\u00fc\u00dfe"},
      {"an empty file", "", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    m_folder.Write("f", row.bytes);
    KString text;
    ASSERT_TRUE(CTextViewDlg::ReadFileText(m_folder.Path("f"), text));
    EXPECT_EQ(row.text, std::u16string(static_cast<const TCHAR*>(text)));
  }
  KString text;
  EXPECT_FALSE(CTextViewDlg::ReadFileText(m_folder.Path("missing"), text));

  // A file too long for the window shows its beginning and says so.
  m_folder.Write("long", std::string(static_cast<size_t>(CTextViewDlg::kMaxBytes) + 10, 'x'));
  ASSERT_TRUE(CTextViewDlg::ReadFileText(m_folder.Path("long"), text));
  // The search text starts with the last three x's, so it is found 3 before the cut: with a limit
  // of 100 it would be at 97.
  EXPECT_EQ(text.Find(_T("xxx\r\n(Only the beginning is shown")), static_cast<int>(CTextViewDlg::kMaxBytes) - 3);
}

TEST_F(TextViewDlgTest, ShowsTheFileAndSavesAndPrintsItsText) {
  m_folder.Write("run.log", "Backup\n  Errors\n    bad\n");
  const std::string saved = m_folder.Native("saved.txt"), pdf = m_folder.Native("printed.pdf");
  ui::SetPrintToPdf(Path16("printed.pdf"));
  ov::test::ShownText shown;
  ui::SetFileDialogHook([&](const ui::FileDialogRequest& request, int*) {
    // The name offered is the window's title with ".txt" added.
    EXPECT_EQ(u"Backup log.txt", request.fileName);
    return std::vector<std::u16string>{Path16("saved.txt")};
  });
  ui::SetModalHook([&](HWND window) {
    // Read first, while the window is still open; the click on IDCANCEL comes last because it ends
    // the window and lets ShowFile return.
    shown = ov::test::ReadTextView(window);
    ui::test::Click(window, IDC_TEXT_VIEW_SAVE);
    ui::test::Click(window, IDC_TEXT_VIEW_PRINT);
    ui::test::Click(window, IDCANCEL);
  });
  ASSERT_TRUE(CTextViewDlg::ShowFile(_T("Backup log"), m_folder.Path("run.log")));
  EXPECT_EQ(u"Backup\r\n  Errors\r\n    bad\r\n", shown.text);
  EXPECT_EQ(u"Backup log", shown.title);
  // The window holds CR LF, but the saved file has the single LF of the original again.
  EXPECT_EQ("Backup\n  Errors\n    bad\n", ReadAll(saved));
  // The one box comes from saving and names the file; printing shows none.
  ASSERT_EQ(1u, m_boxes.size());
  EXPECT_NE(std::u16string::npos, m_boxes[0].find(Path16("saved.txt")));
  EXPECT_EQ("%PDF", ReadAll(pdf).substr(0, 4));
  EXPECT_FALSE(CTextViewDlg::ShowFile(_T("gone"), m_folder.Path("missing")));
}

}  // namespace
