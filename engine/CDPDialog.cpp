#include "engine/CDPDialog.h"

void CCDPDialog::InitDialog() {
  for (KString& shown : m_strShown) shown = _T("\x01");  // differs from any text: all are set
  ShowTexts();
}

void CCDPDialog::TimerAction(int64_t now) {
  CCDP::TimerAction(now);
  ShowTexts();
}

void CCDPDialog::ChangeLogUI(int mode, const TCHAR* text) {
  CCDP::ChangeLogUI(mode, text);
  ShowTexts();
}

void CCDPDialog::ShowTexts() {
  if (!m_hWnd) return;
  const KString* texts[3] = {&GetSetText(), &GetWatchText(), &GetBackupText()};
  const int ids[3] = {IDC_CDP_SET_TEXT, IDC_CDP_WATCH_TEXT, IDC_CDP_BACKUP_TEXT};
  for (int i = 0; i < 3; ++i) {
    // Setting an unchanged text every second would only make the line flicker.
    if (m_strShown[i] == *texts[i]) continue;
    m_strShown[i] = *texts[i];
    SetItemTextUI(ids[i], *texts[i]);
  }
}
