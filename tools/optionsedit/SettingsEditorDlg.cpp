/*
 * Opens the maker's key and the edition's product key as the dialog starts, fills the controls
 * from them, and writes the controls back when OK is pressed. Both handles stay open while the
 * dialog lives, because loading and saving use the same pair. The destructor closes them, or
 * OnInitDialog does when one of them fails to open. Cancel reaches no saving code here.
 */
#include "tools/optionsedit/SettingsEditorDlg.h"

#include "resources/tools.h"
#include "util/KString.h"

// The edition is kept by reference, so it must outlive the dialog.
CSettingsEditorDlg::CSettingsEditorDlg(const CSettingsEdition& edition)
    : CDialog(IDD_SETTINGS_EDITOR, nullptr), m_Edition(edition) {}

CSettingsEditorDlg::~CSettingsEditorDlg() { CloseKeys(); }

const MessageMap* CSettingsEditorDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSettingsEditorDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_OE_BROWSE_QUEUE, &CSettingsEditorDlg::OnBrowseQueueFolder)
                                    .Command(IDC_OE_BROWSE_FTP_REDIRECT, &CSettingsEditorDlg::OnBrowseFtpRedirect)
                                    .Command(IDC_OE_BROWSE_CONSOLE_DB, &CSettingsEditorDlg::OnBrowseConsoleDatabase)
                                    .Command(IDC_OE_BROWSE_LOCAL_CACHE, &CSettingsEditorDlg::OnBrowseLocalCache);
  return &map;
}

// Each handle is nulled once closed, so the destructor's call after a failed start closes nothing
// twice.
void CSettingsEditorDlg::CloseKeys() {
  for (HKEY* key : {&m_hMakerKey, &m_hProductKey}) {
    if (*key) RegCloseKey(*key);
    *key = nullptr;
  }
}

BOOL CSettingsEditorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_Edition.m_pTitle);
  KString productPath;
  productPath.Format(_T("%s\\%s"), kMakerKey, m_Edition.m_pProgramWord);
  // Nothing is read or written unless both keys open.
  if (!OpenSettingsKey(kMakerKey, &m_hMakerKey) || !OpenSettingsKey(productPath, &m_hProductKey)) {
    // The maker's key may already be open when the product's key fails.
    CloseKeys();
    EndDialog(IDCANCEL);
    return TRUE;
  }
  LoadSettings(m_hWnd, m_hMakerKey, m_hProductKey);
  AddSettingTips(this, m_Tips);
  return TRUE;
}

void CSettingsEditorDlg::OnOK() {
  // A refused folder keeps the dialog open, its field chosen.
  if (!SaveSettings(m_hWnd, m_hMakerKey, m_hProductKey)) return;
  // Reached only after a successful save, so IDOK as the result means the settings were written.
  EndDialog(IDOK);
}

void CSettingsEditorDlg::OnBrowseQueueFolder() { BrowseForFolderField(m_hWnd, IDC_OE_QUEUE_FOLDER); }
void CSettingsEditorDlg::OnBrowseFtpRedirect() { BrowseForFolderField(m_hWnd, IDC_OE_FTP_REDIRECT); }
void CSettingsEditorDlg::OnBrowseConsoleDatabase() { BrowseForFolderField(m_hWnd, IDC_OE_CONSOLE_DB); }
void CSettingsEditorDlg::OnBrowseLocalCache() { BrowseForFolderField(m_hWnd, IDC_OE_LOCAL_CACHE); }
