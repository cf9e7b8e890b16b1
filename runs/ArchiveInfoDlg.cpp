/*
 * Writes the figures of a tested archive into the dialog's controls as it opens; the comment alone
 * goes through a member and the data exchange. Without information no figures are filled in.
 */
#include "runs/ArchiveInfoDlg.h"

#include "gui/LangManager.h"
#include "resources/gui.h"

CArchiveInfoDlg::CArchiveInfoDlg(const CZipFileInfo* info, CWnd* parent) : CDialog(IDD, parent), m_pInfo(info) {}

void CArchiveInfoDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_ARCHIVE_COMMENT, m_strComment);
}

// The share that is left, not the share saved: 50 bytes packed from 200 give 25, and an archive
// larger than its contents gives more than 100.
KString CArchiveInfoDlg::FormatRatio(uint64_t compressed, uint64_t uncompressed) {
  // Nothing was compressed in an archive of empty files: no ratio but 0.
  const double ratio =
      uncompressed ? static_cast<double>(compressed) / static_cast<double>(uncompressed) * 100.0 : 0.0;
  KString text;
  text.FormatStrSum(ratio, 2);
  return text + _T(" %");
}

BOOL CArchiveInfoDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) SetDlgItemText(IDCANCEL, g_pLangManager->GetMessage(IDS_CLOSE_BUTTON));
  if (m_pInfo) {
    KString number;
    SetDlgItemText(IDC_ARCHIVE_FILES, number.FormatBigNumber(m_pInfo->Entries));
    SetDlgItemText(IDC_ARCHIVE_UNCOMPRESSED, KString::FormatSize(m_pInfo->Uncompressed));
    SetDlgItemText(IDC_ARCHIVE_COMPRESSED, KString::FormatSize(m_pInfo->Compressed));
    SetDlgItemText(IDC_ARCHIVE_RATIO, FormatRatio(m_pInfo->Compressed, m_pInfo->Uncompressed));
    m_strComment = static_cast<const TCHAR*>(m_pInfo->Comment);
    // The member was set after the base class's OnInitDialog, so the control gets the text here.
    UpdateData(FALSE);
  }
  return TRUE;
}
