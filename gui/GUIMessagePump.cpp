#include "gui/GUIMessagePump.h"

#include "platform/ui/WinApi.h"
#include "util/SystemUtil.h"

unsigned PumpGUIMessages(unsigned watch) {
  MSG msg{};
  // The layer's peek delivers every pending event and reports a message
  // only for a quit request, which it hands out once.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == watch) return watch;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

void InstallGUIMessagePump() { SetGUIMessagePump(&PumpGUIMessages); }
