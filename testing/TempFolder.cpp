/*
 * Makes a uniquely named folder on construction and deletes it with its contents on destruction.
 * The folder's path is the only state, fixed in the constructor. Reading, writing and listing all
 * turn their relative names into full paths through Native, so an empty name means the folder
 * itself.
 */
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ov::test {
namespace {

// The running test's name, cut to what a file name may safely hold.
std::string TestLabel() {
  std::string label = "ovtest";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    label += '-';
    label += info->name();
  }
  // A parameterized test's name holds a slash, which would split the path: "Reads/0" gives
  // "ovtest-Reads_0". The cast matters because isalnum is undefined for negative char values.
  for (char& c : label)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '-') c = '_';
  if (label.size() > 60) label.resize(60);
  return label;
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (TestLabel() + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so the pattern is the real path only after success;
  // on failure m_folder stays empty, which the destructor checks.
  if (mkdtemp(pattern.data())) m_folder = pattern;
  // An ASSERT macro returns from its function and cannot be used in a constructor.
  EXPECT_FALSE(m_folder.empty()) << "no temporary folder could be made";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor. Symbolic
  // links are removed, not followed.
  if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
}

std::string TempFolder::Native(std::string_view name) const {
  if (name.empty()) return m_folder;
  return m_folder + "/" + std::string(name);
}

std::u16string TempFolder::Wide(std::string_view name) const { return Utf8ToUtf16(Native(name)); }

std::string TempFolder::Write(std::string_view name, std::string_view bytes) const {
  std::string path = Native(name);
  std::error_code ignored;
  // A failure here surfaces below, when the stream cannot open the file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
  return path;
}

std::string TempFolder::Write(std::string_view name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempFolder::Read(std::string_view name) const {
  std::ifstream in(Native(name), std::ios::binary);
  // A file that cannot be opened reads as empty, so only Exists tells a missing file from an empty
  // one.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempFolder::Exists(std::string_view name) const {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(Native(name), error));
}

std::string TempFolder::MakeFolder(std::string_view name) const {
  std::string path = Native(name);
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
  return path;
}

std::vector<std::string> TempFolder::Names(std::string_view subfolder) const {
  std::vector<std::string> names;
  std::error_code error;
  // On an error the iterator equals the end, so a missing subfolder gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(Native(subfolder), error))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order. Sorting is by byte value: "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ov::test
