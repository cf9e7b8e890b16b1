#include "engine/archive/ZipReadSource.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/TempFolder.h"

namespace {

// Opened through the pread source, every file gives what libzip's own
// zip_open gives: the same error for what is no archive, the same entries
// and bytes for one that is, also when read out of order (the source
// seeks between the entries' headers and data, and reads some through its
// buffer, some past it).
TEST(ZipReadSourceTest, OpensAndFailsAsZipOpenDoes) {
  ov::test::TempFolder folder;
  const std::string sound = folder.Native("sound.zip");
  {
    int error = 0;
    zip_t* zip = zip_open(sound.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, zip);
    // Small entries read through the source's buffer, one that does not
    // compress read past it.
    std::string noise(40000, '\0');
    uint32_t state = 7;
    for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    static std::string texts[4];
    texts[0] = "first entry";
    texts[1] = std::string(100000, 'x') + "tail";
    texts[2] = noise;
    for (int i = 0; i < 4; ++i) {
      zip_source_t* source = zip_source_buffer(zip, texts[i].data(), texts[i].size(), 0);
      ASSERT_LE(0, zip_file_add(zip, ("e" + std::to_string(i)).c_str(), source, 0));
    }
    ASSERT_EQ(0, zip_close(zip));
  }
  std::string bytes;
  {
    std::ifstream in(sound, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  folder.Write("empty.zip", "");
  folder.Write("text.zip", "this is no archive, only some text long enough to hold no end record");
  folder.Write("cut.zip", bytes.substr(0, bytes.size() - 30));  // the end record cut
  std::string damaged = bytes;
  damaged[damaged.size() - 22 + 16] ^= 0x40;  // the directory's offset points elsewhere
  folder.Write("damaged.zip", damaged);
  std::filesystem::create_directories(folder.Native("a-folder.zip"));

  for (const char* name : {"sound.zip", "empty.zip", "text.zip", "cut.zip", "damaged.zip", "a-folder.zip", "missing.zip"}) {
    for (int flags : {ZIP_RDONLY, ZIP_RDONLY | ZIP_CHECKCONS}) {
      SCOPED_TRACE(std::string(name) + (flags & ZIP_CHECKCONS ? ", checked" : ""));
      const std::string path = folder.Native(name);
      int expectedError = 0, error = 0;
      zip_t* expected = zip_open(path.c_str(), flags, &expectedError);
      zip_t* ours = OpenZipForReading(path, flags, &error);
      ASSERT_EQ(expected != nullptr, ours != nullptr);
      if (!expected) {
        EXPECT_EQ(expectedError, error);
        continue;
      }
      const zip_int64_t count = zip_get_num_entries(expected, 0);
      ASSERT_EQ(count, zip_get_num_entries(ours, 0));
      for (zip_int64_t i = count - 1; i >= 0; --i) {
        const auto at = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        ASSERT_EQ(0, zip_stat_index(ours, at, 0, &st));
        std::string want(st.size, '\0'), got(st.size, '\0');
        zip_file_t* a = zip_fopen_index(expected, at, 0);
        zip_file_t* b = zip_fopen_index(ours, at, 0);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(static_cast<zip_int64_t>(st.size), zip_fread(a, want.data(), st.size));
        EXPECT_EQ(static_cast<zip_int64_t>(st.size), zip_fread(b, got.data(), st.size));
        EXPECT_EQ(0, zip_fclose(a));
        EXPECT_EQ(0, zip_fclose(b));
        EXPECT_EQ(want, got) << zip_get_name(ours, at, 0);
      }
      zip_discard(expected);
      zip_discard(ours);
    }
  }
}

}  // namespace
