/*
 * Both ends of the progress protocol: one function folds start, step and end into a single integer
 * and sends it as a window message, the other turns that message into range, position and
 * visibility of a bar.
 */
#include "runs/ProcessStatusMessage.h"

#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"

int SendProcessStatusMessage(int value, CWnd* second) {
  // 40 is sent as code 2 with position 40, but 0 as code 1, so a step to position 0 starts the bar
  // anew.
  const WPARAM code = value == 0 ? 1 : value == -1 ? 3 : 2;
  const LPARAM position = code == 2 ? value : 0;
  int answered = 2;
  // A synchronous send to windows of the GUI thread: a worker waits here
  // while the GUI thread keeps pumping.
  ui::RunOnGuiThread([&] {
    for (CWnd* window : {AfxGetMainWnd(), second}) {
      if (window && window->GetSafeHwnd() && window->SendMessage(STATUS_PROCESS_MESSAGE, code, position) == 1) {
        answered = 1;
        break;
      }
    }
  });
  return answered;
}

int HandleProcessStatusMessage(CProgressCtrl* bar, WPARAM code, LPARAM value) {
  if (!bar || !bar->GetSafeHwnd()) return 1;
  switch (code) {
    case 1:
      bar->SetRange(0, 100);
      bar->SetPos(0);
      bar->ShowWindow(SW_SHOW);
      break;
    case 2:
      bar->SetPos(static_cast<int>(value));
      break;
    case 3:
      bar->SetPos(0);
      bar->ShowWindow(SW_HIDE);
      break;
    default:
      break;
  }
  return 1;
}
