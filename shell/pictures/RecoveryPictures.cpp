// The repair wizard's roads: the repair information saved onto Anna's disk,
// found again by the search in her home and offered for a restore, and a
// recovery medium built from a small rescue system onto the disk, with the
// result of a good build and of one whose kernel is missing.
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "engine/rescue/BackupRestoreConfiguration.h"
#include "engine/rescue/RecoveryTexts.h"
#include "gui/HTMLMessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/FolderPicker.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "recovery/RepairMBRPage.h"
#include "recovery/RepairSearchPage.h"
#include "recovery/RepairWizardSheet.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "shell/pictures/PictureHome.h"
#include "shell/pictures/PictureRecorder.h"
#include "testing/RecoverySampleTree.h"
#include "testing/ui/TestHelper.h"

namespace fs = std::filesystem;

namespace {

UINT TemplateOf(CPropertyPage* page) {
  return static_cast<UINT>(reinterpret_cast<uintptr_t>(page->m_psp.pszTemplate));
}

// What a page handler returns when the page goes on by itself.
constexpr UINT kStay = static_cast<UINT>(-1);

class RecoveryPictures : public pictures::PictureHome {
 protected:
  void SetUp() override {
    PictureHome::SetUp();
    m_boxAnswer = IDYES;
    ui::SetFolderPickerHook([this](const std::u16string&, const std::u16string&) { return m_picked; });
  }
  void TearDown() override {
    ui::SetFolderPickerHook(nullptr);
    ui::SetFileDialogHook(nullptr);
    PictureHome::TearDown();
  }

  // Runs the wizard of `mode`; `onPage` acts on the page shown and names
  // the button to press (0 or IDCANCEL: the wizard is cancelled).
  void RunSheet(int mode, const std::function<UINT(CPropertyPage*)>& onPage) {
    Drive([&](CWnd* window) {
      auto* sheet = dynamic_cast<CRepairWizardSheet*>(window);
      if (!sheet) {
        ui::test::Click(window->m_hWnd, dynamic_cast<CHTMLMessageBox*>(window) ? IDOK : IDCANCEL);
        return;
      }
      m_pSheet = sheet;
      if (m_onSheet) m_onSheet(sheet);
      const HWND hwnd = sheet->m_hWnd;
      for (int step = 0; step < 24 && ::IsWindow(hwnd) && ::IsWindowVisible(hwnd); ++step) {
        CPropertyPage* page = sheet->GetActivePage();
        if (!page) break;
        const UINT button = onPage(page);
        if (button == kStay) continue;
        if (!button || button == IDCANCEL || !ui::test::Click(hwnd, static_cast<int>(button))) break;
      }
      m_boxAnswer = IDYES;
      if (::IsWindow(hwnd) && ::IsWindowVisible(hwnd)) ui::test::Click(hwnd, IDCANCEL);
      m_pSheet = nullptr;
    });
    RunRepairWizard(mode);
    Drive(nullptr);
  }
  void Draw(const char* name) { Picture(m_pSheet->m_hWnd, name); }

