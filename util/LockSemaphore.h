#pragma once
// CLockSemaphore: the system's lock. Unnamed, it is a mutex inside this
// process; named, it serialises processes ("Global\" + name: every process
// on the computer, any account; "Local\" + name: the processes of this user).
// Either way it is recursive for its owning thread, and a thread or process
// that ends while holding it lets it go. CLockGuard holds one for a scope.

#include <atomic>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class noncopyable {
 public:
  noncopyable(const noncopyable&) = delete;
  noncopyable& operator=(const noncopyable&) = delete;

 protected:
  noncopyable() = default;
  ~noncopyable() = default;
};

class CLockSemaphore : private noncopyable {
 public:
  CLockSemaphore();
  CLockSemaphore(const TCHAR* name, int global);
  virtual ~CLockSemaphore();

  // Nonzero when the mutex exists or could be made (or, made by another
  // account, opened). Lock and UnLock call it again while it fails.
  int CreateHandle();
  // Nonzero when taken within the time (INFINITE allowed); a mutex whose
  // owner ended while holding it counts as taken.
  int Lock(DWORD milliseconds);
  int TryLock() { return Lock(0); }
  // Zero when this thread does not hold it.
  int UnLock();
  // The name without its namespace.
  KString GetName() const;

 private:
  KString m_name;  // empty, or "Global\name" / "Local\name"
  std::atomic<HANDLE> m_hMutex{nullptr};
};

template <class T>
class CLockGuard {
 public:
  explicit CLockGuard(T& lock) : m_lock(lock), m_bLocked(lock.Lock(INFINITE)) {}
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;
  // Releases only what it took: a failed Lock must not release a hold of an
  // outer scope on the same thread.
  virtual ~CLockGuard() {
    if (m_bLocked) m_lock.UnLock();
  }

 private:
  T& m_lock;
  int m_bLocked;
};
