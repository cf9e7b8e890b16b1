#pragma once
// The live control items of all renderers (check boxes, pie charts) and the
// identifiers their windows get. A check box reports every message sent to
// its window to the window that holds its renderer: a thread hook of the
// box looks the window up here and sends FormatTextOutCtrl_CONTROL_MESSAGE.

#include "gui/FormatTextOutCtrl.h"
#include "util/ClassLinkList2.h"
#include "util/LockSemaphore.h"

// What FormatTextOutCtrl_CONTROL_MESSAGE carries in lParam; it lives on the
// sender's stack for the duration of the send.
struct CHTMLControlEvent {
  KString strName;  // the control item's name
  HWND hWnd;        // the control
  UINT message;     // what the control was sent
  WPARAM wParam;
  LPARAM lParam;
  DWORD reserved[3];  // always 0
};

class CHTMLControlItemList {
 public:
  static constexpr int kFirstControlId = 23400;
  // Every live check box hooks its thread, and every hook walks the list for
  // every message sent on it: the cost grows with the square of the boxes.
  // Boxes beyond this many get no window, so that no document can stall the
  // program this way.
  static constexpr int kMaxLiveCheckBoxes = 100;
  // The items are removed by their owners before they die; the list never
  // deletes them.
  ClassLinkList2<CFormatTextOutCtrl::CHTMLControlItem> m_items;
  int m_nNextControlId = kFirstControlId;
  CLockSemaphore m_lock;
};

extern CHTMLControlItemList g_HTMLControlItems;

// Under the list lock: the next identifier (never reused in a run).
int NextControlId();
void AddControlItem(CFormatTextOutCtrl::CHTMLControlItem* item);
// Unlinks the first node holding the item; not found is no error.
void RemoveControlItem(CFormatTextOutCtrl::CHTMLControlItem* item);
// The listed item whose control is that window, or null.
CFormatTextOutCtrl::CHTMLControlItem* FindControlItem(HWND hwnd);
// 1 when the window belongs to a listed item and was reported, else 0.
int DispatchControlMessage(HWND hwnd, UINT message, LPARAM lParam, WPARAM wParam);
// The WH_CALLWNDPROC procedure every live check box installs.
LRESULT CALLBACK ControlMessageHook(int code, WPARAM wParam, LPARAM lParam);
