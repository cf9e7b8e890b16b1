/*
 * Shows the caller's unit and port, and closes with IDOK only once port and password have passed
 * their checks.
 */
#include "storage/ShareTapeUnitDlg.h"

#include "gui/MessageBoxes.h"

BOOL CShareTapeUnitDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetDlgItemText(IDC_SHARETAPE_UNIT, m_strUnit);
  return TRUE;
}

void CShareTapeUnitDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SHARETAPE_PORT, m_nPort);
  DDV_MinMaxUInt(dx, m_nPort, MIN_PORT, MAX_PORT);
  DDX_Text(dx, IDC_SHARETAPE_PASSWORD, m_strPassword);
}

void CShareTapeUnitDlg::OnOK() {
  // A port outside 1 to 64000 fails here, and the dialog stays open.
  if (!UpdateData(TRUE)) return;
  if (m_strPassword.GetLength() < MIN_PASSWORD_LENGTH) {
    ShowMessage(IDS_TAPE_SHARE_PASSWORD_SHORT, MB_ICONINFORMATION);
    return;
  }
  EndDialog(IDOK);
}
