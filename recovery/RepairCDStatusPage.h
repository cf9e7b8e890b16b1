#pragma once
// CRepairCDStatusPage: makes the recovery media. The build runs on a worker
// thread from the moment the page is first shown; four status lines and the
// progress band of the sheet follow it, Back, Next and Cancel are disabled
// and closing the sheet is refused until it has ended. Then the page copies
// the build's errors and instruction file into the media record, uploads
// the image when that was asked for, and goes on to the next page by
// itself.
//
// The worker never touches a window: it leaves its status lines and
// progress here under a lock, and the page's timer shows them.
#include <memory>
#include <mutex>

#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"
#include "util/KString.h"

class CRecoveryMediaBuild;
struct CRepairMediaInfo;

class CRepairCDStatusPage : public CPropertyPage {
 public:
  explicit CRepairCDStatusPage(CRepairMediaInfo* info);
  ~CRepairCDStatusPage() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  // TRUE only once the build has ended.
  BOOL OnQueryCancel() override;
  const MessageMap* GetMessageMap() const override;
  void OnTimer(UINT_PTR id);

 protected:
  // The upload of the finished image to the FTP server the user logs on to.
  void UploadImage();
  void ShowPending();

  CHTMLStatic m_Text;
  CRepairMediaInfo* m_pInfo;
  std::unique_ptr<CRecoveryMediaBuild> m_pBuild;
  // The build (and the upload after it) has ended.
  BOOL m_bEnded = FALSE;

  // What the worker reported last and the timer has not shown yet.
  std::mutex m_Lock;
  KString m_Lines[4];
  bool m_bLineChanged[4] = {};
  int m_nProgress = -1;
};
