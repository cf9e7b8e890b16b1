#pragma once
// Stands for a running continuous-protection tool: holds the tool's
// per-user lock on a thread of its own (the lock belongs to the thread
// that took it) from construction until Release or destruction.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "engine/cdp/CDPToolAPI.h"
#include "util/LockSemaphore.h"

namespace ov::test {

class CRunningCDPToolLock {
 public:
  CRunningCDPToolLock() {
    std::promise<void> held;
    m_Thread = std::thread([this, &held] {
      CLockSemaphore lock(CCDPToolAPI::kRunningLockName, 0);
      const bool locked = lock.TryLock();
      EXPECT_TRUE(locked) << "the tool's lock is taken already";
      held.set_value();
      m_Release.get_future().wait();
      if (locked) lock.UnLock();
    });
    held.get_future().wait();
  }
  ~CRunningCDPToolLock() { Release(); }
  CRunningCDPToolLock(const CRunningCDPToolLock&) = delete;
  CRunningCDPToolLock& operator=(const CRunningCDPToolLock&) = delete;

  void Release() {
    if (!m_Thread.joinable()) return;
    m_Release.set_value();
    m_Thread.join();
  }

 private:
  std::promise<void> m_Release;
  std::thread m_Thread;
};

}  // namespace ov::test
