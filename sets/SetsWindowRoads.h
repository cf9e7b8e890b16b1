#pragma once
// Fills the window roads (gui/WindowRoads.h) that lead to this folder's
// windows: the file-type wizard and the set import.
void RegisterSetsWindowRoads();
