// The main of every test program that opens windows: the offscreen platform
// unless the caller chose another, a private runtime folder when there is
// none, the application object before the first test, and the tests' own
// resource scripts beside the program's.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"

// Fontconfig keeps its caches for the life of the process on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// Removes the runtime folder this process made, at exit.
struct RuntimeFolder {
  std::string path;
  ~RuntimeFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const char* platform = getenv("QT_QPA_PLATFORM");
  if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RuntimeFolder runtime;
  const char* given = getenv("XDG_RUNTIME_DIR");
  if (!given || !*given || access(given, W_OK) != 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "ovtest-runtime-XXXXXX").string();
    if (mkdtemp(pattern.data())) {  // mkdtemp makes it 0700, as a runtime folder must be
      runtime.path = pattern;
      setenv("XDG_RUNTIME_DIR", pattern.c_str(), 1);
    }
  }
  ::testing::InitGoogleTest(&argc, argv);
  ui::EnsureApplication();
#ifdef OV_TEST_RESOURCES
  if (!ui::AddResourceFolder(OV_TEST_RESOURCES)) {
    for (const std::u16string& error : ui::ResourceErrors()) fprintf(stderr, "%s\n", std::string(error.begin(), error.end()).c_str());
    return 1;
  }
#endif
  return RUN_ALL_TESTS();
}
