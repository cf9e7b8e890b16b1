#include "gui/WorkerWait.h"

#include "platform/ui/WinApi.h"
#include "platform/win32/Handle.h"
#include "util/ThreadManager.h"

void WaitForWorkerThread(HANDLE thread) {
  if (!thread) return;
  // The layer's heartbeat notices the end; a worker that ends wakes no one.
  if (ui::IsGuiThread()) ui::PumpMessagesUntil([thread] { return WaitForSingleObject(thread, 0) != WAIT_TIMEOUT; });
  CThreadManager::WaitForThread(thread);
}
