#pragma once
// CFTPStorageInfoDlg: scans one storage and reports what it holds: an HTML
// summary from a language template (sizes, recovery media, repair
// information, number of sets) and the sets found there with the space each
// uses. From the list's context menu a set that also exists here opens in
// the storage-contents viewer, and the archives of a set that exists only
// on the storage can be deleted.
//
// A property page, run on its own as a modal dialog: in a property sheet
// it would close through the sheet's buttons. The scan runs on the
// scanner's thread and hands the report to the GUI thread; closing stops a
// running scan and waits for it first.
#include <memory>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/storages/BackupStorageScanner.h"
#include "gui/HTMLStatic.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"

class CDirInfo;

class CFTPStorageInfoDlg : public CPropertyPage, public CBackupStorageScanner {
 public:
  // `storage` is read only and must outlive the dialog.
  CFTPStorageInfoDlg(const CBackupStorageInfo* storage, UINT dialogId, int templateTextId);
  ~CFTPStorageInfoDlg() override;
  LPCTSTR GetLangBlock() const override { return _T("FTPStorageInfoDlg"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override { ClosePage(); }
  void OnCancel() override { ClosePage(); }
  void Scan() override;
  const MessageMap* GetMessageMap() const override;

  // The report's HTML from the template and the scan's record.
  static KString MakeReport(const KString& templateText, CBackupStorageProcessor::CStorageInfo& info);
  // Asks question 520, then deletes every archive of the set (or lists
  // them, or does nothing) and scans again after a deletion.
  void DeleteSetArchives(CBackupStorageProcessor::CSetInfo* set);
  // The local set's storage contents shown in the viewer, read from the
  // storage of this report.
  void ShowSetContents(CDirInfo& local);
  void StartStorageScan();
  void CancelAndWait();
  // The local set kept under that name on a storage (letter case aside).
  static std::unique_ptr<CDirInfo> FindLocalSet(const KString& name);

  TListCtrl m_Sets;
  CHTMLStatic m_Report;
  CBackupStorageProcessorHolder m_Holder;
  const CBackupStorageInfo* m_pStorage;
  int m_nTemplateTextId;
  // Where the template puts the report, the list's label and the list.
  CRect m_ReportPlace, m_LabelPlace, m_ListPlace;

 protected:
  void ShowProgress(int textId);
  void ShowList(BOOL show);
  // The report `height` pixels high (the template's height at most), the
  // list's label and the list right below it, the list taking the rest.
  void PlaceReport(int height);
  void BuildReport();
  void ClosePage();
  void OnContextMenu(CWnd* window, CPoint point);
};
