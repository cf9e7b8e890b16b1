#pragma once
// CCopyFilesPage2: the second step of the copy-files wizard: it runs the
// copy worker on the job and shows its lines and progress. Cancel asks
// first and then lets the worker stop before its next file; once the worker
// has ended, the button closes the page. The page owns the worker and does
// not let it outlive the page.

#include <memory>

#include "gui/GradientProgressCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/runs.h"
#include "runs/CopyFilesInfo.h"
#include "runs/CopyThread.h"

class CCopyFilesPage2 : public CDialog {
 public:
  enum { IDD = IDD_COPY_FILES_PAGE2 };
  static constexpr UINT_PTR WATCH_TIMER = 325;
  static constexpr UINT WATCH_TIMER_MS = 500;

  CCopyFilesPage2(CCopyFilesInfo* job, CWnd* parent);
  ~CCopyFilesPage2() override;
  LPCTSTR GetLangBlock() const override { return _T("CreateOVDiskPage2"); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  void OnOK() override {}
  void OnCancel() override;

  // TRUE once the worker wrote (and, when asked, verified) every copy.
  BOOL IsComplete() const { return m_pThread && !m_pThread->IsRunning() && m_pThread->IsComplete(); }
  BOOL IsWorkerRunning() const { return m_pThread && m_pThread->IsRunning(); }
  CCopyThread* GetThread() { return m_pThread.get(); }

 protected:
  // The worker the page runs; tests give one that stands for a failing
  // medium.
  virtual std::unique_ptr<CCopyThread> MakeThread();
  void OnTimer(UINT_PTR id);
  void OnDestroy();

  CCopyFilesInfo* m_pJob;
  CListBox m_List;
  CGradientProgressCtrl m_Progress;
  std::unique_ptr<CCopyThread> m_pThread;
};

// Runs the copy wizard (both pages) over `files`. TRUE only when every copy
// of the list was written (and verified, when asked): the file splitter
// deletes the parts it handed over only then.
BOOL RunCopyFilesWizard(CFilesToBackupArray* files, int option, const TCHAR* target, int secondOption);
