/*
 * Runs Scan on one thread; Start joins the previous scan before clearing the cancel flag it may
 * still read.
 */
#include "engine/storages/BackupStorageScanner.h"

CBackupStorageScanner::~CBackupStorageScanner() {
  m_bCancelled = true;
  if (m_Thread.joinable()) m_Thread.join();
}

void CBackupStorageScanner::Start() {
  if (m_Thread.joinable()) m_Thread.join();
  m_bCancelled = false;
  m_bStarted = true;
  m_Thread = std::thread([this] {
    Scan();
    m_bStarted = false;
  });
}
