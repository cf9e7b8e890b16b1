#pragma once
// CBackupFileLegendDlg: explains the four check pictures of the tree of
// backup sources, one line each.
#include "platform/ui/Dialog.h"
#include "platform/ui/ImageList.h"
#include "resources/runs.h"

class CBackupFileLegendDlg : public CDialog {
 public:
  enum { IDD = IDD_BACKUP_FILE_LEGEND };
  explicit CBackupFileLegendDlg(CWnd* parent) : CDialog(IDD, parent) {}
  LPCTSTR GetLangBlock() const override { return _T("BackupFileLegendDlg"); }
  BOOL OnInitDialog() override;

 private:
  CImageList m_Checks;
};
