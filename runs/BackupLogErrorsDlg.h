#pragma once
// CBackupLogErrorsDlg: the part of a set's log that one run wrote, as the
// log tree, after a run with errors or on request.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "resources/sets.h"
#include "runs/LogViewTreeCtrl.h"

class CReserveSet;

class CBackupLogErrorsDlg : public CDialog {
 public:
  enum { IDD = IDD_BACKUP_LOG_ERRORS };

  // `start` is where the run's section begins in the log
  // (CProcessLogger::GetLogStartPosition); the set must outlive the dialog.
  CBackupLogErrorsDlg(CReserveSet* set, int64_t start, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  CLogViewTreeCtrl& GetTree() { return m_Tree; }

 private:
  CReserveSet* m_pSet;
  int64_t m_nStart;
  CLogViewTreeCtrl m_Tree;
};
