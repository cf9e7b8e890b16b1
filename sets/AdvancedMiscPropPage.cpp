/*
 * Shows a set's further options and moves them straight between the controls and the set's own
 * fields, so the page holds no copy of them. Opening the page then fits captions, visibility and
 * enabling to the language, the set's storage and its patch mode.
 */
#include "sets/AdvancedMiscPropPage.h"

#include "engine/core/ReserveSet.h"
#include "engine/storages/StorageKind.h"
#include "gui/LangManager.h"

BOOL CAdvancedMiscPropPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (g_pLangManager) {
    SetDlgItemText(IDC_BSW_OPTION_14107, g_pLangManager->GetMessage(IDS_TEST_ARCHIVE_AFTER_RUN));
    SetDlgItemText(IDC_ADVM_ZIP_COPY, g_pLangManager->GetMessage(IDS_KEEP_ZIP_COPY));
    if (CLangIdentInfo* patch = g_pLangManager->FindKeyInNamedBlock(_T("BSWizardPage"), _T("1551")))
      SetDlgItemText(IDC_ADVM_PATCH_MODE, patch->m_strValue);
    // The label reads up to where the number of its text would stand.
    KString label = g_pLangManager->GetMessage(IDS_SPLIT_FILES_LARGER_THAN, 0);
    // With a text such as "Split files larger than 0 KB" Find gives 24 and the label keeps the 24
    // characters before the zero; without a zero the text stays whole.
    const int zero = label.Find('0');
    if (zero >= 0) label = label.Left(zero);
    SetDlgItemText(IDC_ADVM_THRESHOLD_LABEL, label);
  }
  // The disc option is the disc recorder's alone.
  if (CWnd* cd = GetDlgItem(IDC_ADVM_CD_OPTION))
    cd->ShowWindow(CStorageKind::Of(*m_pSet).Form == CStorageKind::FORM_RECORDER ? SW_SHOW : SW_HIDE);
  if (CWnd* zip = GetDlgItem(IDC_ADVM_ZIP_COPY))
    zip->ShowWindow(m_pSet->m_nStorageType == CReserveSet::STORAGE_ZIP_COPY_FOLDER ? SW_SHOW : SW_HIDE);
  // The threshold follows the patch mode the set had when the page opened.
  const BOOL patch = m_pSet->m_nPatchMode == 1;
  // Only a mode of exactly 1 enables these three; a control the dialog lacks is skipped.
  for (int id : {IDC_ADVM_THRESHOLD_LABEL, IDC_ADVM_THRESHOLD, IDC_ADVM_THRESHOLD_UNIT})
    if (CWnd* w = GetDlgItem(id)) w->EnableWindow(patch);
  return TRUE;
}

void CAdvancedMiscPropPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Check(dx, IDC_ADVM_CD_OPTION, m_pSet->m_nCDOption);
  DDX_Check(dx, IDC_ADVM_ZIP_COPY, m_pSet->m_nZipCopyOption);
  DDX_Check(dx, IDC_BSW_OPTION_14107, m_pSet->m_nMiscOptionA);
  DDX_Check(dx, IDC_ADVM_OPTION_14108, m_pSet->m_nMiscOptionB);
  DDX_Check(dx, IDC_ADVM_PATCH_MODE, m_pSet->m_nPatchMode);
  DDX_Text(dx, IDC_ADVM_THRESHOLD, m_pSet->m_nPatchThresholdKB);
}
