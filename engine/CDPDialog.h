#pragma once
// CCDPDialog: the window part of the continuous-protection monitor. It
// keeps the tool's window handle and fills the window's three state lines
// (the protected set, the watching, the last backup) whenever they change;
// the window itself is the program's, which sets the texts through
// SetItemTextUI.
#include "engine/CDP.h"

class CCDPDialog : public CCDP {
 public:
  // The state lines of the window.
  enum { IDC_CDP_SET_TEXT = 1013, IDC_CDP_WATCH_TEXT = 1014, IDC_CDP_BACKUP_TEXT = 1015 };

  // Called by the window when it is made: shows the state lines.
  void InitDialog();
  void TimerAction(int64_t now = 0) override;

 protected:
  void ChangeLogUI(int mode, const TCHAR* text) override;
  virtual void SetItemTextUI(int id, const TCHAR* text) = 0;

  HWND m_hWnd = nullptr;

 private:
  void ShowTexts();
  KString m_strShown[3];
};
