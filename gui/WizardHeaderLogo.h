#pragma once
// The set-up pages' header picture: "setup_logo.bmp" of the program folder,
// shown in the page's control IDC_WIZARD_HEADER_LOGO when it has one.
#include "platform/ui/Wnd.h"

// Loads the picture on first use (again on later calls while it cannot be
// loaded) and shows it; a page without the control, or a program folder
// without the file, shows nothing.
void SetWizardHeaderLogo(CWnd* page);
