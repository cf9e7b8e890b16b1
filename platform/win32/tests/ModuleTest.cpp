/*
 * Checks loading a shared library, finding its exports and freeing it, along with the Win32 error
 * codes for failures. The good path uses the C library, and the bad paths use files in a temporary
 * folder.
 */
#include "platform/win32/Module.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A library every process here has loaded, by the name the loader knows.
constexpr char kSystemLibrary[] = "libc.so.6";

TEST(Module, LoadsFindsExportsAndFrees) {
  HMODULE library = LoadLibrary(kSystemLibrary);
  ASSERT_NE(nullptr, library);
  // Calling the function proves that the address is usable, which a non-null pointer alone would
  // not.
  auto length = reinterpret_cast<size_t (*)(const char*)>(GetProcAddress(library, "strlen"));
  ASSERT_NE(nullptr, length);
  EXPECT_EQ(5u, length("hello"));
  // Cleared first so that the code checked below must come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(nullptr, GetProcAddress(library, "no_such_export_of_libc"));
  EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
  EXPECT_TRUE(FreeLibrary(library));

  HMODULE wide = LoadLibrary(u"libc.so.6");
  ASSERT_NE(nullptr, wide);
  EXPECT_TRUE(FreeLibrary(wide));
}

// What cannot be loaded says why, as the Win32 codes do.
TEST(Module, FailuresGiveTheWin32Codes) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("ov-module-test-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string notALibrary = (folder / "text.so").string();
  std::ofstream(notALibrary) << "not a library";
  const struct {
    std::string name;
    DWORD error;
  } rows[] = {
      {(folder / "missing.so").string(), ERROR_MOD_NOT_FOUND},
      {notALibrary, ERROR_BAD_EXE_FORMAT},
      {"", ERROR_MOD_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibrary(row.name.c_str()));
    EXPECT_EQ(row.error, GetLastError());
  }
  // The cast picks the narrow overload, as a bare nullptr would fit the wide one equally well.
  EXPECT_EQ(nullptr, LoadLibrary(static_cast<const char*>(nullptr)));
  EXPECT_EQ(nullptr, GetProcAddress(nullptr, "strlen"));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(FreeLibrary(nullptr));
  fs::remove_all(folder);
}

}  // namespace
