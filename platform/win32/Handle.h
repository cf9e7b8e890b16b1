#pragma once
// Kernel handles. A HANDLE points at a KernelObject; every kind of object
// (thread, process, mutex, event, file) derives from it and says how to wait
// for it. Objects are reference-counted so that a handle may be duplicated
// and closed in any order; CloseHandle drops one reference.

#include <atomic>

#include "platform/win32/WinTypes.h"

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;

  // Waits up to `milliseconds` (INFINITE allowed) for the object to be
  // signalled; WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds);

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<int> refs_{1};
};

// The object behind a handle, or null for null and INVALID_HANDLE_VALUE.
KernelObject* ObjectFromHandle(HANDLE handle);
inline HANDLE HandleFromObject(KernelObject* object) { return static_cast<HANDLE>(object); }

BOOL CloseHandle(HANDLE handle);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Another handle to the same object (the process is always this one).
BOOL DuplicateHandle(HANDLE source, HANDLE* target);
