#include "util/ThreadManager.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "platform/win32/Handle.h"
#include "platform/win32/Thread.h"
#include "util/ClassLinkList2.h"
#include "util/LockSemaphore.h"

void* (*CThreadManager::lpCustomStartFunc)() = nullptr;
void (*CThreadManager::lpCustomEndFunc)(void*) = nullptr;

namespace {

using CThreadInfo = CThreadManager::CThreadInfo;

struct ThreadRegistry {
  CLockSemaphore lock;
  ClassLinkList2<CThreadInfo> threads;  // records are deleted as they leave
  // Told after an attached thread left the registry.
  std::mutex endMutex;
  std::condition_variable attachedEnded;
};

ThreadRegistry& Registry() {
  // Never destroyed: workers may still end while the process exits.
  static ThreadRegistry* registry = new ThreadRegistry;
  return *registry;
}

thread_local CThreadInfo* t_current = nullptr;

// Under the registry lock.
CThreadInfo* FindByHandle(HANDLE thread) {
  for (auto* node = Registry().threads.GetHeadNode(); node; node = node->pNext)
    if (node->pItem->hThread == thread) return node->pItem;
  return nullptr;
}

DWORD StartRoutine(LPVOID parameter) {
  auto* info = static_cast<CThreadInfo*>(parameter);
  t_current = info;
  void* hookData = nullptr;
  if (auto start = CThreadManager::lpCustomStartFunc) hookData = start();
  // A thread asked to stop before it ever ran does not start its work; its
  // hooks run all the same.
  DWORD exitCode = 0;
  if (!info->stop.stop_requested()) exitCode = info->lpProcedure(info->lpArgument);
  if (auto end = CThreadManager::lpCustomEndFunc) end(hookData);
  t_current = nullptr;

  ThreadRegistry& registry = Registry();
  bool attached;
  {
    CLockGuard<CLockSemaphore> guard(registry.lock);
    attached = info->dwAttached != 0;
    registry.threads.RemoveItem(info, 1);
  }
  if (attached) {
    { std::lock_guard<std::mutex> wake(registry.endMutex); }
    registry.attachedEnded.notify_all();
  }
  return exitCode;
}

}  // namespace

HANDLE CThreadManager::Create(LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags, DWORD stackSize) {
  if (!procedure) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::unique_ptr<CThreadInfo> info(new (std::nothrow) CThreadInfo);
  if (!info) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  info->lpProcedure = procedure;
  info->lpArgument = argument;
  info->dwAttached = flags & ATTACHED_THREAD;
  ThreadRegistry& registry = Registry();
  // Held until the record is registered, so that a thread that ends at once
  // still finds its record.
  CLockGuard<CLockSemaphore> guard(registry.lock);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, stackSize ? stackSize : DEFAULT_STACK_SIZE, StartRoutine, info.get(),
                               (flags & CREATE_SUSPENDED_THREAD) ? CREATE_SUSPENDED : 0, &id);
  if (!thread) return nullptr;
  info->hThread = thread;
  info->dwThreadId = id;
  registry.threads.InsertAfter(info.release(), nullptr);
  return thread;
}

int CThreadManager::IsThreadWorking(HANDLE thread) { return thread && WaitForSingleObject(thread, 1) == WAIT_TIMEOUT; }

void CThreadManager::WaitForThread(HANDLE thread) {
  if (thread) WaitForSingleObject(thread, INFINITE);
}

int CThreadManager::GetNumberOfAttachedThreads() {
  ThreadRegistry& registry = Registry();
  CLockGuard<CLockSemaphore> guard(registry.lock);
  int count = 0;
  for (auto* node = registry.threads.GetHeadNode(); node; node = node->pNext)
    if (node->pItem->dwAttached) ++count;
  return count;
}

int CThreadManager::WaitForAllAttachedThreads(DWORD milliseconds) {
  ThreadRegistry& registry = Registry();
  std::unique_lock<std::mutex> lock(registry.endMutex);
  auto none = [] { return GetNumberOfAttachedThreads() == 0; };
  if (milliseconds == INFINITE) {
    registry.attachedEnded.wait(lock, none);
    return 1;
  }
  return registry.attachedEnded.wait_for(lock, std::chrono::milliseconds(milliseconds), none) ? 1 : 0;
}

int CThreadManager::KillThread(HANDLE thread, DWORD milliseconds) {
  if (!thread) return 0;
  std::stop_source stop;
  bool managed = false;
  {
    ThreadRegistry& registry = Registry();
    CLockGuard<CLockSemaphore> guard(registry.lock);
    if (CThreadInfo* info = FindByHandle(thread)) {
      stop = info->stop;
      managed = true;
    }
  }
  // Nothing can stop a thread that is not ours; it either has ended or not.
  if (!managed) return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
  // Runs the thread's stop callbacks here, outside the registry lock.
  stop.request_stop();
  if (GetThreadId(thread) == GetCurrentThreadId()) return 0;
  // A suspended thread must run to see that it is to stop.
  DWORD previous;
  do {
    previous = ResumeThread(thread);
  } while (previous != static_cast<DWORD>(-1) && previous > 1);
  return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

DWORD CThreadManager::GetThreadID(HANDLE thread) {
  ThreadRegistry& registry = Registry();
  CLockGuard<CLockSemaphore> guard(registry.lock);
  CThreadInfo* info = FindByHandle(thread);
  return info ? info->dwThreadId : 0;
}

bool CThreadManager::IsStopRequested() { return t_current && t_current->stop.stop_requested(); }

std::stop_token CThreadManager::GetStopToken() { return t_current ? t_current->stop.get_token() : std::stop_token(); }
