/*
 * Obtains the numbers of the program's own window messages while its globals are initialised.
 * Windows gives equal strings the same number, so the text is what sender and receiver share and
 * must match wherever it is registered. The numbers are known only at run time and cannot serve as
 * case labels, and initialisers of globals in other source files cannot count on them being set.
 */
#include "gui/RegisteredMessages.h"

#include "platform/ui/WinApi.h"

UINT FormatTextOutCtrl_CONTROL_MESSAGE = RegisterWindowMessageW(u"FormatTextOutCtrl_CONTROL_MESSAGE");
UINT FormatTextOutCtrl_LINK_WAS_CLICKED = RegisterWindowMessageW(u"FormatTextOutCtrl_LINK_WAS_CLICKED");
UINT FormatTextOutCtrl_REQUEST_CHART_DATA = RegisterWindowMessageW(u"FormatTextOutCtrl_REQUEST_CHART_DATA");
UINT FINISH_TOUR_MESSAGE = RegisterWindowMessageW(u"FINISH_TOUR_MESSAGE");
UINT CSizingTabCtrlBar_TAB_CHANGE_MESSAGE = RegisterWindowMessageW(u"CSizingTabCtrlBar_TAB_CHANGE_MESSAGE");
UINT QVRX = RegisterWindowMessageW(u"QVRX");
UINT STATUS_PROCESS_MESSAGE = RegisterWindowMessageW(u"STATUS_PROCESS_MESSAGE");
UINT SPLIT_FILE_MESSAGE = RegisterWindowMessageW(u"SPLIT_FILE_MESSAGE");
UINT CFoldersViewCHANGE_BS = RegisterWindowMessageW(u"CFoldersViewCHANGE_BS");
UINT CFoldersViewUPDATE_MEMORY_BACKUP_SET = RegisterWindowMessageW(u"CFoldersViewUPDATE_MEMORY_BACKUP_SET");
UINT END_PROCESS_MESSAGE = RegisterWindowMessageW(u"END_PROCESS_MESSAGE");
UINT ENGINE_RETURNED_MESSAGE = RegisterWindowMessageW(u"ENGINE_RETURNED_MESSAGE");
UINT SET_TOOLBAR_BUTTONS_MESSAGE = RegisterWindowMessageW(u"SET_TOOLBAR_BUTTONS_MESSAGE");
