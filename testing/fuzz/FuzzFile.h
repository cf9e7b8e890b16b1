#pragma once
// For fuzz targets whose parser reads files: one private folder per fuzzing
// process, also its OVINDO_HOME (registry and data folders start empty),
// removed when the process ends normally. An input is written to a file in
// it and the parser pointed at that file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/TestText.h"

namespace ov::fuzz {

class FuzzFolder {
 public:
  static FuzzFolder& Get() {
    static FuzzFolder folder;
    return folder;
  }

  // The bytes as file `name` in the folder (replacing it); its native path.
  std::string WriteNative(const std::string& name, const uint8_t* data, size_t size) const {
    std::string path = Native(name);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
  }
  std::string WriteNative(const std::string& name, const std::string& bytes) const {
    return WriteNative(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  KString Write(const std::string& name, const uint8_t* data, size_t size) const {
    return ov::test::FromUtf8(WriteNative(name, data, size));
  }
  KString Write(const std::string& name, const std::string& bytes) const {
    return ov::test::FromUtf8(WriteNative(name, bytes));
  }

  std::string Native(const std::string& name = {}) const { return name.empty() ? m_folder : m_folder + "/" + name; }
  KString Path(const std::string& name = {}) const { return ov::test::FromUtf8(Native(name)); }

 private:
  FuzzFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovfuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    m_folder = pattern;
    setenv("OVINDO_HOME", m_folder.c_str(), 1);
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  std::string m_folder;
};

}  // namespace ov::fuzz
