/*
 * Checks gzip packing and unpacking by running real files through a temporary folder. Contents go
 * in through CompressFile, come back through UnCompressFile and are compared byte for byte, with
 * IsCompressedFile asked about the packed file on the way. Other tests feed the reader files from
 * zlib's own writer, damaged copies of a good file and missing sources, and check the error code
 * and the target as well as the result.
 */
#include "engine/archive/CompressFile.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>

#include "testing/TempFolder.h"

namespace {

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Such bytes hardly
// compress, which keeps the packed file about as long as its source.
std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(CompressFileTest, RoundTripsContentsOfEveryShape) {
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"text lines", std::string(5000, 'a') + "\r\nBLOCK MessageStrings\r\n100=Hello\r\n"},
      {"random, several chunks", RandomBytes(300 * 1024 + 17, 7)},
  };
  ov::test::TempFolder folder;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    folder.Write("in", row.bytes);
    ASSERT_TRUE(CompressFile(folder.Path("in"), folder.Path("packed"), nullptr));
    std::string packed = folder.Read("packed");
    // 18 bytes is the fixed part of a gzip member: a 10-byte header and an 8-byte trailer, needed
    // even for empty contents.
    ASSERT_GE(packed.size(), 18u);
    // Without the cast, 0x8B in a signed char would be -117 and never equal 139.
    EXPECT_EQ(0x1F, static_cast<unsigned char>(packed[0]));
    EXPECT_EQ(0x8B, static_cast<unsigned char>(packed[1]));
    EXPECT_TRUE(IsCompressedFile(folder.Path("packed")));
    ASSERT_TRUE(UnCompressFile(folder.Path("packed"), folder.Path("out"), nullptr));
    EXPECT_EQ(row.bytes, folder.Read("out"));
  }
}

TEST(CompressFileTest, IdentityRecordTravelsInTheHeader) {
  ov::test::TempFolder folder;
  folder.Write("report.txt", "contents");
  CCompressedFileIdentity written;
  ASSERT_TRUE(CompressFile(folder.Path("report.txt"), folder.Path("packed"), &written));
  EXPECT_TRUE(written.strName == KString(_T("report.txt")));
  EXPECT_GT(written.nModified, 0);

  // Starts as a fresh record, and UnCompressFile is not told the source's name, so equal values
  // must have come out of the packed file.
  CCompressedFileIdentity read;
  ASSERT_TRUE(UnCompressFile(folder.Path("packed"), folder.Path("out"), &read));
  EXPECT_TRUE(read.strName == written.strName);
  EXPECT_EQ(written.nModified, read.nModified);
}

TEST(CompressFileTest, ReadsWhatOtherGzipWritersMake) {
  // Two members written by zlib's own gzip writer: read as one file.
  ov::test::TempFolder folder;
  for (const char* part : {"first part, ", "second part"}) {
    // Mode "ab" appends, so the second round adds a new member behind the first instead of
    // replacing it.
    gzFile file = gzopen(folder.Native("multi.gz").c_str(), "ab");
    ASSERT_NE(nullptr, file);
    gzputs(file, part);
    gzclose(file);
  }
  ASSERT_TRUE(UnCompressFile(folder.Path("multi.gz"), folder.Path("out"), nullptr));
  EXPECT_EQ("first part, second part", folder.Read("out"));
}

TEST(CompressFileTest, BadInputFailsAndLeavesTheTargetAlone) {
  ov::test::TempFolder folder;
  folder.Write("in", RandomBytes(50000, 3));
  ASSERT_TRUE(CompressFile(folder.Path("in"), folder.Path("good"), nullptr));
  std::string good = folder.Read("good");
  std::string flipped = good;
  // The trailer's last 4 bytes are the size and the 4 before them the CRC, so size - 6 hits the
  // CRC's third byte.
  flipped[flipped.size() - 6] ^= 0x55;  // inside the CRC / size trailer

  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"plain text", "BLOCK x\r\n1=a\r\n"},
      {"empty file", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"trailer damaged", flipped},
      {"header only", good.substr(0, 10)},
      {"trailing garbage", good + "garbage!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    folder.Write("bad", row.bytes);
    folder.Write("target", "keep me");
    // Clears the code left by the row before, so each row has to set ERROR_INVALID_DATA itself.
    SetLastError(0);
    EXPECT_FALSE(UnCompressFile(folder.Path("bad"), folder.Path("target"), nullptr));
    EXPECT_EQ(ERROR_INVALID_DATA, GetLastError());
    EXPECT_EQ("keep me", folder.Read("target"));
  }
  EXPECT_FALSE(IsCompressedFile(folder.Path("target")));
}

TEST(CompressFileTest, MissingSourceFails) {
  ov::test::TempFolder folder;
  EXPECT_FALSE(CompressFile(folder.Path("none"), folder.Path("out"), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(UnCompressFile(folder.Path("none"), folder.Path("out"), nullptr));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(folder.Exists("out"));
}

}  // namespace
