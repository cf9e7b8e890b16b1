#pragma once
// CImportKeyDumpDlg: takes a pasted key dump and imports its key; a dump
// that cannot be read keeps the dialog open with the text for correction.
#include "platform/ui/Dialog.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/sets.h"

class CImportKeyDumpDlg : public CDialog {
 public:
  enum { IDD = IDD_IMPORT_KEY_DUMP };
  LPCTSTR GetLangBlock() const override { return _T("ImportKeyDumpDlg"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }

  explicit CImportKeyDumpDlg(CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;

 protected:
  CString m_strText;
  CFont m_Font;
  CToolTipCtrl m_ToolTip;  // says what goes into the text box
};
