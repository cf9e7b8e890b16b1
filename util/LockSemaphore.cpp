/*
 * Keeps one mutex handle that is created on construction or, if that failed, on a later Lock or
 * UnLock. The handle is atomic, so threads may race to create it; once set, it stays until the
 * destructor closes it.
 */
#include "util/LockSemaphore.h"

#include "platform/win32/Handle.h"
#include "platform/win32/Mutex.h"

namespace {

HANDLE CreateNamedOrNot(const KString& name) {
  // Null asks for an unnamed mutex, which no other process can reach by name.
  const TCHAR* text = name.IsEmpty() ? nullptr : static_cast<const TCHAR*>(name);
#ifdef UNICODE
  HANDLE mutex = CreateMutexW(nullptr, FALSE, text);
  // A mutex made by another account may only be opened, not made.
  if (!mutex && text) mutex = OpenMutexW(SYNCHRONIZE, FALSE, text);
#else
  HANDLE mutex = CreateMutexA(nullptr, FALSE, text);
  if (!mutex && text) mutex = OpenMutexA(SYNCHRONIZE, FALSE, text);
#endif
  return mutex;
}

}  // namespace

CLockSemaphore::CLockSemaphore() { CreateHandle(); }

CLockSemaphore::CLockSemaphore(const TCHAR* name, int global) {
  m_name = global ? _T("Global") : _T("Local");
  m_name += TCHAR('\\');
  m_name += name;
  CreateHandle();
}

CLockSemaphore::~CLockSemaphore() {
  if (HANDLE mutex = m_hMutex.load()) CloseHandle(mutex);
}

int CLockSemaphore::CreateHandle() {
  if (m_hMutex.load()) return 1;
  HANDLE mutex = CreateNamedOrNot(m_name);
  if (!mutex) return 0;
  HANDLE expected = nullptr;
  // Two threads may both have made one after a failed first try; one wins.
  if (!m_hMutex.compare_exchange_strong(expected, mutex)) CloseHandle(mutex);
  return 1;
}

int CLockSemaphore::Lock(DWORD milliseconds) {
  if (!CreateHandle()) return 0;
  DWORD result = WaitForSingleObject(m_hMutex.load(), milliseconds);
  // An abandoned wait also makes this thread the owner, so it needs an UnLock like any other hold.
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

int CLockSemaphore::UnLock() {
  if (!CreateHandle()) return 0;
  return ReleaseMutex(m_hMutex.load()) ? 1 : 0;
}

KString CLockSemaphore::GetName() const {
  // Only the first backslash ends the namespace: "Global\Jobs\1" gives "Jobs\1". An unnamed lock
  // has no backslash and gives its empty name.
  int slash = m_name.Find(TCHAR('\\'));
  return slash < 0 ? m_name : m_name.Mid(slash + 1);
}
