#pragma once
// For fuzz targets that need the window layer: the offscreen platform, a
// private runtime folder (the fuzz folder) and the application object, made
// once before the first input.

#include <cstdlib>

#include "platform/ui/WinApi.h"
#include "testing/fuzz/FuzzFile.h"

// Fontconfig keeps its caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace ov::fuzz {

inline void StartOffscreenGui() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("XDG_RUNTIME_DIR", FuzzFolder::Get().Native().c_str(), 1);
  ui::EnsureApplication();
}

}  // namespace ov::fuzz
