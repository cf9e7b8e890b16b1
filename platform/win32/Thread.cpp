#include "platform/win32/Thread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/win32/Event.h"
#include "platform/win32/Mutex.h"

namespace {

thread_local DWORD t_threadId = 0;

// A forked child runs on a new kernel thread; forget the parent's id.
void ForgetThreadIdInChild() { t_threadId = 0; }
[[maybe_unused]] const int kForkHandler = pthread_atfork(nullptr, nullptr, ForgetThreadIdInChild);

// OpenSSL keeps per-thread state (the random generators, the error queue)
// that it frees from a thread-exit handler, after the thread's handle was
// signalled. A program that ends as soon as its worker is waited for would
// end with that state still held; so a thread that used OpenSSL, directly or
// through the zip and transfer libraries, frees it before it counts as ended.
void ReleaseLibraryThreadState() {
  // Only a library that is loaded already: a thread that never reached
  // OpenSSL has nothing to free, and loading it here would cost every
  // thread. The reference this takes keeps it loaded for the call.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return;
  if (auto stop = reinterpret_cast<void (*)()>(dlsym(library, "OPENSSL_thread_stop"))) stop();
  dlclose(library);
}

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(DWORD suspendCount) : suspendCount_(suspendCount) {}

  DWORD Wait(DWORD milliseconds) override {
    win32_wait::Deadline deadline(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    return deadline.WaitFor(changed_, lock, [this] { return ended_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }

  // The body of the std::thread. It holds its own reference to the object,
  // so the handle may be closed while the thread runs.
  void Run(LPTHREAD_START_ROUTINE start, LPVOID parameter) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      id_ = GetCurrentThreadId();
      changed_.notify_all();
      changed_.wait(lock, [this] { return suspendCount_ == 0; });
    }
    DWORD exitCode = start(parameter);
    ReleaseLibraryThreadState();
    // Mutexes still held are abandoned before the handle is signalled, so
    // whoever waited for this thread finds them free.
    AbandonMutexesOfCurrentThread();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      exitCode_ = exitCode;
      ended_ = true;
    }
    changed_.notify_all();
    win32_wait::NotifySignalled();
    Release();
  }

  DWORD WaitForId() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return id_ != 0; });
    return id_;
  }

  DWORD Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0) changed_.notify_all();
    return previous;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  DWORD Id() {
    std::lock_guard<std::mutex> lock(mutex_);
    return id_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  DWORD suspendCount_;
  DWORD id_ = 0;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

ThreadObject* ThreadFromHandle(HANDLE handle) {
  auto* thread = dynamic_cast<ThreadObject*>(ObjectFromHandle(handle));
  if (!thread) SetLastError(ERROR_INVALID_HANDLE);
  return thread;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* object = new ThreadObject((creationFlags & CREATE_SUSPENDED) ? 1 : 0);
  object->AddRef();  // the thread's own reference
  try {
    std::thread([object, start, parameter] { object->Run(start, parameter); }).detach();
  } catch (const std::system_error&) {
    object->Release();
    object->Release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id = object->WaitForId();
  if (threadId) *threadId = id;
  return HandleFromObject(object);
}

DWORD ResumeThread(HANDLE thread) {
  ThreadObject* object = ThreadFromHandle(thread);
  return object ? object->Resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  ThreadObject* object = ThreadFromHandle(thread);
  if (!object || !exitCode) {
    if (object) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

DWORD GetThreadId(HANDLE thread) {
  ThreadObject* object = ThreadFromHandle(thread);
  return object ? object->Id() : 0;
}

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(gettid());
  return t_threadId;
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) pause();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
