#pragma once
// Event objects, and waits on several kernel objects at once.
//
// Events live inside one process: a named event is refused with
// ERROR_NOT_SUPPORTED rather than handed out as something other processes
// could never see. Processes meet through named mutexes (Mutex.h), pipes and
// files instead.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/win32/Handle.h"
#include "platform/win32/WinTypes.h"

constexpr DWORD WAIT_ABANDONED_0 = WAIT_ABANDONED;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002;

// A manual-reset event stays signalled until ResetEvent; an auto-reset event
// lets one wait through and resets itself.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0 + index of the first signalled object (or, with waitAll,
// WAIT_OBJECT_0 once all were taken together), WAIT_ABANDONED_0 + index for
// an abandoned mutex, WAIT_TIMEOUT, or WAIT_FAILED (null or duplicate
// handles, more than MAXIMUM_WAIT_OBJECTS). With waitAll nothing is kept
// unless everything could be taken.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Shared by the kinds of objects in this folder.
namespace win32_wait {

// Told whenever an object of this process may have become signalled, so that
// WaitForMultipleObjects looks again. Objects that change state elsewhere
// (another process) are looked at again after a short slice.
void NotifySignalled();

// An object whose wait takes something (a mutex's ownership, an auto-reset
// event's signal) gives it back when a wait for all objects fails half-way.
class Reversible {
 public:
  virtual void UndoWait() = 0;

 protected:
  ~Reversible() = default;
};

// The end of a wait of `milliseconds` (INFINITE: none).
class Deadline {
 public:
  explicit Deadline(DWORD milliseconds)
      : infinite_(milliseconds == INFINITE),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(infinite_ ? 0 : milliseconds)) {}

  bool Infinite() const { return infinite_; }
  bool Expired() const { return !infinite_ && std::chrono::steady_clock::now() >= end_; }
  // Milliseconds left, rounded up; INFINITE without an end.
  DWORD Remaining() const;
  std::chrono::steady_clock::time_point End() const { return end_; }

  // Waits on `cv` until `ready` holds or the time is up; the result of `ready`.
  template <class Predicate>
  bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Predicate ready) const {
    if (infinite_) {
      cv.wait(lock, ready);
      return true;
    }
    return cv.wait_until(lock, end_, ready);
  }

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace win32_wait
