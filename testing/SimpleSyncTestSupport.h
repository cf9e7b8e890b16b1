#pragma once
// What the tests of the storage synchronisation share, in the engine and
// in the windows that start one.
#include <chrono>
#include <thread>

#include "engine/sync/BackupStorageSimpleSync.h"

namespace synctest {

// Waits for a scan the sync started to end: the scan tells no one, so its
// flag is watched, up to a deadline far beyond any scan of the tests.
// False when it did not end.
inline bool WaitForScanEnd(const CBackupStorageSimpleSync& sync) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (sync.IsScanStarted() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !sync.IsScanStarted();
}

}  // namespace synctest
