#pragma once
// CRepairBurnPage: writes the finished recovery image to a blank disc of a
// recorder (libburn), on a worker thread, with the bytes written of all in
// its status line and the sheet's band. The recorders are listed by model
// and path, with the disc in each as it was when the page opened. Skipped
// for a removable drive, after a build with errors, and when the computer
// has no recorder. Unticking "write now" goes on without touching a drive.
#include <memory>
#include <vector>

#include "gui/HTMLStatic.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

class CCDRecorder;
struct CRepairMediaInfo;

class CRepairBurnPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairBurnPage"); }

  explicit CRepairBurnPage(CRepairMediaInfo* info);
  ~CRepairBurnPage() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void OnWriteNow();
  void SetBurnState(BOOL burning);

  int m_nWriteNow = 0;

 protected:
  CHTMLStatic m_Status;
  CHTMLStatic m_Header;
  CListBox m_Writers;
  // The recorders' addresses, in the list's order.
  std::vector<KString> m_WriterAddresses;
  std::unique_ptr<CCDRecorder> m_pRecorder;
  CRepairMediaInfo* m_pInfo;
};
