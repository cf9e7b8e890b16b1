#pragma once
// The last page of the restore wizard: the original places (the root item)
// or a folder; Finish runs the restore in the run window.
#include "gui/BrowseFolderTreeCtrl.h"
#include "platform/ui/Button.h"
#include "platform/ui/PropertySheet.h"
#include "resources/runs.h"
#include "runs/RestoreFromOnlineInfo.h"

class CDownloadWizardPage3 : public CPropertyPage {
 public:
  enum { IDD = IDD_RESTORE_TARGET_PAGE };
  LPCTSTR GetLangBlock() const override { return _T("DownloadWizardPage3"); }

  explicit CDownloadWizardPage3(CRestoreFromOnlineInfo* request);

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  CBrowseFolderTreeCtrl& GetFolderTree() { return m_Tree; }
  HTREEITEM GetRootItem() const { return m_hRoot; }

 protected:
  void OnSelectionChanged(NMHDR* header, LRESULT* result);
  void OnNewFolder();

 private:
  void UpdatePathLine();
  // The question before a restore to the original places (the root item);
  // TRUE when the user said yes.
  BOOL ConfirmOriginalPlaces(const CRestoreInfo& info);

  CRestoreFromOnlineInfo* m_pRequest;
  CBrowseFolderTreeCtrl m_Tree;
  HTREEITEM m_hRoot = nullptr;
  CButton m_NewFolder;
};
