#pragma once
// CShortcutWizardPage1: the backup set a new shortcut starts, chosen from a
// list of the sets database. The list holds a set object per row while the
// page is shown; leaving the page frees them, coming back reads the sets
// again.
#include <vector>

#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CDirInfo;

class CShortcutWizardPage1 : public CPropertyPage {
 public:
  explicit CShortcutWizardPage1(CDirInfo* set);
  ~CShortcutWizardPage1() override;
  LPCTSTR GetLangBlock() const override { return _T("ShortcutWizardPage1"); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnKillActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;

  TListCtrl& GetList() { return m_List; }

 private:
  void FillList();
  void ReleaseSets();
  void OnListDblClk(NMHDR* header, LRESULT* result);

  TListCtrl m_List;
  // The set objects the rows point to, owned here so that none outlives the
  // page however the sheet closes.
  std::vector<CDirInfo*> m_Sets;
  CDirInfo* m_pSet;  // the wizard's own set, not owned
  HICON m_hPicture = nullptr;
};
