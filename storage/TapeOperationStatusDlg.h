#pragma once
// CTapeOperationStatusDlg: runs one operation of the device console on a
// tape unit or a disc recorder, on a worker thread, while it shows an
// animation, the engine's status texts, the device by its model, how far
// the work is and Cancel. For a tape it is the controller of the engine
// process that opens the unit, so the engine's "go on?" learns of Cancel.
//
// How far: where the engine tells it (PM_PROGRESS: the bytes of a tape read
// or erased of all) or the drive does (the share of a disc blanked), a bar
// that measures it with the amount beside; where nothing tells it (the
// kernel's long erase, a retension), a bar whose block only moves. The time
// the work has taken stands beside either.
//
// The console runs it through Run, which repeats an operation that left
// errors for as long as the user asks for it in the error list.
//
// Ends with IDOK when the worker ran to its end (the errors, if any, are in
// the error list), IDCANCEL when the user stopped the operation or the
// recorder failed (that failure was shown at once and is never retried).
#include <atomic>
#include <cstdint>

#include "engine/catalog/FilesToBackupArray.h"
#include "engine/base/ProcessObject.h"
#include "platform/ui/AnimateCtrl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/storage.h"
#include "util/KStringArray.h"

class CTapeOperationStatusDlg : public CDialog, public IProcessMessageController {
 public:
  enum { IDD = IDD_TAPE_OPERATION_STATUS };
  LPCTSTR GetLangBlock() const override { return _T("TapeOperationStatusDlg"); }
  static constexpr UINT_PTR POLL_TIMER = 100;
  static constexpr UINT POLL_TIMER_MS = 500;
  // The moving block's pace where nothing measures the work.
  static constexpr int MARQUEE_MS = 40;

  // The operations, as the console numbers them.
  enum Operation {
    OP_FORMAT = 1,        // a tape gets a new label; a disc is blanked quickly
    OP_ERASE = 2,         // a tape is erased and labelled; a disc is blanked fully
    OP_RETENSION = 3,     // tapes only
    OP_UNLOAD = 4,        // the tape or disc is ejected
    OP_READ_FILES = 5,    // the stored files of a tape, the files of a disc
    OP_READ_WHOLE = 6,    // every file of a tape read and checked (tapes only)
  };

  // One row of the console: a tape unit (by its name) or a recorder (by
  // its title, the address the recorder access knows it by).
  class CDeviceInfo {
   public:
    BOOL IsTape() const { return !m_strTapeUnit.IsEmpty(); }
    const KString& GetName() const { return IsTape() ? m_strTapeUnit : m_strRecorder; }
    KString m_strTapeUnit;
    KString m_strRecorder;
  };

  // `files` receives what is listed (operations 5 and 6), `errors` the
  // failures of a tape operation; both stay the caller's.
  CTapeOperationStatusDlg(int operation, const CDeviceInfo* device, const KString& label, CFilesToBackupArray* files,
                          KStringArray* errors, CWnd* parent = nullptr);
  ~CTapeOperationStatusDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  int ProcessMessage(int type, void* data) override;

  BOOL IsWorkerRunning() const;
  BOOL IsStopped() const { return m_bStopped.load(); }
  const CToolTipCtrl& GetTips() const { return m_Tips; }
  // Shows what the worker told of its progress, and the time taken so far.
  void UpdateProgress();

  // The clock the time taken is counted by (C time in seconds): the
  // system's, or a test's (null: the system's again).
  static void SetClock(int64_t (*now)());

  // Runs the operation on the device until it leaves no errors, or the
  // user gives up in the error list, stops it, or it fails on a recorder.
  // Each attempt starts with an empty file list. TRUE when it succeeded.
  static BOOL Run(const CDeviceInfo* device, int operation, const KString& label, CFilesToBackupArray* files,
                  CWnd* parent);

 protected:
  void OnTimer(UINT_PTR id);

 private:
  static DWORD WINAPI WorkerProc(LPVOID self);
  void RunOnTape();
  void RunOnRecorder();
  // Language text `textNumber` in the status line; any thread.
  void SetStatusText(int textNumber);
  // How far the work is, from the worker's thread: `done` of `total` bytes.
  void SetProgress(uint64_t done, uint64_t total);
  // The operation on the device, as the tip of the status line and of the
  // animation says it.
  int OperationText() const;

  int m_nOperation;
  const CDeviceInfo* m_pDevice;
  KString m_strLabel;
  CFilesToBackupArray* m_pFiles;
  KStringArray* m_pErrors;
  std::atomic<BOOL> m_bStopped{FALSE};
  HANDLE m_hWorker = nullptr;
  CAnimateCtrl m_Animation;
  CProgressCtrl m_Progress;
  std::atomic<uint64_t> m_nDone{0}, m_nTotal{0};
  int64_t m_nStarted = 0;
  CToolTipCtrl m_Tips;
};
