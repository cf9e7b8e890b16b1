#pragma once
// CNetworkAdminViewPage: a page of a set template's wizard. Mode 1 keeps
// the template's volume slots, the mount points of the managed computers
// that the set wizard offers instead of this computer's (saved at every
// change); mode 2 shows the template's backup sets in the set tree, whose
// menu adds (from nothing or from a shipped set template), edits and
// deletes them with the program's set wizard while the engine's sets file
// is the template's; mode 3 chooses, in the managed computers' tree, which
// computers may use the template (its access list, written when the page
// is left).
#include <memory>

#include "platform/ui/PropertySheet.h"
#include "resources/shell.h"
#include "shell/FoldersView.h"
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

  // The commands of the set tree's menu: a new set (ID_NEW_SET), the
  // chosen set edited (ID_EDIT_SET) or deleted (ID_DELETE_SET), a new set
  // from set template i (ID_TEMPLATE_FIRST + i). Without a chosen set the
  // set commands do nothing.
  void OnAddSet();
  void OnEditSet();
  void OnDeleteSet();
  void OnImportTemplate(UINT command);
  void ReloadSets();
  // Runs the set wizard on a set of the template (null: a new one), which
  // offers the template's volumes; none kept: message IDS_NO_DISKS instead.
  void RunSetWizard(CDirInfo* set, int asNew);
  // The set wizard's volumes (g_DriveArray) become the template's slots
  // that hold a mount point; FALSE after message IDS_NO_DISKS when none does.
  BOOL ValidateDisks();

  // Made in OnInitDialog in the place of the frame IDC_NAV_FRAME, hidden
  // but on the sets page; the page gets its commands.
  CFoldersView m_Sets;
  CNetworkAdminClientsTreeCtrl m_Tree;
  CNetworkAdminDiskView m_Disks;

 private:
  std::unique_ptr<CNAAssociatedDisksDatabase> m_pDisks;
  int m_nMode;
  CBSDataBaseInfo* m_pTemplate;
  CNetworkAdminDatabase* m_pDatabase;
  BOOL m_bLast;
};
