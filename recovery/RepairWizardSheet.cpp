/*
 * Builds the wizard's page sequence for the mode it is given, and wires the pages together through
 * pointers rather than messages. The constructor creates the pages on the heap, adds them in the
 * order they are walked, then points them at each other's fields or at records kept in the sheet.
 * Those pointers hold as long as the sheet does, because it deletes its pages only when it is
 * destroyed itself. RunRepairWizard wraps the whole life of a sheet: construct, fill in the key
 * name, show, destroy.
 */
#include "recovery/RepairWizardSheet.h"

#include <algorithm>

#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "platform/ui/Resources.h"
#include "recovery/RepairBurnPage.h"
#include "recovery/RepairCDPathPage.h"
#include "recovery/RepairCDStatusPage.h"
#include "recovery/RepairConfirmationPage.h"
#include "recovery/RepairDestinationPage.h"
#include "recovery/RepairDiscTypePage.h"
#include "recovery/RepairMBRPage.h"
#include "recovery/RepairMessagesPage.h"
#include "recovery/RepairDiskPage.h"
#include "recovery/RepairRestorePage.h"
#include "recovery/RepairSearchPage.h"
#include "recovery/RepairWayPage.h"
#include "resources/recovery.h"
#include "runs/DownloadWizardPage2.h"
#include "sets/GenerateKeyParam.h"
#include "sets/PrintKeyPage.h"
#include "util/FileUtil.h"

namespace {

constexpr int kSheetRepairTitle = 2203;
constexpr int kSheetDestinationTitle = 2740;
constexpr int kSheetSearchTitle = 3055;
constexpr int kSheetRestoreTitle = 2745;
constexpr int kSheetArchiveTitle = 1481;
constexpr int kSheetKeyTitle = 2752;
constexpr int kSheetPrintTitle = 2783;
constexpr int kConfirmationBaseText = 3160;

}  // namespace

void AddRepairWizardPage(CPropertySheet* sheet, CPropertyPage* page, int titleText) {
  AddPageWithTitle(g_PageTitles, sheet, page, titleText);
}

namespace {
// The repair pages' templates begin with the wizard's picture on the left
// and their own heading beside it: the frame adds none of its own there.
bool HasRepairPicture(const CPropertyPage* page) {
  // A page whose template is not found counts as having no picture and keeps the frame's heading.
  const ui::DialogTemplate* t = ui::FindDialogTemplate(page->m_psp.pszTemplate);
  return t && std::any_of(t->items.begin(), t->items.end(),
                          [](const ui::DialogItem& item) { return item.id == IDC_REPAIR_PICTURE; });
}
}  // namespace

// Ownership passes here: the page must come from new, since the destructor frees it through
// DeleteAllPages.
void CRepairWizardSheet::AddOwnedPage(CPropertyPage* page, int titleText) {
  // Every page offers the wizard's help.
  page->m_psp.dwFlags |= PSP_HASHELP;
  if (HasRepairPicture(page)) page->m_psp.dwFlags |= PSP_HIDEHEADER;
  AddRepairWizardPage(this, page, titleText);
}

CRepairWizardSheet::CRepairWizardSheet(int mode) : CLogoPropertySheet(_T(""), nullptr, 0), m_nMode(mode) {
  SetWizardMode();
  m_RestoreInfo.RestoreCheckedOnly = 0;
  m_MediaInfo.Sheet = this;
  ShowProgramLogo();

  // Without a branding record the wizard is the full one; only a record with REPAIR_WIZARD_V2 at 0
  // reduces it.
  const bool full = !g_pOEMInfo || g_pOEMInfo->REPAIR_WIZARD_V2;
  switch (mode) {
    case MODE_REPAIR: {
      if (full) {
        m_pWayPage = new CRepairWayPage;
        AddOwnedPage(m_pWayPage, kSheetRepairTitle);
        // Comparing page counts tells whether media pages were added: 1 before (the way page) and
        // 8 after the seven below gives TRUE. The call is virtual but made during construction, so
        // an override in a derived class is not reached from here.
        const int before = GetPageCount();
        AddRecoveryMediaPages();
        m_bMediaPages = GetPageCount() > before;
        m_pWayPage->m_bMediaPages = m_bMediaPages;
      } else {
        m_pDiskPage = new CRepairDiskPage;
        AddOwnedPage(m_pDiskPage, kSheetRepairTitle);
      }
      m_pDestinationPage = new CRepairDestinationPage(full ? IDD_REPAIR_DESTINATION : IDD_REPAIR_DESTINATION_SMALL);
      AddOwnedPage(m_pDestinationPage, kSheetDestinationTitle);
      m_pSearchPage = new CRepairSearchPage(full ? IDD_REPAIR_SEARCH : IDD_REPAIR_SEARCH_SMALL, CRepairSearchPage::MODE_LOCAL);
      AddOwnedPage(m_pSearchPage, kSheetSearchTitle);
      m_pRestorePage = new CRepairRestorePage(full ? IDD_REPAIR_RESTORE : IDD_REPAIR_RESTORE_SMALL);
      AddOwnedPage(m_pRestorePage, kSheetRestoreTitle);
      auto* archive = new CDownloadWizardPage2(IDD_RESTORE_KEY_PAGE, &m_RestoreInfo, CDownloadWizardPage2::MODE_DECODE_FILE);
      AddOwnedPage(archive, kSheetArchiveTitle);

      // The way the pages share.
      if (full) {
        // This copies the starting way into the page. The user's later choice changes the page's
        // field, which the destination page reads through m_pWay, and not the sheet's m_nWay.
        m_nWay = WAY_MEDIA;
        m_pWayPage->m_nWay = m_nWay;
        m_pDestinationPage->m_pWay = &m_pWayPage->m_nWay;
      } else {
        m_nWay = WAY_RESTORE;
        m_pDiskPage->m_nChoice = m_nWay;
        m_pDestinationPage->m_pWay = &m_pDiskPage->m_nChoice;
      }
      // The archive page gets the address of the restore page's string, so it sees a path filled
      // in long after this line.
      archive->DownloadedFile = &m_pRestorePage->m_strSetsFile;
      // What the engine restores besides the sets is the user's choice.
      m_pRestorePage->m_bRestoreSettings = 0;
      m_pRestorePage->m_bRestoreKeys = 0;
      m_pDestinationPage->m_pRestorePage = m_pRestorePage;
      m_pSearchPage->m_pRestorePage = m_pRestorePage;
      m_pSearchPage->m_pDestinationChoice = &m_pDestinationPage->m_nChoice;
      break;
    }
    case MODE_KEY:
    case MODE_KEY_NO_PRINT: {
      m_nWay = WAY_SAVE;
      m_pKeyPage = new CGenerateKeyParam;
      AddOwnedPage(m_pKeyPage, kSheetKeyTitle);
      if (mode == MODE_KEY) {
        auto* print = new CPrintKeyPage;
        // The key does not exist yet, so the print page takes the address of the field and not its
        // present value.
        print->m_pKeyName = &m_pKeyPage->m_strGeneratedKey;
        AddOwnedPage(print, kSheetPrintTitle);
      }
      break;
    }
    case MODE_SAVE_REPAIR:
    // Any mode number not named above, 0 for example, also gets this single page.
    default: {
      m_nWay = WAY_SAVE;
      m_pDestinationPage = new CRepairDestinationPage(IDD_REPAIR_DESTINATION_SMALL);
      AddOwnedPage(m_pDestinationPage, kSheetDestinationTitle);
      // There is no way page here, so the destination page reads the sheet's own field, fixed at
      // WAY_SAVE.
      m_pDestinationPage->m_pWay = &m_nWay;
      break;
    }
  }
}