  std::u16string m_picked;
  CRepairWizardSheet* m_pSheet = nullptr;
  std::function<void(CRepairWizardSheet*)> m_onSheet;
};

TEST_F(RecoveryPictures, TheRepairInformationSavedOntoTheDisk) {
  m_picked = pictures::kMedia.u16string();
  RunSheet(3, [&](CPropertyPage* page) -> UINT {
    ui::test::Click(page->m_hWnd, IDC_REPAIR_DEST_BROWSE);
    Draw("repair-save.png");
    return IDCANCEL;
  });
}

// A branding that keeps the reduced wizard: its first page offers only the
// repair information, saved or brought back.
TEST_F(RecoveryPictures, TheReducedWizardsChoice) {
  m_oem.REPAIR_WIZARD_V2 = 0;
  bool drawn = false;
  RunSheet(1, [&](CPropertyPage* page) -> UINT {
    EXPECT_EQ(TemplateOf(page), static_cast<UINT>(IDD_REPAIR_DISK));
    Draw("repair-disk.png");
    drawn = true;
    return IDCANCEL;
  });
  EXPECT_TRUE(drawn);
}

// The recovery wizard's first page on a dark desktop.
TEST_F(RecoveryPictures, TheRecoveryWizardInDarkMode) {
  ui::test::DarkDesktop dark;
  bool drawn = false;
  RunSheet(1, [&](CPropertyPage* page) -> UINT {
    EXPECT_EQ(TemplateOf(page), static_cast<UINT>(IDD_REPAIR_WAY));
    Draw("repair-way-dark.png");
    drawn = true;
    return IDCANCEL;
  });
  EXPECT_TRUE(drawn);
}

TEST_F(RecoveryPictures, TheSearchFindsTheRepairInformationAndOffersARestore) {
  CBackupRestoreConfiguration saved;
  const fs::path folder = Home("Documents/Repair information");
  fs::create_directories(folder);
  ASSERT_TRUE(saved.Save(CBackupRestoreConfiguration::MakeRepairFileName(ov::test::FromUtf8((folder / "").string()))));
  int searchPage = 0;
  std::vector<std::string> drawn;
  RunSheet(1, [&](CPropertyPage* page) -> UINT {
    switch (TemplateOf(page)) {
      case IDD_REPAIR_WAY:
        ui::test::Click(page->m_hWnd, IDC_REPAIR_WAY_RESTORE);
        Draw("repair-way.png");
        drawn.push_back("way");
        return ID_WIZNEXT;
      case IDD_REPAIR_DESTINATION:
        Draw("repair-destination.png");
        drawn.push_back("destination");
        return ID_WIZNEXT;
      case IDD_REPAIR_SEARCH: {
        auto* search = dynamic_cast<CRepairSearchPage*>(page);
        if (searchPage++ == 0) {
          CTreeCtrl& tree = search->GetTree();
          tree.SetCheck(tree.GetRootItem(), TRUE);
          Draw("repair-search.png");
          drawn.push_back("search");
          return ID_WIZNEXT;
        }
        if (!search->IsSearchDone()) {
          ui::PumpMessagesUntil([&] { return search->IsSearchDone() != FALSE; }, 30000);
          return kStay;
        }
        if (search->GetList().GetSelectedCount() == 0) {
          search->GetList().SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
          Draw("repair-search-found.png");
          drawn.push_back("found");
        }
        return ID_WIZNEXT;
      }
      case IDD_REPAIR_RESTORE:
        Draw("repair-restore.png");
        drawn.push_back("restore");
        return IDCANCEL;
      default:
        ADD_FAILURE() << TemplateOf(page);
        return IDCANCEL;
    }
  });
  EXPECT_EQ(drawn, (std::vector<std::string>{"way", "destination", "search", "found", "restore"}));
}

// The rescue system is a small sample tree with a kernel of its own (the
// machine's own system would take minutes); the image goes onto the disk,
// and the good one onto a disc of the recorder too.
TEST_F(RecoveryPictures, ARecoveryMediumBuiltOntoTheDisk) {
  const std::string root = "/opt/rescue/system", kernel = "/opt/rescue/boot";
  fs::create_directories(root);
  // The system's root on a disk, as a computer's is (the medium's
  // instructions tell its free space): a folder of the machine's disk bound
  // in, where the run's file systems are all empty ones in memory.
  char disk[] = "/var/tmp/ovindo-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(disk), nullptr);
  ASSERT_EQ(mount(disk, root.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  struct Unbind {
    std::string root, disk;
    ~Unbind() {
      std::error_code ignored;
      fs::remove_all(root, ignored);
      umount2(root.c_str(), MNT_DETACH);
      fs::remove_all(disk, ignored);
    }
  } unbind{root, disk};
  ov::test::MakeSampleTree(root);
  fs::create_directories(kernel + "/modules/kernel/fs/isofs");
  pictures::Write(kernel + "/vmlinuz-6.1.0-28-amd64", "kernel");
  pictures::Write(kernel + "/modules/kernel/fs/isofs/isofs.ko", "module");
  fs::create_directories("/opt/rescue/temp");
  const std::u16string image = (pictures::kMedia / "Recovery.iso").u16string();
  // The sample's medium is written in a blink, within one of the build
  // page's ticks; a system's takes minutes. The disc writer is held where
  // it has told a third of its way, as it tells it, until the page is drawn.
  const fs::path tools = "/opt/rescue/tools", held = tools / "held", go = tools / "go";
  fs::create_directories(tools);
  const std::string writer = RecoveryTool("xorriso");
  ASSERT_EQ(writer.front(), '/') << "no disc image writer";
  pictures::Write(tools / "xorriso",
                  "#!/bin/sh\n"
                  "echo 'xorriso : UPDATE :  37.41% done' >&2\n"
                  "touch " + held.string() + "\n"
                  "i=0\n"
                  "while [ ! -e " + go.string() + " ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                  "exec " + writer + " \"$@\"\n");
  fs::permissions(tools / "xorriso", fs::perms::owner_all);
  const char* oldPath = std::getenv("PATH");
  const std::string path = oldPath ? oldPath : "";
  setenv("PATH", (tools.string() + ":" + path).c_str(), 1);
  for (const bool kernelThere : {true, false}) {
    SCOPED_TRACE(kernelThere);
    fs::remove(pictures::kMedia / "Recovery.iso");
    m_onSheet = [&](CRepairWizardSheet* sheet) {
      CRecoveryMediaBuild::CSettings& build = sheet->GetMediaInfo().Build;
      build.SystemRoot = ov::test::FromUtf8(root);
      build.TempFolder = _T("/opt/rescue/temp");
      build.ProgramFolder.Empty();
      // A missing kernel is named where a system keeps it, with its modules.
      build.Boot.KernelImage = kernelThere ? kernel + "/vmlinuz-6.1.0-28-amd64" : "/boot/vmlinuz-6.1.0-28-amd64";
      build.Boot.ModulesFolder = kernelThere ? kernel + "/modules" : "/lib/modules/6.1.0-28-amd64";
    };
    ui::SetFileDialogHook([&](const ui::FileDialogRequest&, int*) { return std::vector<std::u16string>{image}; });
    std::optional<pictures::PictureRecorder> recorder;
    bool burning = false;
    if (kernelThere) {
      recorder.emplace();
      recorder->AsWritingStarts([&] {
        ui::test::Flush();
        Draw("media-burning.png");
        burning = true;
      });
    }
    bool result = false;
    RunSheet(1, [&](CPropertyPage* page) -> UINT {
      const HWND hwnd = page->m_hWnd;
      switch (TemplateOf(page)) {
        case IDD_REPAIR_WAY:
          ui::test::Click(hwnd, IDC_REPAIR_WAY_MEDIA);
          return ID_WIZNEXT;
        case IDD_REPAIR_DISC_TYPE:
          if (kernelThere) Draw("media-type.png");
          return ID_WIZNEXT;
        case IDD_REPAIR_CONFIRMATION:
          if (dynamic_cast<CRepairMBRPage*>(page)) {
            ui::test::Click(hwnd, IDC_REPAIR_CHOICE_SECOND);
            if (kernelThere) Draw("media-boot-code.png");
            return ID_WIZNEXT;
          }
          if (kernelThere) Draw("media-confirm.png");
          ui::test::Click(hwnd, IDC_REPAIR_CHOICE_FIRST);
          return ID_WIZNEXT;
        case IDD_REPAIR_CD_PATH:
          ui::test::Click(hwnd, IDC_REPAIR_CDPATH_BROWSE);
          if (kernelThere) Draw("media-path.png");
          return ID_WIZNEXT;
        case IDD_REPAIR_CD_STATUS:
          if (kernelThere) {
            // Drawn once the page shows the writer's line and its share of the band.
            const bool shown = ui::PumpMessagesUntil(
                [&] {
                  TCHAR text[256] = {};
                  ::GetDlgItemText(hwnd, IDC_REPAIR_BUILD_LINE4, text, 256);
                  return fs::exists(held) && text[0] && m_pSheet->GetProgressPos() > 0;
                },
                60000);
            EXPECT_TRUE(shown) << "the build page did not show the writer at work";
            ui::test::Flush();
            Draw("media-build.png");
          }
          pictures::Write(go, "");
          if (!ui::PumpMessagesUntil([&] { return m_pSheet->GetActivePage() != page; }, 120000)) {
            ADD_FAILURE() << "the build page did not go on";
            return IDCANCEL;
          }
          return kStay;
        case IDD_REPAIR_BURN:
          if (kernelThere) {
            Draw("media-burn.png");
            return ID_WIZNEXT;
          }
          ui::test::Click(hwnd, IDC_REPAIR_BURN_NOW);
          return ID_WIZNEXT;
        case IDD_REPAIR_MESSAGES:
          Draw(kernelThere ? "media-result.png" : "media-result-errors.png");
          result = true;
          // The media are made: Finish is the only way out.
          return ID_WIZFINISH;
        default:
          ADD_FAILURE() << TemplateOf(page);
          return IDCANCEL;
      }
    });
    m_onSheet = nullptr;
    fs::remove(held);
    fs::remove(go);
    EXPECT_TRUE(result);
    EXPECT_EQ(kernelThere, burning) << "the image was written to the recorder's disc";
    EXPECT_EQ(kernelThere, fs::exists(pictures::kMedia / "Recovery.iso"));
  }
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
