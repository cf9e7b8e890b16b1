#pragma once
// Fills the window roads (gui/WindowRoads.h) that lead to this folder's
// windows: the run window and the set viewer's storage view.
void RegisterRunsWindowRoads();
