#include "engine/cdp/CDPDialog.h"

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
  if (!m_hCDPWnd) return;
  const KString* texts[3] = {&GetSetText(), &GetWatchText(), &GetBackupText()};
  for (int i = 0; i < 3; ++i) {
    // Setting an unchanged text every second would only make the line flicker.
    if (m_strShown[i] == *texts[i]) continue;
    m_strShown[i] = *texts[i];
    SetItemTextUI(LINE_SET + i, *texts[i]);
  }
}
