#pragma once
// CShortcutWizardPage2: what the shortcut starts: the file list, a run, a
// full run, a silent run, or (for a set kept on a local archive) a copy of
// the archive. The wizard's last page.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CDirInfo;

class CShortcutWizardPage2 : public CPropertyPage {
 public:
  explicit CShortcutWizardPage2(CDirInfo* set);
  ~CShortcutWizardPage2() override;
  LPCTSTR GetLangBlock() const override { return _T("ShortcutWizardPage2"); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The run kind (SHORTCUT_* of SetShortcuts.h); a run by default.
  int m_nRunKind = 1;

 private:
  CDirInfo* m_pSet;  // the wizard's own set, not owned
  HICON m_hPicture = nullptr;
};
