/*
 * Exercises events and the single and multiple waits, alone and mixed with threads and mutexes. A
 * timeout of 0 only polls the state, 10 or 20 milliseconds go through a wait that expires, and
 * INFINITE is used where another thread brings the signal, so a lost wake-up shows as a hang.
 * Successful waits can change what they wait on, by clearing an auto-reset event or taking a
 * mutex, so the order of the checks within a test matters.
 */
#include "platform/win32/Event.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/Mutex.h"
#include "platform/win32/Thread.h"

TEST(Event, ManualResetStaysSignalledUntilReset) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(nullptr, event);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  // The second wait shows that the first did not use up the signal.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 10));
  CloseHandle(event);
}

TEST(Event, AutoResetLetsOneWaitThrough) {
  // Auto-reset and already set, so the first wait passes without a SetEvent.
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
  SetEvent(event);
  SetEvent(event);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0)) << "signals do not add up";
  CloseHandle(event);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
  // May run before the waiter has begun to wait; the event stays set until a wait takes it, so
  // either order ends well.
  SetEvent(event);
  // Joining also orders the waiter's write of `result` before the read below.
  waiter.join();
  EXPECT_EQ(WAIT_OBJECT_0, result);
  CloseHandle(event);
}

TEST(Event, NamedEventsAreRefused) {
  SetLastError(0);
  EXPECT_EQ(nullptr, CreateEventW(nullptr, TRUE, FALSE, u"Global\\shared"));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
  // A null handle is refused with an error of its own, which replaces the one left by the creation
  // above.
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(WaitForMultipleObjects, AnyReturnsTheFirstSignalled) {
  HANDLE events[3] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, TRUE, nullptr),
                      CreateEventW(nullptr, TRUE, TRUE, nullptr)};
  // Events 1 and 2 are both set and the lower index wins. Being manual-reset they stay set, hence
  // the two resets before the next waits.
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, events, FALSE, 0));
  ResetEvent(events[1]);
  ResetEvent(events[2]);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, events, FALSE, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, events, FALSE, 20));
  std::thread setter([&] { SetEvent(events[2]); });
  EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, events, FALSE, INFINITE));
  setter.join();
  for (HANDLE e : events) CloseHandle(e);
}

TEST(WaitForMultipleObjects, AnyWaitsForAThreadToEnd) {
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  // The event is never set, so only the end of the thread can finish the wait, with index 1.
  HANDLE both[2] = {never, thread};
  EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(2, both, FALSE, INFINITE));
  CloseHandle(thread);
  CloseHandle(never);
}

TEST(WaitForMultipleObjects, AllTakesEverythingOrNothing) {
  HANDLE autoEvent = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE three[3] = {autoEvent, mutex, manual};
  // The unset manual event alone holds this wait back; the other two could be taken at once.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, three, TRUE, 10));
  // Nothing was kept: the auto-reset event is still set, the mutex free.
  std::thread([&] {
    // Asked from another thread because a mutex lets its owner in again: on this thread the check
    // would pass even if the failed wait had kept it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    // Without this the thread would end as owner and leave the mutex abandoned for the wait below.
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(autoEvent, 0));
  // Puts back the signal that the check above took; without it the endless wait for all three
  // could not finish.
  SetEvent(autoEvent);

  std::thread setter([&] { SetEvent(manual); });
  EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, three, TRUE, INFINITE));
  setter.join();
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(autoEvent, 0)) << "taken";
  std::thread([&] { EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0)) << "owned"; }).join();
  EXPECT_TRUE(ReleaseMutex(mutex));
  for (HANDLE h : three) CloseHandle(h);
}

TEST(WaitForMultipleObjects, ReportsAnAbandonedMutex) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  // The thread ends while it owns the mutex, and the join makes sure that this has happened before
  // the wait.
  std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
  HANDLE both[2] = {event, mutex};
  // The abandoned mutex is at index 1. The wait still makes this thread its owner, so it is
  // released afterwards.
  EXPECT_EQ(WAIT_ABANDONED_0 + 1, WaitForMultipleObjects(2, both, FALSE, 0));
  ReleaseMutex(mutex);
  CloseHandle(event);
  CloseHandle(mutex);
}

TEST(WaitForMultipleObjects, BadArguments) {
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  struct Row {
    const char* what;
    DWORD count;
    // The row with count 0 still holds good handles, so only the count can be the reason for its
    // failure.
    HANDLE handles[2];
    BOOL all;
    DWORD error;
  } rows[] = {
      {"no handles", 0, {event, event}, FALSE, ERROR_INVALID_PARAMETER},
      {"a null handle", 2, {event, nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"one object twice for all", 2, {event, event}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Clears the error of the previous row, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(row.count, row.handles, row.all, 0));
    EXPECT_EQ(row.error, GetLastError());
  }
  // One handle above the limit. The wait is for any, not all, so the repeated event is not what
  // the all-wait row above is refused for.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& h : many) h = event;
  EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0));
  CloseHandle(event);
}
