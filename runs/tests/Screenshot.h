#pragma once
// Pictures of the run windows for a person to look at.
#include <cstdlib>
#include <string>

#include "testing/ui/TestHelper.h"

namespace runtest {

// Saves a picture of the window when OV_SCREENSHOTS names a folder (to look
// at a window as a user sees it).
inline void SaveScreenshot(HWND window, const std::string& name) {
  const char* folder = getenv("OV_SCREENSHOTS");
  if (!folder || !*folder) return;
  const std::string path = std::string(folder) + "/" + name;
  ui::test::Render(window).SavePng(std::u16string(path.begin(), path.end()));
}

}  // namespace runtest
