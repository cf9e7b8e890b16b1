// The copy and split tools on Anna's files: her letters copied onto her
// disk, her photographs copied twice by the copy wizard (held while it
// writes the first copy), and the archive of the photos' full backup split
// into parts.
#include <filesystem>
#include <functional>

#include "engine/catalog/FilesToBackupArray.h"
#include "gui/LangManager.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/WinApi.h"
#include "resources/runs.h"
#include "runs/CopyFilesInfo.h"
#include "runs/CopyFilesPage2.h"
#include "runs/CopyFolderDlg.h"
#include "runs/FileSplitterWizard.h"
#include "runs/tests/HeldCopyPage.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ui/TestHelper.h"
#include "util/FileSearcher.h"
#include "util/PathUtil.h"

namespace fs = std::filesystem;

namespace {

class ToolPictures : public pictures::PictureHome {
 protected:
  // The set's archive of its full backup on Anna's disk: the largest (the
  // names of two runs within one second do not tell their order).
  static fs::path FullArchive(const std::string& set) {
    fs::path largest;
    for (const auto& entry : fs::recursive_directory_iterator(pictures::kMedia))
      if (entry.path().extension() == ".zip" && entry.path().filename().string().rfind(set + "_", 0) == 0 &&
          (largest.empty() || fs::file_size(entry.path()) > fs::file_size(largest)))
        largest = entry.path();
    return largest;
  }
};

// The copy of a folder that calls `midway` once it copied half its files.
class WatchedFolderCopy : public CCopyFolderDlg {
 public:
  using CCopyFolderDlg::CCopyFolderDlg;
  int CopyOneFile(const KString& file, const KString& destination) override {
    const int result = CCopyFolderDlg::CopyOneFile(file, destination);
    if (++m_copied * 2 == m_nListed && midway) midway();
    return result;
  }
  std::function<void()> midway;

 private:
  int m_copied = 0;
};

TEST_F(ToolPictures, TheLettersCopiedOntoTheDisk) {
  WatchedFolderCopy dialog(nullptr);
  dialog.m_strSource = ov::test::FromUtf8((Home("Documents") / "").string());
  bool drawn = false;
  // Half the documents copied: the bar halfway, as it was last set.
  dialog.midway = [&] {
    Picture(dialog.m_hWnd, "copy-folder.png");
    drawn = true;
  };
  ui::SetMessageBoxHook([](HWND, const std::u16string&, const std::u16string&, UINT) { return IDOK; });
  Drive([&](CWnd* window) {
    if (window != &dialog) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    ui::test::Click(dialog.m_hWnd, IDC_COPYDIR_MODE_FOLDER);
    ui::test::TypeText(dialog.m_hWnd, IDC_COPYDIR_TARGET,
                       (pictures::kMedia / "Documents copy" / "").u16string());
    ui::test::Click(dialog.m_hWnd, IDOK);
    ui::test::Click(dialog.m_hWnd, IDCANCEL);
  });
  dialog.DoModal();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(fs::exists(pictures::kMedia / "Documents copy/Letters/2026-11-14 Reminder.txt"));
}

TEST_F(ToolPictures, ThePhotosCopiedTwiceByTheCopyWizard) {
  CFilesToBackupArray files;
  for (const char* name : {"Pictures/Holiday 2026/IMG_0412.jpg", "Pictures/Holiday 2026/IMG_0413.jpg",
                           "Pictures/Holiday 2026/IMG_0431.jpg", "Pictures/Garden/tulips.png"}) {
    CFileSearcher::CFileInfo info;
    ASSERT_TRUE(info.Init(ov::test::FromUtf8(Home(name).string()))) << name;
    files.Add(info, 0);
  }
  CCopyFilesInfo job(&files, 0, nullptr, 0);
  job.strTarget = ov::test::FromUtf8((pictures::kMedia / "Photos").string());
  job.nCopies = 2;
  copytest::HeldCopyPage page(&job, nullptr, "IMG_0413.jpg");
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (window != &page) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    ASSERT_NE(page.worker, nullptr);
    // Held, or ended without getting there (then its lines say why).
    EXPECT_TRUE(ui::PumpMessagesUntil([&] { return page.worker->Held() || !page.IsWorkerRunning(); }, 120000));
    if (page.worker->Held()) {
      ui::test::Flush();
      Picture(page.m_hWnd, "copy-wizard.png");
      drawn = true;
    } else {
      for (const KString& line : page.GetThread()->GetLines()) ADD_FAILURE() << ov::test::ToUtf8(line);
    }
    page.worker->LetGo();
    ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !page.IsWorkerRunning(); }, 120000));
    ui::test::FireTimer(page.m_hWnd, CCopyFilesPage2::WATCH_TIMER);
    ui::test::Click(page.m_hWnd, IDCANCEL);
  });
  page.DoModal();
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(page.IsComplete());
}

// Parts of 100,000 bytes, each asked for: the window is drawn when the
// second part is asked for, its bar part way.
TEST_F(ToolPictures, ThePhotosArchiveSplitIntoParts) {
  const fs::path archive = FullArchive("Photos");
  ASSERT_FALSE(archive.empty());
  const fs::path parts = pictures::kMedia / "Parts";
  fs::create_directories(parts);
  CFileSplitterWizard wizard(nullptr);
  SplitFileRequest& request = wizard.GetRequest();
  request.strSource = ov::test::FromUtf8(archive.string());
  wizard.SetAskEachPart(1);
  int asked = 0;
  bool drawn = false;
  std::vector<std::u16string> said;
  ui::SetMessageBoxHook([&](HWND, const std::u16string& text, const std::u16string&, UINT) {
    said.push_back(text);
    if (++asked == 2) {
      Picture(wizard.m_hWnd, "file-splitter.png");
      drawn = true;
    }
    return IDYES;
  });
  Drive([&](CWnd* window) {
    if (window != &wizard) {
      ui::test::Click(window->m_hWnd, IDCANCEL);
      return;
    }
    // The folder of the last split is offered; the parts go beside the
    // archives this time.
    ui::test::TypeText(wizard.m_hWnd, IDC_SPLIT_TARGET, (parts / "").u16string());
    auto* sizes = static_cast<CComboBox*>(wizard.GetDlgItem(IDC_SPLIT_SIZE));
    sizes->SetCurSel(0);
    ui::test::Click(wizard.m_hWnd, IDOK);
    ui::test::Click(wizard.m_hWnd, IDCANCEL);
  });
  wizard.DoModal();
  std::string boxes;
  for (const std::u16string& text : said) boxes += ov::test::ToUtf8(KString(text.c_str())) + "\n";
  EXPECT_TRUE(drawn) << boxes;
  EXPECT_GE(std::distance(fs::directory_iterator(parts), fs::directory_iterator()), 3);
}

}  // namespace
