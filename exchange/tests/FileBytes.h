#pragma once
// Whole files as bytes, for the tests that compare what a backup read or a
// restore wrote.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace esetest {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace esetest
