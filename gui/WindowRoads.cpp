/*
 * Holds the one table of roads, made on the first call.
 */
#include "gui/WindowRoads.h"

CWindowRoads& GetWindowRoads() {
  static CWindowRoads roads;
  return roads;
}
