#pragma once
// A private folder for one test's files. Its name carries the test's name,
// the process id and random letters, so parallel test processes and tests
// of one process never meet; it goes with everything in it when the object
// goes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/TestText.h"

namespace ov::test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder, or a path inside it, as native bytes.
  std::string Native(std::string_view name = {}) const;
  // The same as a KString of the build's own width, and as UTF-16.
  KString Path(std::string_view name = {}) const { return FromUtf8(Native(name)); }
  std::u16string Wide(std::string_view name = {}) const;

  // Writes a file (making its folders) and returns its native path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  std::string Write(std::string_view name, const std::vector<uint8_t>& bytes) const;
  std::string Read(std::string_view name) const;
  bool Exists(std::string_view name) const;
  // Makes a folder inside (with its parents) and returns its native path.
  std::string MakeFolder(std::string_view name) const;
  // The names directly in the folder, sorted: to see that nothing was left.
  std::vector<std::string> Names(std::string_view subfolder = {}) const;

 private:
  std::string m_folder;
};

}  // namespace ov::test
