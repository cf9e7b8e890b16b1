#pragma once
// CRepairDestinationPage: where the repair information goes or lies, in the
// direction of the repair way the sheet shares with it:
// - saving (way 1): the engine saves the repair information into a
//   temporary file, which is then stored in a folder as
//   "repair_backup_<day>.<month>.<year>_<hour>.<minute>.<second>.rep" or on
//   an FTP server as the storage's repair information; after that the
//   program records that repair information exists and the wizard closes;
// - restoring (any other way): a folder choice goes on to the search page;
//   an FTP server is read here, into the restore page's files.
// It is the only page of the wizard that saves the repair information
// before a backup (mode 3).
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"
#include "util/KString.h"

class CRepairRestorePage;

class CRepairDestinationPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairDestinationPage"); }

  // The full wizard's layout (IDD_REPAIR_DESTINATION) or the reduced one.
  explicit CRepairDestinationPage(UINT templateId);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;

  // False when the way is saving (or unknown), true otherwise.
  BOOL IsRestoreWay() const;
  void UpdateStatusText();
  void UpdateWizardButtons();
  void UpdateControlTexts();
  // The FTP choice below the folder's field on the saving way, right below
  // the folder choice on the other (where the field is hidden).
  void PlaceSecondChoice();
  void OnBrowse();
  // Stores the saved repair information at the chosen place. Nonzero on
  // success; 0 on failure (told) or when the FTP logon was cancelled.
  int StoreRepairFile(const KString& tempFile);
  // Fetches the repair information from an FTP server into the restore
  // page's files. Nonzero on success.
  int DownloadRepairFiles();
  // Copies with the status line telling so; nonzero on success.
  int CopyRepairFile(const KString& source, const KString& target);

  // The int that holds the repair way (the way page's, the disk page's or
  // the sheet's); set by the sheet.
  int* m_pWay = nullptr;
  CRepairRestorePage* m_pRestorePage = nullptr;
  // 0 a folder, 1 an FTP server; the search page reads it.
  int m_nChoice = 0;
  KString m_strFolder;

 protected:
  UINT m_nTemplate;
  CHTMLStatic m_Header;
  CHTMLStatic m_Status;
};
