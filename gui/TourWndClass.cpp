/*
 * Registers the shared window class on the first call and finds it already there on later ones, so
 * every window can call this before it is created.
 */
#include "gui/TourWndClass.h"

#include "platform/ui/Wnd.h"

BOOL RegisterTourWndClass() {
  HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSW wc{};
  if (GetClassInfoW(instance, kTourWndClassName, &wc)) return TRUE;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  // The framework subclasses every window of the class.
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
  wc.lpszClassName = kTourWndClassName;
  return RegisterClassW(&wc) != 0;
}
