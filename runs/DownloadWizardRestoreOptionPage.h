#pragma once
// The first page of the restore wizard: the whole tree or its checked items,
// the restore point, the registry, and whether the user picks the folder
// that fetched archives go to.
#include "platform/ui/ComboBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/runs.h"
#include "runs/RestoreFilesTreeCtrl.h"
#include "runs/RestoreFromOnlineInfo.h"
#include "util/DynamicMemoryBlock.h"

class CDownloadWizardRestoreOptionPage : public CPropertyPage {
 public:
  enum { IDD = IDD_RESTORE_OPTION_PAGE };
  LPCTSTR GetLangBlock() const override { return _T("DownloadWizardRestoreOptionPage"); }

  explicit CDownloadWizardRestoreOptionPage(CRestoreFromOnlineInfo* request);

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;

  CRestoreFilesTreeCtrl* Tree = nullptr;
  int GetRestorePointCount() const { return static_cast<int>(m_RestorePoints.GetSize() / sizeof(int64_t)); }

 private:
  int64_t RestorePointAt(int index) const;
  // A choice none of whose files is in the backup of its restore point (all
  // of them deleted by then, as after a backup of an emptied folder) would
  // restore nothing: the newest older backup that holds them is offered,
  // and taken as the restore point with Yes. FALSE when the page stays.
  BOOL OfferBackupHoldingChoice();

  CRestoreFromOnlineInfo* m_pRequest;
  CDynamicMemoryBlock m_RestorePoints{0, 1024};
  CComboBox m_Points;
  int m_nChooseFetchFolder = 0;
};
