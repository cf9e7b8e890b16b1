// The programs find the libraries built beside them wherever their folder is
// seen from: a build's folder bound elsewhere (the picture run's namespace),
// a clone under /home or /tmp, an installation. A run path that named the
// build folder by its absolute path found them only there.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// What the dynamic loader would load for the program: ldd's own road, the
// loader asked to list the objects instead of running the program.
std::string LoadedObjects(const fs::path& program) {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + program.string() + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), got);
    pclose(pipe);
  }
  return out;
}

TEST(ProgramFolderTest, ProgramMovedElsewhereFindsTheLibrariesBesideIt) {
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const fs::path library = self.parent_path() / "libTListCtrl.so";
  ASSERT_TRUE(fs::exists(library)) << library;

  ov::test::TempFolder moved;
  const fs::path folder = moved.Native("bin");
  fs::create_directories(folder);
  fs::copy_file(self, folder / self.filename());
  fs::copy_file(library, folder / library.filename());

  const std::string objects = LoadedObjects(folder / self.filename());
  SCOPED_TRACE(objects);
  EXPECT_NE(objects.find((folder / library.filename()).string()), std::string::npos);
  EXPECT_EQ(objects.find(library.string()), std::string::npos);
  EXPECT_EQ(objects.find("not found"), std::string::npos);
}

}  // namespace