void CRepairWizardSheet::AddRecoveryMediaPages() {
  // This computer, with the program's own folder and name on the media.
  // The program's folder as the system names it, without a final '/': the
  // build joins the names of its parts to it.
  KString program = GetProgramFolderFileName(_T(""));
  while (program.GetLength() > 1 && program[program.GetLength() - 1] == TCHAR('/')) program = program.Left(program.GetLength() - 1);
  // "/opt/app//" has become "/opt/app" here, while a bare "/" stays, because the loop stops at one
  // character.
  m_MediaInfo.Build.ProgramFolder = program;
  m_MediaInfo.Build.ProgramName = GetProgramName();
  // The order of these calls is the order of the road. The pages share one media record, except
  // that the confirmation page gets only a text number and the boot code page only the MbrFile
  // field.
  AddOwnedPage(new CRepairDiscTypePage(&m_MediaInfo), kSheetRepairTitle);
  AddOwnedPage(new CRepairConfirmationPage(kConfirmationBaseText), kSheetRepairTitle);
  AddOwnedPage(new CRepairMBRPage(&m_MediaInfo.MbrFile), kSheetRepairTitle);
  AddOwnedPage(new CRepairCDPathPage(&m_MediaInfo), kSheetRepairTitle);
  AddOwnedPage(new CRepairCDStatusPage(&m_MediaInfo), kSheetRepairTitle);
  AddOwnedPage(new CRepairBurnPage(&m_MediaInfo), kSheetRepairTitle);
  AddOwnedPage(new CRepairMessagesPage(&m_MediaInfo), kSheetRepairTitle);
}

CRepairWizardSheet::~CRepairWizardSheet() {
  // The pages go first, while the records they point to, m_MediaInfo and m_RestoreInfo, are still
  // alive; members are destroyed only after this body.
  DeleteAllPages();
  if (!m_MediaInfo.InstructionsFile.IsEmpty()) RemoveFile(m_MediaInfo.InstructionsFile);
}

void CRepairWizardSheet::SetKeyName(const KString& name) {
  if ((m_nMode == MODE_KEY || m_nMode == MODE_KEY_NO_PRINT) && m_pKeyPage) m_pKeyPage->SetKeyName(name);
}

// Returns a copy, to be fetched while the sheet exists, as the field goes with the key page.
KString CRepairWizardSheet::GetGeneratedKey() const { return m_pKeyPage ? m_pKeyPage->m_strGeneratedKey : KString(); }

BOOL CRepairWizardSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The low word of wParam holds the control's number; the high word may carry a notification
  // code.
  if (LOWORD(wParam) == IDHELP) {
    OpenHelpPage(m_hWnd, _T("stdwin/repair.htm"));
    return TRUE;
  }
  return CLogoPropertySheet::OnCommand(wParam, lParam);
}

// The sheet is gone on return, so a caller that needs the generated key must create the sheet
// itself and ask it.
int RunRepairWizard(int mode, const KString& keyName, CWnd*) {
  CRepairWizardSheet sheet(mode);
  sheet.SetKeyName(keyName);
  return static_cast<int>(sheet.DoModal());
}
