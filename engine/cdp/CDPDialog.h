#pragma once
// CCDPDialog: the window part of the continuous-protection monitor. It
// keeps the tool's window handle and fills the window's three state lines
// (the protected set, the watching, the last backup) whenever they change;
// the window itself is the program's, which sets the texts through
// SetItemTextUI.
#include "engine/cdp/CDP.h"

class CCDPDialog : public CCDP {
 public:
  // The state lines of the window, in their order there.
  enum ELine { LINE_SET, LINE_WATCH, LINE_BACKUP };

  // Called by the window when it is made: shows the state lines.
  void InitDialog();
  void TimerAction(int64_t now = 0) override;

 protected:
  void ChangeLogUI(int mode, const TCHAR* text) override;
  // Shows `text` in the window's state line `line` (an ELine).
  virtual void SetItemTextUI(int line, const TCHAR* text) = 0;

  HWND m_hCDPWnd = nullptr;

 private:
  void ShowTexts();
  KString m_strShown[3];
};
