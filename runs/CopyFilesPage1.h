#pragma once
// CCopyFilesPage1: the first step of the copy-files wizard: where the copies
// go, how many, and whether they are read back and earlier copies cleared
// first. Ends with OK only with a target and a number of copies in range;
// the target then ends with the separator and is remembered for next time.

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"
#include "runs/CopyFilesInfo.h"
#include "runs/CopyTargetCombo.h"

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
  // Whether the typed target is two absolute paths run together, as typing
  // one after the other gives ("/media/old//media/new"): the copies would
  // go to a folder nobody asked for. A "//" that starts a network path is
  // no such joint.
  static BOOL IsTwoPathsRunTogether(const KString& target);

  CComboBox& GetTargetCombo() { return m_Target; }

 private:
  CCopyFilesInfo* m_pJob;
  CCopyTargetCombo m_Target;
};
