#pragma once
// The wizard that reaches a tape unit another computer shares: the
// computer's page, then its units with the password (CMapTapeUnitServerProp,
// CMapTapeUnitLoginProp), in the program's wizard sheet.
#include "engine/devices/TapeDeviceInfo.h"

class CWnd;

// Runs the wizard on a copy of `device`; TRUE when it was finished, and
// `device` then names the computer, its port, the unit and its password.
BOOL RunMapTapeUnitWizard(CTapeDeviceInfo& device, CWnd* parent);
