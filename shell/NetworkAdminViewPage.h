#pragma once
// CNetworkAdminViewPage: a page of a set template's wizard. Mode 1 keeps
// the template's volume slots, the mount points of the managed computers
// that the set wizard offers instead of this computer's (saved at every
// change); mode 2 lists the template's backup sets and adds, edits and deletes them with the
// program's set wizard while the engine's sets file is the template's;
// mode 3 chooses, in the managed computers' tree, which computers may use
// the template (its access list, written when the page is left).
#include <memory>

#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "storage/NetworkAdminClientsTreeCtrl.h"
#include "storage/NetworkAdminDiskView.h"

class CNetworkAdminViewPage : public CPropertyPage {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_VIEW_PAGE };
  enum { MODE_DISKS = 1, MODE_SETS = 2, MODE_ACCESS = 3 };
  enum { IDS_NO_SETS = 2395, IDS_NO_DISKS = 2353 };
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
  // Runs the set wizard on a set of the template (null: a new one), which
  // offers the template's volumes; none kept: message IDS_NO_DISKS instead.
  void RunSetWizard(CDirInfo* set, int asNew);
  // The set wizard's volumes (g_DriveArray) become the template's slots
  // that hold a mount point; FALSE after message IDS_NO_DISKS when none does.
  BOOL ValidateDisks();

  CListBox m_Sets;
  CNetworkAdminClientsTreeCtrl m_Tree;
  CNetworkAdminDiskView m_Disks;

 private:
  std::unique_ptr<CNAAssociatedDisksDatabase> m_pDisks;
  int m_nMode;
  CBSDataBaseInfo* m_pTemplate;
  CNetworkAdminDatabase* m_pDatabase;
  BOOL m_bLast;
};
