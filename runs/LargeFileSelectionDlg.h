#pragma once
// CLargeFileSelectionDlg: the large, resizable form of a set's source
// selection: the tree of sources beside the files of the selected folder.
// OK writes the checks into the set's inclusion and exclusion lists; Cancel
// leaves the set as it was. Callers give it a copy of the set they edit and
// take the copy's lists back after OK.
#include "platform/ui/Dialog.h"
#include "resources/runs.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/BackupFileTreeCtrl.h"

class CDirInfo;

class CLargeFileSelectionDlg : public CDialog {
 public:
  enum { IDD = IDD_LARGE_FILE_SELECTION };
  CLargeFileSelectionDlg(CWnd* parent, CDirInfo* set);
  ~CLargeFileSelectionDlg() override;
  LPCTSTR GetLangBlock() const override { return _T("LargeFileSelectionDlg"); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  CBackupFileTreeCtrl& GetTree() { return m_Tree; }
  CBackupFileListCtrl& GetFileList() { return m_Files; }
  // Places tree, list and buttons for a client area of cx by cy pixels;
  // the first call measures the margin and the gap of the template.
  void Layout(int cx, int cy);

 private:
  void OnSize(UINT type, int cx, int cy);
  void OnSelChanged(NMHDR* header, LRESULT* result);
  void OnAddNetworkFolder();

  CBackupFileTreeCtrl m_Tree;
  CBackupFileListCtrl m_Files;
  int m_nMargin = -1;   // the tree's distance from the client's left edge
  int m_nHalfGap = -1;  // half the distance between tree and list
  CDirInfo* m_pSet;     // the caller's
};
