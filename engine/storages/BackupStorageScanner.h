#pragma once
// CBackupStorageScanner: runs Scan on a thread of its own, so that a long
// listing keeps the window that asked for it alive. Cancel asks the scan
// to stop (it reads IsCancelled through the processor's callback); the
// thread ends by itself and IsStarted then turns 0.
#include <atomic>
#include <thread>

#include "engine/storages/BackupStorageProcessor.h"

class CBackupStorageScanner : public CBackupStorageProcessorCallback {
 public:
  CBackupStorageScanner() = default;
  CBackupStorageScanner(const CBackupStorageScanner&) = delete;
  CBackupStorageScanner& operator=(const CBackupStorageScanner&) = delete;
  // A derived class stops its scan (CancelAndWait) before its own members
  // go; this only joins the thread.
  ~CBackupStorageScanner() override;

  BOOL IsCancelled() override { return m_bCancelled; }
  // The work of the thread.
  virtual void Scan() = 0;

  // Starts a scan; a scan that is still running is joined first.
  void Start();
  void Cancel() { m_bCancelled = true; }
  BOOL IsStarted() const { return m_bStarted; }
  CBackupStorageProcessor::CStorageInfo& GetInfo() { return m_Info; }

 private:
  std::thread m_Thread;
  std::atomic<bool> m_bStarted{false};
  std::atomic<bool> m_bCancelled{false};
  CBackupStorageProcessor::CStorageInfo m_Info;
};
