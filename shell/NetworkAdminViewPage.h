#pragma once
// CNetworkAdminViewPage: a page of a set template's wizard. Mode 2 lists
// the template's backup sets and adds, edits and deletes them with the
// program's set wizard while the engine's sets file is the template's;
// mode 3 chooses, in the managed computers' tree, which computers may use
// the template (its access list, written when the page is left).
#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "storage/NetworkAdminClientsTreeCtrl.h"

class CNetworkAdminViewPage : public CPropertyPage {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_VIEW_PAGE };
  enum { MODE_SETS = 2, MODE_ACCESS = 3 };
  enum { IDS_NO_SETS = 2395 };
  LPCTSTR GetLangBlock() const override { return _T("NetworkAdminViewPage"); }

  CNetworkAdminViewPage(int mode, CBSDataBaseInfo* templateInfo, CNetworkAdminDatabase* database, BOOL last);

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  void OnAddSet();
  void OnEditSet();
  void OnDeleteSet();
  void ReloadSets();
  // Runs the set wizard on a set of the template (null: a new one).
  void RunSetWizard(CDirInfo* set, int asNew);

  CListBox m_Sets;
  CNetworkAdminClientsTreeCtrl m_Tree;

 private:
  int m_nMode;
  CBSDataBaseInfo* m_pTemplate;
  CNetworkAdminDatabase* m_pDatabase;
  BOOL m_bLast;
};
