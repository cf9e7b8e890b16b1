#pragma once
// CGetFilesToBackupProcessStatusDlg: a small modal progress window that runs
// one procedure on a worker thread and closes when it returns. Its default
// procedure collects what a backup of a set would take; other windows give
// it their own procedure and use it as a waiting window with an animation,
// a status line, an action line and Cancel.
//
// The window looks at the worker on a timer, and the worker tells it at once
// when the procedure returns, so that the window closes then rather than at
// its next look (up to half a second of every load was that wait).
//
// Cancel never stops the worker by force: it makes the answer to the
// engine's "go on?" a no, and the window waits for the worker. The dialog
// ends with IDOK when the procedure ran to its end, IDCANCEL after Cancel or
// when the set could not be locked (the list is then not complete).

#include <atomic>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/ProcessObject.h"
#include "platform/ui/AnimateCtrl.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"

class CDirInfo;

// The default procedure's argument and result.
struct CGetFilesToBackupProcessStatusInfo {
  CDirInfo* pSet = nullptr;
  CFilesToBackupArray Files;
  // Passed negated to CDirInfo::GetFileListToArchive, whose 0 takes every
  // file the filters take and 1 the new and changed ones: nonzero here
  // collects all files.
  int nFlag = 0;
  IProcessMessageController* pController = nullptr;
  // Set by the procedure when the set could not be locked.
  int bLockFailed = 0;
};

class CGetFilesToBackupProcessStatusDlg : public CDialog, public IProcessMessageController {
 public:
  enum { IDD = IDD_GET_FILES_TO_BACKUP };
  static constexpr UINT_PTR POLL_TIMER = 100;
  static constexpr UINT POLL_TIMER_MS = 500;

  CGetFilesToBackupProcessStatusDlg(CGetFilesToBackupProcessStatusInfo* info, BOOL cancelEnabled);
  CGetFilesToBackupProcessStatusDlg(LPTHREAD_START_ROUTINE procedure, LPVOID argument, BOOL cancelEnabled);
  ~CGetFilesToBackupProcessStatusDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  // Language text `textNumber` in the status line; any thread.
  void SetStatusText(int textNumber);
  // The action line; any thread.
  void SetActionText(const TCHAR* text);

  int ProcessMessage(int type, void* data) override;

  static DWORD WINAPI CollectFileListThread(LPVOID info);

  BOOL IsCancelled() const { return m_bCancelled.load(); }
  BOOL IsWorkerRunning() const;

 protected:
  void OnTimer(UINT_PTR id);
  // The clip the window plays while its procedure runs: the search for
  // files, unless the procedure does something else.
  virtual LPCTSTR GetAnimationName() const { return _T("IDA_SEARCH"); }

 private:
  // The worker's thread: the procedure, then the word to the window.
  static DWORD WINAPI RunProcedure(LPVOID dialog);

  CAnimateCtrl m_Animation;
  HWND m_hDialog = nullptr;
  std::atomic<BOOL> m_bDone{FALSE};
  BOOL m_bEnded = FALSE;
  CGetFilesToBackupProcessStatusInfo* m_pInfo = nullptr;
  HANDLE m_hWorker = nullptr;
  std::atomic<BOOL> m_bCancelled{FALSE};
  BOOL m_bCancelEnabled;
  LPTHREAD_START_ROUTINE m_pProcedure;
  LPVOID m_pArgument;
};

// Collects the set's files (all, or the new and changed ones) into `files`
// while the collection dialog shows its progress; the
// collection dialog's result (IDOK only for a complete list).
INT_PTR CollectBackupSetFiles(CDirInfo* set, BOOL all, CFilesToBackupArray& files);
