#pragma once
// The MDI client: the window (class "MDIClient") that fills an MDI frame's
// content area and holds its child frames. It keeps which child is active,
// activates, maximises, restores, tiles and cascades them, and tells the
// children with WM_MDIACTIVATE (wParam the child losing, lParam the child
// gaining activation). Children use DefMDIChildProc as their default
// procedure, the frame DefFrameProc.

#include "platform/ui/WinUser.h"

struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu;
  UINT idFirstChild;
};

struct MDICREATESTRUCTW {
  LPCWSTR szClass;
  LPCWSTR szTitle;
  HANDLE hOwner;
  int x;
  int y;
  int cx;
  int cy;
  DWORD style;
  LPARAM lParam;  // what the child's CREATESTRUCT carries on to it
};
typedef MDICREATESTRUCTW MDICREATESTRUCT;

constexpr UINT MDITILE_VERTICAL = 0x0, MDITILE_HORIZONTAL = 0x1;
// Children's ids count up from here unless the client was told otherwise.
constexpr UINT AFX_IDM_FIRST_MDICHILD = 0xFF00;

LRESULT DefFrameProcW(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcW(HWND child, UINT msg, WPARAM wParam, LPARAM lParam);
#define DefFrameProc DefFrameProcW
#define DefMDIChildProc DefMDIChildProcW

namespace ui::detail {
void RegisterMDIClient();
}
