#pragma once
// CCopyFilesPage1: the first step of the copy-files wizard: where the copies
// go, how many, and whether they are read back and earlier copies cleared
// first. Ends with OK only with a target and a number of copies in range;
// the target then ends with the separator and is remembered for next time.

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"
#include "runs/CopyFilesInfo.h"

class CCopyFilesPage1 : public CDialog {
 public:
  enum { IDD = IDD_COPY_FILES_PAGE1 };
  // The last target, under the program key of the user.
  static constexpr const TCHAR* kTargetValue = _T("CopyTargetPath");

  CCopyFilesPage1(CCopyFilesInfo* job, CWnd* parent);
  LPCTSTR GetLangBlock() const override { return _T("CreateOVDiskPage1"); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  void OnOK() override;
  void OnBrowse();
  void OnShowFiles();
  // The target field got the keyboard focus: its text is selected, so that
  // typing replaces the remembered target instead of adding to it.
  void OnTargetFocus();

  CComboBox& GetTargetCombo() { return m_Target; }

 private:
  LRESULT OnSelectTarget(WPARAM, LPARAM);

  CCopyFilesInfo* m_pJob;
  CComboBox m_Target;
};
