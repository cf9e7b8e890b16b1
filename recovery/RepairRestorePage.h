#pragma once
// CRepairRestorePage: the last page of the restore road. It receives up to
// two temporary files (from the search page or the FTP server): a repair
// file, and a sets file of a backup (plain ".dat", zipped ".zip" or
// enciphered ".pgp"). It asks which parts to restore, keeps the
// configuration as it is now as a repair file in the documents folder,
// has the engine restore, and offers the set import, or leaves an
// enciphered sets file to the archive page after it.
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"
#include "util/KString.h"

class CRepairRestorePage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairRestorePage"); }

  explicit CRepairRestorePage(UINT templateId);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;
  // The line under the boxes: what the unticked keys and settings leave
  // behind.
  void ShowUntickedNote();

  UINT GetTemplateId() const { return m_nTemplate; }
  // The safety copy of the last restore (empty when none was kept).
  const KString& GetSafetyCopy() const { return m_strSafetyCopy; }

  // Temporary copies, empty when there is none; the archive page reads the
  // sets file through a pointer.
  KString m_strConfigFile;
  KString m_strSetsFile;
  int m_bImportSets = 1;
  // What the engine restores besides the sets: the program's settings, and
  // the encryption keys. The sheet clears both: the user ticks what is to
  // be restored.
  int m_bRestoreSettings = 1;
  int m_bRestoreKeys = 1;

 protected:
  UINT m_nTemplate;
  CHTMLStatic m_Header;
  KString m_strSafetyCopy;
  // Whether the repair file holds settings and keys at all.
  BOOL m_bHoldsSettings = FALSE;
  BOOL m_bHoldsKeys = FALSE;
};
