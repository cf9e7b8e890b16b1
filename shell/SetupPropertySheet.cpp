/*
 * Runs the set-up wizard: RunSetupSheet picks the pages by the branding record, shows them and
 * then saves the configuration they edited. The connection and mail pages share one
 * CConfigurationInfo. The sheet class handles Cancel and the last Next itself and leaves other
 * commands to its base.
 */
#include "shell/SetupPropertySheet.h"

#include "engine/base/BackupSettingNames.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/ProgramRegistryKey.h"
#include "sets/MailSettingsPage.h"
#include "shell/AcceptAgreementPage.h"
#include "shell/ConnectionSettings.h"
#include "shell/LanguageChoice.h"
#include "shell/SelectLanguagePage.h"
#include "shell/SetupSwitches.h"
#include "util/FileUtil.h"

namespace {

constexpr int kCancelQuestion = 2513;
constexpr int kAgreementTitle = 2071;
constexpr int kConnectionTitle = 1450;
constexpr int kMailTitle = 2213;
constexpr int kSaveFailedText = 1451;
constexpr int kLogoLength = 15;
constexpr UINT kConnectionSetupTemplate = IDD_CONNECTION_SETTINGS;

}  // namespace

CSetupPropertySheet::CSetupPropertySheet(int confirmationMode, UINT startPage)
    : CLogoPropertySheet(_T(""), nullptr, startPage), m_nConfirmationMode(confirmationMode) {
  SetWizardMode();
  SetLogoText(CString(static_cast<const TCHAR*>(GetProgramName())), kLogoLength);
  // Noted at construction, before the set-up can write the file; later it could no longer be told
  // whether the file was there before.
  m_bConfigExisted = IsFileExist(CReserveState::GetConfigFile());
}

BOOL CSetupPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (id == IDCANCEL) {
    // Answering No returns TRUE, which ends the command here and keeps the sheet open. With
    // confirmation mode 0 nothing is asked.
    if (m_nConfirmationMode && AskQuestion(kCancelQuestion, MB_YESNO | MB_DEFBUTTON2) == IDNO) return TRUE;
    if (!m_bConfigExisted) RemoveFile(CReserveState::GetConfigFile());
    return CLogoPropertySheet::OnCommand(wParam, lParam);
  }
  // On the last of three pages the index is 2, equal to 3 - 1, and Next finishes the sheet. The
  // page is still asked first, and its -1 keeps the sheet open.
  if (id == ID_WIZNEXT && GetActiveIndex() == GetPageCount() - 1) {
    if (CPropertyPage* page = GetActivePage(); page && page->OnWizardNext() != -1) EndDialog(ID_WIZFINISH);
    return TRUE;
  }
  return CLogoPropertySheet::OnCommand(wParam, lParam);
}

void AddSetupPage(CPropertySheet* sheet, CPropertyPage* page, int textNumber) {
  AddPageWithTitle(g_PageTitles, sheet, page, textNumber);
}

BOOL RunSetupSheet() {
  KStringArray excluded;
  // A value of "LICENCE,EMAIL" leaves out those two pages and keeps the connection page. Without a
  // branding record nothing is excluded.
  if (g_pOEMInfo) g_pOEMInfo->EXCLUDE_SETUP_PAGES.DivideOnParts(excluded, _T(','));
  auto isExcluded = [&](const TCHAR* name) {
    for (int i = 0; i < excluded.GetSize(); ++i)
      if (excluded[i] == name) return TRUE;
    return FALSE;
  };

  CSetupPropertySheet sheet(1, 0);
  sheet.m_psh.dwFlags |= PSH_HASHELP;
  CConfigurationInfo config;
  config.Load();
  CAcceptAgreementPage agreement;
  CConnectionSettings connection(&config, kConnectionSetupTemplate);
  CMailSettingsPage mail(&config, IDD_MAIL_SETTINGS_SETUP);
  CSelectLanguagePage language;

  if (!g_pOEMInfo || g_pOEMInfo->GUI_LANGUAGE.IsEmpty()) {
    SetPageTitle(&language, InternPageTitle(g_PageTitles, _T("Select interface language")));
    sheet.AddPage(&language);
  } else {
    StoreLanguageFileName(g_pOEMInfo->GUI_LANGUAGE);
  }
  if (!isExcluded(_T("LICENCE"))) AddSetupPage(&sheet, &agreement, kAgreementTitle);
  if (!isExcluded(_T("CONNECTION"))) AddSetupPage(&sheet, &connection, kConnectionTitle);
  if (!isExcluded(_T("EMAIL"))) AddSetupPage(&sheet, &mail, kMailTitle);
  sheet.SetWizardMode();
  // With a branded language and every other page excluded there is no sheet to show, but the steps
  // below still run.
  if (sheet.GetPageCount() > 0) {
    sheet.DoModal();
    // Declining returns before the configuration is saved and before a start-up task is made.
    if (agreement.IsDeclined()) return FALSE;
    if (!config.Save()) ShowInfoMessage(kSaveFailedText, 0);
  }
  CReserveState::confInfo.Load();
  if (g_pOEMInfo && g_pOEMInfo->CREATE_AUTO_STARTUP_SHORTCUT) CreateStartupTask();
  return TRUE;
}
