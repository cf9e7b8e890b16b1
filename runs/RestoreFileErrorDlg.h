#pragma once
// CRestoreFileErrorDlg: one file could not be restored. The user may give
// another path and the engine's choices, go on, skip, or stop the restore.
// End codes: IDOK (the question updated), IDCANCEL (unchanged), or
// IDC_RFE_STOP (stopping was confirmed).
#include "engine/base/ProcessMessages.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"

class CRestoreFileErrorDlg : public CDialog {
 public:
  enum { IDD = IDD_RESTORE_FILE_ERROR };
  LPCTSTR GetLangBlock() const override { return _T("RestoreFileErrorDlg"); }

  explicit CRestoreFileErrorDlg(CRestoreErrorQuestion* question, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnBrowse();
  void OnAfterReboot();
  void OnStop();

 private:
  CRestoreErrorQuestion* m_pQuestion;
  CString m_strPath;
  int m_nAfterReboot = 0;
  int m_nChoice = 0;
};
