#pragma once
// CShareTapeUnitDlg: the port and the password with which the device
// console shares a tape unit, under the unit's name. The caller sets the
// unit's line and the port before it runs and reads port and password
// after OK.
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "util/KString.h"

class CShareTapeUnitDlg : public CDialog {
 public:
  enum { IDD = IDD_SHARE_TAPE_UNIT };
  LPCTSTR GetLangBlock() const override { return _T("ShareTapeUnitDlg"); }
  // A port the window layer's range check takes, and the shortest password.
  static constexpr UINT MIN_PORT = 1;
  static constexpr UINT MAX_PORT = 64000;
  static constexpr int MIN_PASSWORD_LENGTH = 6;

  explicit CShareTapeUnitDlg(CWnd* parent = nullptr) : CDialog(IDD, parent) {}

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

  KString m_strUnit;  // the unit as the windows name it (DescribeTapeUnit)
  UINT m_nPort = 0;
  CString m_strPassword;
};
