/*
 * Makes a randomly named folder below the system's temporary directory on construction and deletes
 * the whole tree on destruction, so the files live as long as the object. Tests pass plain names,
 * which the methods resolve inside that folder.
 */
#pragma once
// A private folder for a test's files, removed with everything in it at the
// end, with paths in the build's own character width.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "util/KString.h"

class CScratchFolder {
 public:
  CScratchFolder() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_folder.empty(); ++attempt) {
      std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("ovindo-test-" + std::to_string(random()));
      // False means that the name was taken, so an existing folder is never adopted and another
      // number is tried, up to 100 times.
      if (std::filesystem::create_directory(candidate))
        m_folder = candidate;
    }
    EXPECT_FALSE(m_folder.empty());
  }
  ~CScratchFolder() {
    // With an error code the removal reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  // A copy would delete the same folder a second time, possibly while the other object still uses
  // it.
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  std::string Native(const std::string& name) const { return (m_folder / name).string(); }
  KString Path(const std::string& name) const { return KString::GetStringFromANSI(Native(name).c_str()); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Native(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty one.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& name) const {
    std::error_code error;
    // The entry itself is examined, so a link whose target is gone still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(Native(name), error));
  }
  // The names in the folder, to see that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path m_folder;
};
