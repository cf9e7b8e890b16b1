/*
 * Builds the settings sheet from its pages, runs it modally and saves the result on OK. The
 * options, connection and mail pages all edit one CConfigurationInfo, which lives on the stack of
 * ShowProgramSettings and is written once, after the sheet has closed. The sheet class itself adds
 * the texts of the buttons and the caption, and the way to the manual.
 */
#include "shell/SettingsPropertySheet.h"

#include "engine/base/ConfigurationInfo.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/AdviserWnd.h"
#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "sets/KeysPropDlg.h"
#include "sets/MailSettingsPage.h"
#include "shell/ConnectionSettings.h"
#include "shell/OptionDlg.h"

namespace {

constexpr int kHelpButtonText = 2254;
constexpr int kOkButtonText = 2452;
constexpr int kCaptionText = 105;
constexpr int kOptionsTitle = 4;
constexpr int kConnectionTitle = 1450;
constexpr int kKeysTitle = 773;
// The set-up sheet's title of the mail page: 2215 is also the caption of
// the buttons that show a set's log.
constexpr int kMailTitle = 2213;
constexpr int kSaveFailedText = 1451;

CString LangText(int number) {
  return g_pLangManager ? CString(static_cast<const TCHAR*>(g_pLangManager->GetMessage(number))) : CString();
}

void TitlePage(CPropertyPage* page, int textNumber) {
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString();
  SetPageTitle(page, InternPageTitle(g_PageTitles, text));
}

}  // namespace

BOOL CSettingsPropertySheet::OnInitDialog() {
  Base::OnInitDialog();
  SetDlgItemText(IDC_TREESHEET_HELP, LangText(kHelpButtonText));
  SetDlgItemText(IDOK, LangText(kOkButtonText));
  SetWindowText(LangText(kCaptionText));
  CenterWindow();
  return TRUE;
}

void CSettingsPropertySheet::OnHelp() { OpenHelpPage(m_hWnd, _T("stdwin\\options.htm")); }

// The help key and the Help button both end in OnHelp and are not passed on to the base class.
LRESULT CSettingsPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_HELP) {
    OnHelp();
    return TRUE;
  }
  if (msg == WM_COMMAND && LOWORD(wParam) == IDC_TREESHEET_HELP && HIWORD(wParam) == BN_CLICKED) {
    OnHelp();
    return 0;
  }
  return Base::WindowProc(msg, wParam, lParam);
}

BOOL IsKeysPageOffered() {
  CReserveCryptProvider provider;
  // The provider may be used only after IsAvailable has said yes; the order of the two tests
  // ensures that.
  return provider.IsAvailable() && !provider->IsPasswordBased(0);
}

BOOL IsMailPageOffered() { return !g_pOEMInfo || g_pOEMInfo->IS_USE_FIXED_LOG_EMAIL == 0; }

INT_PTR ShowProgramSettings(int startPage, void (*onSaved)()) {
  CConfigurationInfo config;
  config.Load();
  CSettingsPropertySheet sheet;
  COptionDlg options(&config);
  CConnectionSettings connection(&config);
  CMailSettingsPage mail(&config, IDD_MAIL_SETTINGS);
  CKeysPropDlg keys;
  CAdviserSettigsPage adviser;

  TitlePage(&options, kOptionsTitle);
  sheet.AddPage(&options);
  TitlePage(&connection, kConnectionTitle);
  sheet.AddPage(&connection);
  if (IsKeysPageOffered()) {
    TitlePage(&keys, kKeysTitle);
    sheet.AddPage(&keys);
  }
  if (IsMailPageOffered()) {
    TitlePage(&mail, kMailTitle);
    sheet.AddPage(&mail);
  }
  sheet.AddPage(&adviser);
  // The index counts only the pages added above. Options is 0 and connection 1, but mail is 3 with
  // the keys page and 2 without it.
  sheet.SetInitialPage(startPage);

  const INT_PTR result = sheet.DoModal();
  if (result == IDOK) {
    if (!config.Save()) ShowInfoMessage(kSaveFailedText, 0);
    // Reads the shared configuration again from what is stored, before onSaved runs, so that the
    // callback finds the current values there.
    CReserveState::confInfo.Load();
    if (onSaved) onSaved();
  }
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  return result;
}
