#include "engine/archive/FilePatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace

// The archive's own pieces: a patch applies only to the version it was made
// from, and what it makes is checked.
TEST(FilePatchTest, APatchAppliesOnlyToItsBaseAndChecksWhatItMakes) {
  ov::test::TempFolder folder;
  const std::string base = Noise(50000, 11);
  std::string changed = base;
  changed.replace(20000, 100, std::string(100, 'z'));
  folder.Write("base", base);
  folder.Write("new", changed);
  CFilePatch::CVersion baseVersion;
  ASSERT_TRUE(CFilePatch::Measure(folder.Native("base"), baseVersion));
  FILE* signature = fopen(folder.Native("base.sig").c_str(), "w+b");
  CFilePatch::CVersion made;
  bool smaller = false;
  std::string error;
  ASSERT_TRUE(CFilePatch::Make(folder.Native("base"), nullptr, {}, nullptr, signature, made, smaller, error)) << error;
  rewind(signature);
  FILE* patch = fopen(folder.Native("patch").c_str(), "w+b");
  ASSERT_TRUE(CFilePatch::Make(folder.Native("new"), signature, baseVersion, patch, nullptr, made, smaller, error))
      << error;
  fclose(signature);
  fclose(patch);
  EXPECT_TRUE(smaller);
  EXPECT_LT(fs::file_size(folder.Native("patch")), 2000u);

  CFilePatch::CVersion result;
  ASSERT_TRUE(CFilePatch::Apply(folder.Native("base"), baseVersion, folder.Native("patch"), folder.Native("out"), result,
                                error))
      << error;
  EXPECT_TRUE(folder.Read("out") == changed);

  struct CCase {
    const char* what;
    std::function<void()> damage;
    CFilePatch::CVersion claimed;
    const char* told;
  };
  const std::string patchBytes = folder.Read("patch");
  const CCase cases[] = {
      {"another base", [] {}, {baseVersion.Size, baseVersion.Crc ^ 1}, "another version"},
      {"a literal byte of the delta",
       [&] {
         std::string bytes = patchBytes;
         bytes[bytes.size() - 60] ^= 0x40;
         folder.Write("patch", bytes);
       },
       baseVersion, "is damaged"},
      {"a cut delta", [&] { folder.Write("patch", patchBytes.substr(0, patchBytes.size() / 2)); }, baseVersion,
       "damaged"},
      {"no patch at all", [&] { folder.Write("patch", "PK\x03\x04 not a patch"); }, baseVersion, "not a patch"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.what);
    folder.Write("patch", patchBytes);
    row.damage();
    error.clear();
    EXPECT_FALSE(CFilePatch::Apply(folder.Native("base"), row.claimed, folder.Native("patch"), folder.Native("out2"),
                                   result, error));
    EXPECT_NE(std::string::npos, error.find(row.told)) << error;
  }
}

// A delta of a few bytes may ask for gigabytes (each COPY command names a
// length of its own): what a patch makes stops at the size its header
// names, into a file or a sink alike.
TEST(FilePatchTest, APatchMakesNoMoreThanTheSizeItNames) {
  ov::test::TempFolder folder;
  const std::string base = Noise(64 * 1024, 12);
  folder.Write("base", base);
  CFilePatch::CVersion baseVersion;
  ASSERT_TRUE(CFilePatch::Measure(folder.Native("base"), baseVersion));
  // The header names the base as the result; the delta copies the whole
  // base 64 times (COPY with a one-byte offset and a four-byte length).
  unsigned char header[CFilePatch::HEADER_SIZE] = {'O', 'V', 'P', 'A', 'T', 'C', 'H', 1};
  CFilePatch::PutLittleEndian(header + 8, baseVersion.Size, 8);
  CFilePatch::PutLittleEndian(header + 16, baseVersion.Crc, 4);
  CFilePatch::PutLittleEndian(header + 20, baseVersion.Size, 8);
  CFilePatch::PutLittleEndian(header + 28, baseVersion.Crc, 4);
  std::string patch(reinterpret_cast<const char*>(header), sizeof(header));
  patch += std::string("\x72\x73\x02\x36", 4);
  for (int i = 0; i < 64; ++i) patch += std::string("\x47\x00\x00\x01\x00\x00", 6);
  patch += '\0';
  folder.Write("patch", patch);

  CFilePatch::CVersion made;
  std::string error;
  EXPECT_FALSE(CFilePatch::Apply(folder.Native("base"), baseVersion, folder.Native("patch"), folder.Native("out"), made,
                                 error));
  EXPECT_NE(std::string::npos, error.find("makes more")) << error;
  EXPECT_LE(fs::file_size(folder.Native("out")), base.size());

  uint64_t given = 0;
  error.clear();
  EXPECT_FALSE(CFilePatch::Apply(
      folder.Native("base"), baseVersion, folder.Native("patch"),
      [&given](const char*, size_t size) {
        given += size;
        return true;
      },
      made, error));
  EXPECT_NE(std::string::npos, error.find("makes more")) << error;
  EXPECT_LE(given, base.size());

  // The same delta with one COPY makes the version it names.
  patch.resize(sizeof(header) + 4 + 6);
  patch += '\0';
  folder.Write("patch", patch);
  ASSERT_TRUE(CFilePatch::Apply(folder.Native("base"), baseVersion, folder.Native("patch"), folder.Native("out"), made,
                                error))
      << error;
  EXPECT_TRUE(made == baseVersion);
  EXPECT_TRUE(folder.Read("out") == base);
}
