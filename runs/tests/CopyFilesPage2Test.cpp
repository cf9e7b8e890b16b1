// The copying step of the copy-files wizard, and the wizard as a whole:
// the page runs the worker on real files, Cancel stops it between files
// after a question, the button closes the page only once the worker has
// ended, and the wizard says whether every copy was written.
#include "runs/CopyFilesPage2.h"

#include <gtest/gtest.h>

#include "runs/tests/CopyTestSupport.h"
#include "runs/tests/HeldCopyPage.h"
#include "testing/ui/TestHelper.h"

namespace {

class CopyFilesPage2Test : public copytest::CopyToolsTest {
 protected:
  void SetUp() override {
    copytest::CopyToolsTest::SetUp();
    m_folder.Write("src/a.txt", std::string(100000, 'a'));
    m_folder.Write("src/sub/b.bin", std::string(100000, 'b'));
    m_folder.Write("src/c.txt", "charlie");
    AddFiles(m_files, {"src/a.txt", "src/sub/b.bin", "src/c.txt"});
  }
  std::string CopyOf(int copy, const std::string& name) {
    return m_folder.Native("out/Copy." + std::to_string(copy) + m_folder.Native(name));
  }
  static CString ButtonText(HWND hwnd) {
    WCHAR text[128] = {};
    ::GetDlgItemText(hwnd, IDCANCEL, text, 128);
    return CString(text);
  }
  CFilesToBackupArray m_files;
};

TEST_F(CopyFilesPage2Test, CancelStopsBetweenFilesAndTheButtonThenCloses) {
  CCopyFilesInfo job(&m_files, 0, nullptr, 0);
  job.strTarget = m_folder.Path("out/Copy/");
  copytest::HeldCopyPage page(&job, nullptr, "b.bin");
  m_answer = [&](const std::u16string&, UINT) { return IDYES; };
  bool closedEarly = false;
  ui::SetModalHook([&](HWND hwnd) {
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return page.worker && page.worker->Held(); }, 60000));
    EXPECT_EQ(CString(m_lang.GetMessage(471)), ButtonText(hwnd));
    ui::test::Click(hwnd, IDCANCEL);
    ASSERT_EQ(1u, m_boxes.size());
    EXPECT_EQ(Text(IDS_COPY_STOP_QUESTION), m_boxes[0]);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDCANCEL)));
    // While the worker runs, the timer leaves the button as it is.
    ui::test::FireTimer(hwnd, CCopyFilesPage2::WATCH_TIMER);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(hwnd, IDCANCEL)));
    page.worker->LetGo();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !page.IsWorkerRunning(); }, 60000));
    ui::test::FireTimer(hwnd, CCopyFilesPage2::WATCH_TIMER);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(hwnd, IDCANCEL)));
    EXPECT_EQ(CString(m_lang.GetMessage(472)), ButtonText(hwnd));
    closedEarly = !::IsWindowVisible(hwnd);
    ui::test::Click(hwnd, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, page.DoModal());
  EXPECT_FALSE(closedEarly);
  EXPECT_FALSE(page.IsComplete());
  EXPECT_EQ(CCopyThread::EXIT_STOPPED, page.GetThread()->GetExitCode());
  EXPECT_TRUE(std::filesystem::exists(CopyOf(0, "src/sub/b.bin")));
  EXPECT_FALSE(std::filesystem::exists(CopyOf(0, "src/c.txt")));
  // The stop line follows the line of the file that was being copied.
  const std::vector<KString> lines = page.GetThread()->GetLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(m_lang.GetMessage(463), lines.back());
}

TEST_F(CopyFilesPage2Test, TheWizardSaysWhetherEveryCopyWasWritten) {
  m_folder.Write("blocked", "a file where the copy folder's parent would be");
  const struct {
    const char* target;
    int answer;  // to the write failure, if any
    BOOL complete;
  } rows[] = {
      {"out/Copy", 0, TRUE},
      {"blocked/Copy", IDIGNORE, FALSE},
      {"blocked/Copy", IDABORT, FALSE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target);
    m_answer = [&](const std::u16string&, UINT) { return row.answer; };
    int dialogs = 0;
    // The copying page: once its worker has ended (the page's own timer
    // turns the button into the close button), it is closed.
    const ui::ModalHook copying = [&](HWND hwnd) {
      ++dialogs;
      EXPECT_TRUE(ui::PumpMessagesUntil(
          [&] { return ::IsWindowEnabled(::GetDlgItem(hwnd, IDCANCEL)) && ButtonText(hwnd) == CString(m_lang.GetMessage(472)); },
          60000));
      ui::test::Click(hwnd, IDCANCEL);
    };
    ui::SetModalHook([&](HWND hwnd) {
      ++dialogs;
      ui::SetModalHook(copying);
      ui::test::TypeText(hwnd, IDC_COPY_TARGET, m_folder.Wide(row.target));
      ui::test::TypeText(hwnd, IDC_COPY_COUNT, u"2");
      ui::test::Click(hwnd, IDOK);
    });
    EXPECT_EQ(row.complete, RunCopyFilesWizard(&m_files, 0, nullptr, 0));
    EXPECT_EQ(2, dialogs);
    EXPECT_EQ(row.complete, std::filesystem::exists(m_folder.Native(std::string(row.target) + ".1" + m_folder.Native("src/c.txt"))));
  }
}

}  // namespace
