#pragma once
// CSendFailedBackupDlg: the question the user gets when a finished backup
// could not be sent to the set's remote storage. It only collects one of
// four choices (the radio buttons in template order, 0 to 3); the third can
// be withheld by the caller.
#include "platform/ui/Dialog.h"
#include "platform/ui/Static.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/storage.h"
#include "util/KString.h"

class CSendFailedBackupDlg : public CDialog {
 public:
  enum { IDD = IDD_SEND_FAILED_BACKUP };
  // What the choices ask of the engine.
  enum { CHOICE_RETRY = 0, CHOICE_NEXT_RUN = 1, CHOICE_BEFORE_BACKUP = 2, CHOICE_DO_NOT_SEND = 3 };
  LPCTSTR GetLangBlock() const override { return _T("SendFailedBackupDlg"); }
  explicit CSendFailedBackupDlg(CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const CToolTipCtrl& GetTips() const { return m_Tips; }

  CStatic m_Icon;
  int m_bThirdChoiceUnavailable = 0;  // set by the caller before DoModal
  int m_nChoice = -1;                 // -1: the second choice is preselected
  // Whose backup, where it was to go and why it did not: set by the caller
  // before DoModal. The prompt is the language file's own; these are its
  // tip (without a set, it has none).
  KString m_strSetName, m_strStorage, m_strReason;

 private:
  CToolTipCtrl m_Tips;
};
