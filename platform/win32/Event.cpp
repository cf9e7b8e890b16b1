/*
 * Implements in-process events and waits on several kernel objects at once. An event keeps its
 * flag under its own mutex, and a wait on it alone sleeps on its own condition variable. A wait on
 * several objects polls them with a zero timeout and sleeps between rounds on one process-wide
 * board. Setting an event therefore wakes both kinds of sleeper, first those on the event, then
 * those on the board.
 */
#include "platform/win32/Event.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace win32_wait {

namespace {

// One board for the whole process: every signal bumps the epoch, and a wait
// on several objects sleeps until the epoch moves.
struct SignalBoard {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by `mutex`; a waiter only tests whether it differs from the value it read earlier.
  uint64_t epoch = 0;
};

SignalBoard& Board() {
  // Never destroyed: threads may still signal while the process exits.
  static SignalBoard* board = new SignalBoard;
  return *board;
}

}  // namespace

void NotifySignalled() {
  SignalBoard& board = Board();
  {
    // Bumped under the lock, so a waiter cannot test the old epoch and then fall asleep after the
    // notification has gone by.
    std::lock_guard<std::mutex> lock(board.mutex);
    ++board.epoch;
  }
  board.changed.notify_all();
}

DWORD Deadline::Remaining() const {
  if (infinite_) return INFINITE;
  auto left = end_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  // Rounded up, so that 0.3 ms left gives 1 and not 0, which would read as time up. The cap at
  // INFINITE - 1 keeps a long finite wait from turning into an endless one.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

}  // namespace win32_wait

namespace {

class EventObject : public KernelObject, public win32_wait::Reversible {
 public:
  EventObject(bool manualReset, bool signalled) : manual_(manualReset), signalled_(signalled) {}

  DWORD Wait(DWORD milliseconds) override {
    win32_wait::Deadline deadline(milliseconds);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!deadline.WaitFor(changed_, lock, [this] { return signalled_; })) return WAIT_TIMEOUT;
    // Cleared under the same lock as the test, so one signal lets a single waiter through; others
    // woken with it find the flag down and sleep on.
    if (!manual_) signalled_ = false;
    return WAIT_OBJECT_0;
  }

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    changed_.notify_all();
    // Comes after mutex_ is released, so the event's lock and the board's are not held together.
    win32_wait::NotifySignalled();
  }

  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  void UndoWait() override {
    // A wait leaves a manual-reset event as it was. An auto-reset one is set again through Set,
    // which also wakes waiters that found it down meanwhile.
    if (!manual_) Set();
  }

 private:
  const bool manual_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

EventObject* EventFromHandle(HANDLE handle) {
  auto* event = dynamic_cast<EventObject*>(ObjectFromHandle(handle));
  if (!event) SetLastError(ERROR_INVALID_HANDLE);
  return event;
}

HANDLE NewEvent(BOOL manualReset, BOOL initialState, bool named) {
  if (named) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Callers may test for ERROR_ALREADY_EXISTS after a successful create, so an older error must
  // not linger.
  SetLastError(ERROR_SUCCESS);
  return HandleFromObject(new EventObject(manualReset != FALSE, initialState != FALSE));
}

void UndoAll(const std::vector<KernelObject*>& taken) {
  for (auto it = taken.rbegin(); it != taken.rend(); ++it)
    if (auto* reversible = dynamic_cast<win32_wait::Reversible*>(*it)) reversible->UndoWait();
}

// Objects whose changes nobody reports here (another process's mutex or
// process) are looked at again after this long.
constexpr auto kRecheckSlice = std::chrono::milliseconds(20);

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return NewEvent(manualReset, initialState, name && *name);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  return NewEvent(manualReset, initialState, name && *name);
}

BOOL SetEvent(HANDLE event) {
  EventObject* object = EventFromHandle(event);
  if (!object) return FALSE;
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  EventObject* object = EventFromHandle(event);
  if (!object) return FALSE;
  object->Reset();
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<KernelObject*> objects;
  for (DWORD i = 0; i < count; ++i) {
    KernelObject* object = ObjectFromHandle(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // An auto-reset event listed twice could be taken for the first slot but not for the second,
    // so the wait could not complete. Waiting for any one object has no such trouble and accepts
    // duplicates.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(object);
  }

  win32_wait::Deadline deadline(milliseconds);
  win32_wait::SignalBoard& board = win32_wait::Board();
  for (;;) {
    uint64_t epoch;
    {
      std::lock_guard<std::mutex> lock(board.mutex);
      // Read before the objects are polled: a signal that lands during the poll then makes the
      // epoch differ, and the sleep below ends at once.
      epoch = board.epoch;
    }
    if (!waitAll) {
      for (DWORD i = 0; i < count; ++i) {
        DWORD result = objects[i]->Wait(0);
        if (result == WAIT_OBJECT_0) return WAIT_OBJECT_0 + i;
        if (result == WAIT_ABANDONED) return WAIT_ABANDONED_0 + i;
        if (result != WAIT_TIMEOUT) return WAIT_FAILED;
      }
    } else {
      std::vector<KernelObject*> taken;
      // `count` stands for "none abandoned", as it is no valid index. If the second of three
      // objects is the first abandoned one, this becomes 1 and the result is WAIT_ABANDONED_0 + 1.
      DWORD abandoned = count;
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) {
        DWORD result = objects[i]->Wait(0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
          taken.push_back(objects[i]);
          if (result == WAIT_ABANDONED && abandoned == count) abandoned = i;
        } else if (result == WAIT_TIMEOUT) {
          all = false;
        } else {
          UndoAll(taken);
          return WAIT_FAILED;
        }
      }
      if (all) return abandoned == count ? WAIT_OBJECT_0 : WAIT_ABANDONED_0 + abandoned;
      UndoAll(taken);
    }
    if (deadline.Expired() || milliseconds == 0) return WAIT_TIMEOUT;

    auto until = std::chrono::steady_clock::now() + kRecheckSlice;
    if (!deadline.Infinite()) until = std::min(until, deadline.End());
    std::unique_lock<std::mutex> lock(board.mutex);
    board.changed.wait_until(lock, until, [&] { return board.epoch != epoch; });
  }
}
