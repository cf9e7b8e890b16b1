// Anna's keys: a second key made on the settings' keys page (the wizard's
// page that asks her to keep a copy), the question for the key's password
// when the photos' archive is tested, and her key brought back from the
// copy she saved on her disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/keys/SecurityProvider.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "platform/ui/PropertySheet.h"
#include "recovery/RecoveryWindowRoads.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/IntBackupDlg.h"
#include "runs/SetRunOperations.h"
#include "sets/ImportKeyDumpDlg.h"
#include "sets/KeyDump.h"
#include "sets/KeysPropDlg.h"
#include "shell/SettingsPropertySheet.h"
#include "shell/pictures/PictureHome.h"
#include "testing/ui/TestHelper.h"

namespace {

class KeyPictures : public pictures::PictureHome {
 protected:
  void TearDown() override {
    GetWindowRoads() = CWindowRoads();
    ui::SetPopupMenuHook(nullptr);
    PictureHome::TearDown();
  }
  // The keys page of the program's settings, handed to `work`, then the
  // settings closed with Cancel; every other window goes to `others`.
  void OnTheKeysPage(const std::function<void(CKeysPropDlg&)>& work, const std::function<void(CWnd*)>& others) {
    bool shown = false;
    Drive([&](CWnd* window) {
      if (auto* settings = dynamic_cast<CSettingsPropertySheet*>(window)) {
        auto* keys = dynamic_cast<CKeysPropDlg*>(settings->GetCurrentPage());
        ASSERT_NE(keys, nullptr);
        shown = true;
        work(*keys);
        ui::test::Click(settings->m_hWnd, IDCANCEL);
        return;
      }
      others(window);
    });
    ShowProgramSettings(2);
    Drive(nullptr);
    EXPECT_TRUE(shown);
  }
  // A new key made in its wizard, and the wizard's page of the copy to
  // keep drawn as `name`.
  void DrawTheCopyToKeep(const char* name) {
    // New key takes the program's road: the repair wizard's key pages.
    RegisterRecoveryWindowRoads();
    bool drawn = false;
    OnTheKeysPage([](CKeysPropDlg& keys) { ui::test::Click(keys, IDC_KEYS_NEW); },
                  [&](CWnd* window) {
                    auto* wizard = dynamic_cast<CPropertySheet*>(window);
                    if (!wizard) {
                      ui::test::Click(window->m_hWnd, IDCANCEL);
                      return;
                    }
                    CWnd* first = wizard->GetActivePage();
                    ui::test::TypeText(*first, IDC_KEY_NAME, u"Berger Office 2026");
                    ui::test::TypeText(*first, IDC_KEY_PASSWORD, u"seven green tea cups");
                    ui::test::TypeText(*first, IDC_KEY_CONFIRM, u"seven green tea cups");
                    ui::test::TypeText(*first, IDC_KEY_HINT, u"the cups in the kitchen");
                    wizard->PressButton(PSBTN_NEXT);
                    ASSERT_EQ(1, wizard->GetActiveIndex());
                    Picture(wizard->m_hWnd, name);
                    drawn = true;
                    wizard->PressButton(PSBTN_CANCEL);
                  });
    EXPECT_TRUE(drawn);
  }
};

TEST_F(KeyPictures, ANewKeyAndTheCopyToKeep) { DrawTheCopyToKeep("key-wizard-keep.png"); }

// The key wizard, a wizard as the program's others are, on a dark desktop.
TEST_F(KeyPictures, TheKeyWizardInDarkMode) {
  ui::test::DarkDesktop dark;
  DrawTheCopyToKeep("key-wizard-keep-dark.png");
}

// The test of the photos' newest archive needs the key's password: the
// engine asks for it on the key page.
TEST_F(KeyPictures, TheQuestionForTheKeysPassword) {
  bool drawn = false;
  Drive([&](CWnd* window) {
    if (auto* run = dynamic_cast<CIntBackupDlg*>(window)) {
      ASSERT_TRUE(ui::PumpMessagesUntil([&] { return !run->IsWorkerRunning(); }, 120000));
      ui::test::FireTimer(run->m_hWnd, CIntBackupDlg::RUN_TIMER);
      if (::IsWindow(run->m_hWnd) && ::IsWindowVisible(run->m_hWnd)) ui::test::Click(run->m_hWnd, IDCANCEL);
      return;
    }
    auto* sheet = dynamic_cast<CPropertySheet*>(window);
    auto* page = sheet ? dynamic_cast<CDownloadWizardPage2*>(sheet->GetActivePage()) : nullptr;
    if (page && page->GetMode() == CDownloadWizardPage2::MODE_ASK_KEY && !drawn) {
      Picture(sheet->m_hWnd, "key-question.png");
      drawn = true;
    }
    ui::test::Click(window->m_hWnd, IDCANCEL);
  });
  TestSetArchive(Set(pictures::kPhotos), TRUE);
  Drive(nullptr);
  EXPECT_TRUE(drawn);
}

// On a new computer: the text of the key's copy, saved on her disk, pasted
// into the import box (Key actions, Import a key).
TEST_F(KeyPictures, TheKeyBroughtBackFromItsCopy) {
  const std::filesystem::path copy = pictures::kMedia / "Anna Berger 2026 (key).txt";
  KString error;
  ASSERT_TRUE(WriteKeyDump(pictures::kKey, ov::test::FromUtf8(copy.string()), error)) << ov::test::ToUtf8(error);
  std::string text;
  {
    std::ifstream in(copy, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(text.empty());
  ui::SetPopupMenuHook([](HMENU) -> UINT { return ID_KEY_IMPORT_DUMP; });
  bool drawn = false;
  OnTheKeysPage([](CKeysPropDlg& keys) { ui::test::Click(keys, IDC_KEYS_ACTIONS); },
                [&](CWnd* window) {
                  if (dynamic_cast<CImportKeyDumpDlg*>(window)) {
                    ui::test::TypeText(window->m_hWnd, IDC_KEY_DUMP_TEXT,
                                       static_cast<const WCHAR*>(ov::test::FromUtf8(text)));
                    Picture(window->m_hWnd, "import-key-file.png");
                    drawn = true;
                  }
                  ui::test::Click(window->m_hWnd, IDCANCEL);
                });
  EXPECT_TRUE(drawn);
}

}  // namespace
