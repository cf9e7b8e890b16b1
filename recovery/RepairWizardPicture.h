#pragma once
// The repair wizard's side picture (bitmap IDB_REPAIR_WIZARD), shown in
// the picture control every page of the wizard has on its left. A static
// of a template shows no bitmap by itself: each page hands it the picture
// when it is first shown.
#include "platform/ui/Wnd.h"

// Loads the picture once for the program's life; a page without the
// control, or resources without the picture, show nothing.
void ShowRepairWizardPicture(CWnd* page);
