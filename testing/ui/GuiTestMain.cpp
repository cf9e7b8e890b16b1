// The main of every test program that opens windows: the offscreen platform
// unless the caller chose another, a private runtime folder when there is
// none, the application object before the first test, and the tests' own
// resource scripts beside the program's, read again after any test that
// replaced them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"

// Fontconfig keeps its caches for the life of the process on purpose, and
// so does the web engine its own objects.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libQt6WebEngineCore\n"; }

namespace {

// Removes the runtime folder this process made, at exit.
struct RuntimeFolder {
  std::string path;
  ~RuntimeFolder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The cases of a program share one process, in any order: a case that read
// scripts of its own in place of the program's (ui::LoadResourceFolder)
// leaves the next case the resources every case starts with.
class ResourceRestorer : public ::testing::EmptyTestEventListener {
 public:
  explicit ResourceRestorer(std::u16string program) : m_program(std::move(program)) {}
  // The folder the build names, or OV_TEST_RESOURCES when set: a program
  // run where the checkout is seen under another path (the picture run's
  // mount namespace) is told where it lies now.
  static bool AddTestResources() {
    if (const char* given = getenv("OV_TEST_RESOURCES"); given && *given)
      return ui::AddResourceFolder(Utf8ToUtf16(given));
#ifdef OV_TEST_RESOURCES
    return ui::AddResourceFolder(OV_TEST_RESOURCES);
#else
    return true;
#endif
  }

 private:
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (ui::ResourceFolder() == m_program) return;
    ui::LoadResourceFolder(m_program);
    AddTestResources();
  }
  std::u16string m_program;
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
  if (!ResourceRestorer::AddTestResources()) {
    for (const std::u16string& error : ui::ResourceErrors()) fprintf(stderr, "%s\n", std::string(error.begin(), error.end()).c_str());
    return 1;
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResourceRestorer(ui::ResourceFolder()));
  return RUN_ALL_TESTS();
}
