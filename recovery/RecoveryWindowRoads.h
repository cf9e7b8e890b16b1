#pragma once
// Fills the window roads (gui/WindowRoads.h) that lead to this folder's
// windows: the repair wizard.
void RegisterRecoveryWindowRoads();
