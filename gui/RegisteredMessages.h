#pragma once
// The registered window messages through which the program's windows notify
// each other. Each is registered by its own name at start-up and kept in a
// variable of that name; 0 when the registration failed. The list control's
// three messages are static members of TListCtrl, defined with it.

#include "platform/win32/WinTypes.h"

extern UINT FormatTextOutCtrl_CONTROL_MESSAGE;
extern UINT FormatTextOutCtrl_LINK_WAS_CLICKED;
extern UINT FormatTextOutCtrl_REQUEST_CHART_DATA;
extern UINT FINISH_TOUR_MESSAGE;
extern UINT CSizingTabCtrlBar_TAB_CHANGE_MESSAGE;
extern UINT QVRX;
extern UINT STATUS_PROCESS_MESSAGE;
extern UINT SPLIT_FILE_MESSAGE;
extern UINT CFoldersViewCHANGE_BS;
extern UINT CFoldersViewUPDATE_MEMORY_BACKUP_SET;
extern UINT END_PROCESS_MESSAGE;
// A run's engine returned (wParam the process type, lParam the set), before
// the run's own windows (its end message, its log) have closed: what the
// main window shows of the set follows now, as the set's status page does.
extern UINT ENGINE_RETURNED_MESSAGE;
extern UINT SET_TOOLBAR_BUTTONS_MESSAGE;
