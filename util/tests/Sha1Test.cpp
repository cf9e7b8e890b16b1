/*
 * Checks SHA-1, HMAC-SHA1 and PBKDF2 against published results and against themselves. Small
 * helpers turn each into one call that returns hexadecimal text. The parameterised tests run
 * twice, with the processor's SHA instructions allowed and with the portable rounds. That choice
 * is a static switch on the hash class, not a property of one hash, so whoever turns it off has to
 * turn it on again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/Sha1.h"

namespace {

// The high half of each byte comes first and the digits are lower case, as in the expected texts:
// 0xA9 gives a9.
std::string Hex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string Sha1(const std::string& data) {
  CSha1 hash;
  hash.Update(data.data(), data.size());
  // Final fills all DIGEST_SIZE bytes, 20 for SHA-1, which become 40 digits.
  uint8_t digest[CSha1::DIGEST_SIZE];
  hash.Final(digest);
  return Hex(digest, sizeof digest);
}

std::string Hmac(const std::string& key, const std::string& data) {
  CHmacSha1 hmac(key.data(), key.size());
  hmac.Update(data.data(), data.size());
  uint8_t code[CSha1::DIGEST_SIZE];
  hmac.Final(code);
  return Hex(code, sizeof code);
}

// The size is both the room in the buffer and the length to derive; it need not be a multiple of
// the digest's 20 bytes.
std::string Pbkdf2(const std::string& password, const std::string& salt, uint32_t rounds, size_t size) {
  std::vector<uint8_t> out(size);
  Pbkdf2HmacSha1(password.data(), password.size(), salt.data(), salt.size(), rounds, out.data(), size);
  return Hex(out.data(), size);
}

// Every case runs on the processor's SHA instructions (where it has them)
// and on the portable rounds.
class Sha1Test : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { CSha1::AllowShaInstructions(GetParam()); }
  // Allowed again after each test, because the setting would otherwise carry over into tests
  // outside this fixture.
  void TearDown() override { CSha1::AllowShaInstructions(true); }
};

TEST_P(Sha1Test, PublishedVectors) {
  // FIPS 180 examples.
  EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Sha1(""));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Sha1("abc"));
  // These 56 bytes leave no room in their 64-byte block for the marker and the 8-byte length, so
  // the padding runs into a second block.
  EXPECT_EQ("84983e441c3bd26ebaae4aa1f95129e5e54670f1",
            Sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"));
  // A million bytes are exactly 15625 blocks, so the padding makes up a block of its own.
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", Sha1(std::string(1000000, 'a')));
  // RFC 2202: HMAC-SHA1, with a key longer than a block in the last one.
  EXPECT_EQ("b617318655057264e28bc0b6fb378c8ef146be00", Hmac(std::string(20, '\x0b'), "Hi There"));
  EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", Hmac("Jefe", "what do ya want for nothing?"));
  EXPECT_EQ("aa4ae5e15272d00e95705637ce8a3b55ed402112",
            Hmac(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"));
  // RFC 6070: PBKDF2-HMAC-SHA1, one to several output blocks.
  const struct {
    // Sizes stand beside the texts because the last row has zero bytes inside, where a length
    // taken from the C string would stop.
    const char* password;
    size_t passwordSize;
    const char* salt;
    size_t saltSize;
    uint32_t rounds;
    size_t size;
    const char* key;
  } rows[] = {
      {"password", 8, "salt", 4, 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", 8, "salt", 4, 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", 8, "salt", 4, 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", 24, "saltSALTsaltSALTsaltSALTsaltSALTsalt", 36, 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"pass\0word", 9, "sa\0lt", 5, 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.rounds << " rounds, " << row.size << " bytes");
    EXPECT_EQ(row.key, Pbkdf2(std::string(row.password, row.passwordSize), std::string(row.salt, row.saltSize),
                              row.rounds, row.size));
  }
}

TEST_P(Sha1Test, PiecesAndChainsGiveWhatOneGoGives) {
  std::string data;
  // 300 bytes are four whole blocks and 44 bytes more, so the cuts below fall before, on and after
  // several block borders.
  for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 7 + 3);
  const std::string whole = Sha1(data);
  // Updates split at every place, block borders included.
  for (size_t cut = 0; cut <= data.size(); ++cut) {
    CSha1 hash;
    // At the first and the last cut one of the two updates is empty, which must not change the
    // digest.
    hash.Update(data.data(), cut);
    hash.Update(data.data() + cut, data.size() - cut);
    uint8_t digest[CSha1::DIGEST_SIZE];
    hash.Final(digest);
    ASSERT_EQ(whole, Hex(digest, sizeof digest)) << cut;
  }
  // An archive entry's keys: 66 bytes are four chains at once; each prefix
  // is the same key as a shorter derivation makes.
  const std::string salt = data.substr(0, 16), password = data.substr(100, 43);
  // Three full digests of 20 bytes and six bytes of a fourth.
  const std::string full = Pbkdf2(password, salt, 1000, 66);
  // The sizes lie on and just past the borders at 20, 40 and 60 bytes, where the number of chains
  // changes.
  for (size_t size : {1, 20, 21, 40, 41, 60, 61, 65}) {
    SCOPED_TRACE(size);
    // Each byte is two digits, so 21 bytes are compared with the first 42 characters.
    EXPECT_EQ(full.substr(0, 2 * size), Pbkdf2(password, salt, 1000, size));
  }
}

TEST(Sha1BothWays, InstructionsAndPortableRoundsAgree) {
  // Without the instructions both runs would take the portable rounds and the comparison would
  // show nothing.
  if (!CSha1::UsesShaInstructions()) GTEST_SKIP() << "this processor has no SHA instructions";
  const std::string salt = "0123456789abcdef", password(43, 'k');
  const std::string fast = Pbkdf2(password, salt, 1000, 66);
  std::string data(100000, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31);
  const std::string fastHmac = Hmac(password, data);
  CSha1::AllowShaInstructions(false);
  const std::string portable = Pbkdf2(password, salt, 1000, 66);
  const std::string portableHmac = Hmac(password, data);
  // Switched back before the comparisons, so later tests find the usual setting whatever these
  // show.
  CSha1::AllowShaInstructions(true);
  EXPECT_EQ(portable, fast);
  EXPECT_EQ(portableHmac, fastHmac);
}

// The second argument names the two runs, giving Rounds/Sha1Test.PublishedVectors/Portable instead
// of a bare index. gtest accepts only letters, digits and underscores in such a name.
INSTANTIATE_TEST_SUITE_P(Rounds, Sha1Test, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Instructions") : std::string("Portable");
                         });

}  // namespace
