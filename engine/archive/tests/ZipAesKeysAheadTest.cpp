#include "engine/archive/ZipAesKeysAhead.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive/Pbkdf2Lanes.h"
#include "testing/TempFolder.h"
#include "util/Sha1.h"

namespace {

// The lanes give Pbkdf2HmacSha1's bytes for every salt, whatever the
// password's length (empty, one key block, longer: hashed first), the
// salt's and key's sizes of the three AES sizes and odd ones, and however
// many chains share the lanes of the two vectors derived side by side (one
// vector full or short of it, a second one barely begun, both full, both
// and one more). Both roads: the lanes and the one-by-one.
TEST(Pbkdf2LanesTest, EverySaltGetsWhatTheSingleDerivationGives) {
  const struct {
    std::string password;
    size_t saltSize, outSize, count;
    uint32_t rounds;
  } rows[] = {
      {"Fq3-a_random_archive_password_of_43_chars", 16, 66, 4, 1000},  // AES-256, as archives are
      {"Fq3-a_random_archive_password_of_43_chars", 8, 34, 9, 1000},   // AES-128: eight and one
      {"pw", 12, 50, 5, 7},                                            // AES-192: three chains
      {"", 16, 66, 3, 3},
      {std::string(64, 'k'), 16, 66, 17, 2},
      {std::string(100, 'x'), 16, 20, 16, 5},
      {"short", 16, 1, 2, 1},
      {"short", 40, 45, 7, 4},
      {"Fq3-a_random_archive_password_of_43_chars", 16, 66, 5, 1000},  // 20 chains
      {"Fq3-a_random_archive_password_of_43_chars", 16, 66, 8, 1000},  // 32 chains
      {"pw", 12, 50, 11, 9},                                           // 33 chains
      {"pw", 8, 20, 31, 9},                                            // 31 chains
  };
  for (bool lanes : {true, false}) {
    AllowPbkdf2Lanes(lanes);
    for (const auto& row : rows) {
      SCOPED_TRACE(std::to_string(row.password.size()) + "-byte password, " + std::to_string(row.count) + " salts of " +
                   std::to_string(row.saltSize) + ", " + std::to_string(row.outSize) + " bytes, lanes " +
                   std::to_string(lanes));
      std::vector<std::vector<uint8_t>> salts(row.count, std::vector<uint8_t>(row.saltSize));
      std::vector<std::vector<uint8_t>> keys(row.count, std::vector<uint8_t>(row.outSize + 8, 0xEE));
      std::vector<const uint8_t*> saltPointers;
      std::vector<uint8_t*> keyPointers;
      for (size_t i = 0; i < row.count; ++i) {
        for (size_t k = 0; k < row.saltSize; ++k) salts[i][k] = static_cast<uint8_t>(i * 37 + k * 11 + 1);
        saltPointers.push_back(salts[i].data());
        keyPointers.push_back(keys[i].data());
      }
      Pbkdf2HmacSha1OfMany(row.password, saltPointers.data(), row.saltSize, row.count, row.rounds, keyPointers.data(),
                           row.outSize);
      for (size_t i = 0; i < row.count; ++i) {
        std::vector<uint8_t> expected(row.outSize);
        Pbkdf2HmacSha1(row.password.data(), row.password.size(), salts[i].data(), row.saltSize, row.rounds,
                       expected.data(), row.outSize);
        EXPECT_EQ(0, std::memcmp(expected.data(), keys[i].data(), row.outSize)) << "salt " << i;
        // Nothing written past the key.
        EXPECT_EQ(std::vector<uint8_t>(8, 0xEE), std::vector<uint8_t>(keys[i].begin() + static_cast<long>(row.outSize), keys[i].end()));
      }
    }
  }
  AllowPbkdf2Lanes(true);
}

// An archive of AES entries libzip enciphers (every entry a salt of its
// own), of both key sizes.
class ZipAesKeysAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int error = 0;
    zip_t* zip = zip_open(folder.Native("aes.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(nullptr, zip);
    // The sources are read when the archive is closed: the texts stay put.
    texts.reserve(12);
    for (int i = 0; i < 12; ++i) {
      texts.push_back("entry " + std::to_string(i));
      zip_source_t* source = zip_source_buffer(zip, texts.back().data(), texts.back().size(), 0);
      const zip_int64_t index = zip_file_add(zip, ("e" + std::to_string(i)).c_str(), source, 0);
      ASSERT_EQ(i, index);
      ASSERT_EQ(0, zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index),
                                           KeyBits(i) == 128 ? ZIP_EM_AES_128 : ZIP_EM_AES_256, kPassword));
    }
    ASSERT_EQ(0, zip_close(zip));
    zip_ = zip_open(folder.Native("aes.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(nullptr, zip_);
  }
  void TearDown() override {
    if (zip_) zip_discard(zip_);
  }
  static int KeyBits(int64_t index) { return index % 3 == 2 ? 128 : 256; }
  // Reads an entry's salt and check from any thread: libzip's archive one
  // thread at a time.
  bool ReadSalt(int64_t index, int keyBits, uint8_t* header) {
    std::lock_guard<std::mutex> lock(zipLock_);
    return CZipAesKeysAhead::ReadEntryHeader(zip_, index, keyBits, header);
  }
  CZipAesKeysAhead::CSaltReader SaltReader() {
    return [this](int64_t index, int keyBits, uint8_t* header) { return ReadSalt(index, keyBits, header); };
  }
  std::vector<uint8_t> Header(int64_t index) {
    std::vector<uint8_t> header(18);
    EXPECT_TRUE(ReadSalt(index, KeyBits(index), header.data()));
    return header;
  }
  // What CZipAesDecipher derives from the entry's own salt.
  std::vector<uint8_t> Keys(int64_t index) {
    std::vector<uint8_t> keys(CZipAesDecipher::GetDerivedSize(KeyBits(index)));
    CZipAesDecipher::DeriveKeys(kPassword, KeyBits(index), Header(index).data(), keys.data());
    return keys;
  }

  static constexpr const char* kPassword = "Fq3-a_random_archive_password_of_43_chars";
  ov::test::TempFolder folder;
  std::vector<std::string> texts;
  zip_t* zip_ = nullptr;
  std::mutex zipLock_;
};

// Keys are handed over only for the very salt and check they were derived
// from, of the key size asked, once: anything else leaves the reader to
// derive its own. Rows take the entries once the threads derived them
// all, and with no threads (a reader derives its entry with the next
// queued ones, through the header reader, and the others take those).
TEST_F(ZipAesKeysAheadTest, KeysGoOnlyToTheSaltTheyWereDerivedFrom) {
  if (!CZipAesDecipher::IsAvailable()) GTEST_SKIP() << "AES is not available";
  for (unsigned threads : {0u, 3u}) {
    SCOPED_TRACE(threads);
    CZipAesKeysAhead ahead(SaltReader(), kPassword, threads);
    // Queued backwards (the order the threads and readers meet them in does
    // not matter), AES-256 first: whole groups of each key size, which the
    // threads take.
    for (int bits : {256, 128})
      for (int64_t i = 11; i >= 0; --i)
        if (KeyBits(i) == bits) ahead.Queue(i, bits);
    // Not a wait on time: the threads derive every whole group.
    while (threads && ahead.GetDerivedCount() < 12) std::this_thread::yield();
    size_t readerCalls = 0;
    auto reader = [&](int64_t index, uint8_t* header) {
      ++readerCalls;
      return ReadSalt(index, KeyBits(index), header);
    };
    std::vector<uint8_t> keys(CZipAesDecipher::MAX_DERIVED_SIZE);
    for (int64_t i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      const std::vector<uint8_t> header = Header(i);
      std::vector<uint8_t> given = header;
      if (i % 4 == 1) {
        given[3] ^= 1;  // another salt
      } else if (i % 4 == 3) {
        given[CZipAesDecipher::GetSaltSize(KeyBits(i))] ^= 1;  // another check
      }
      const bool handed = ahead.Take(i, KeyBits(i), given.data(), keys.data(), reader);
      // Derived ahead from the entry's own header: only that header gets
      // them. A reader that derives its entry itself derives it from the
      // header it gives.
      if (threads) EXPECT_EQ(given == header, handed);
      if (given == header) EXPECT_TRUE(handed);
      if (handed) {
        std::vector<uint8_t> expected(CZipAesDecipher::GetDerivedSize(KeyBits(i)));
        CZipAesDecipher::DeriveKeys(kPassword, KeyBits(i), given.data(), expected.data());
        EXPECT_EQ(expected, std::vector<uint8_t>(keys.begin(), keys.begin() + static_cast<long>(expected.size())));
      }
      // Handed over once: a second reader derives its own.
      EXPECT_FALSE(ahead.Take(i, KeyBits(i), header.data(), keys.data(), reader));
    }
    // Without threads the readers derived the others in groups: fewer
    // groups than entries.
    if (!threads) {
      EXPECT_EQ(12u, ahead.GetDerivedCount());
      EXPECT_GT(readerCalls, 0u);
    }
    // Another key size, and an entry never queued.
    ahead.Queue(0, 256);
    std::vector<uint8_t> header = Header(0);
    EXPECT_FALSE(ahead.Take(0, 128, header.data(), keys.data(), reader));
    EXPECT_FALSE(ahead.Take(5, KeyBits(5), Header(5).data(), keys.data(), reader));
  }
}

}  // namespace
