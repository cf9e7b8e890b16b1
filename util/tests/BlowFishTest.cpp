/*
 * Exercises the cipher on two levels: the block functions, which work on a pair of 32-bit halves,
 * are held against known results, and the buffer functions, which work on bytes, are held against
 * the block functions or the same known results. The helpers turn a 64-bit number into the byte
 * order each side needs: big-endian for keys, little-endian halves for buffers. Where a test uses
 * a cipher it sets a key first. The later tests fix the edges: padding, lengths that are refused,
 * refused keys and setting a second key.
 */
#include "util/BlowFish.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

// The published Blowfish test vectors: 8-byte key, plain and cipher block,
// each written as a big-endian 64-bit number (left half in the high word).
struct CVector {
  // Written as a number, so the key's first byte is the top one; BigEndianBytes spreads it out in
  // that order.
  uint64_t key;
  uint64_t plain;
  uint64_t cipher;
};

// Two results from this table are repeated as literals further down, in
// RefusedKeyKeepsTheCurrentOne and RekeyingStartsFromTheInitialTables; change them together.
const CVector kVectors[] = {
      {0x0000000000000000ull, 0x0000000000000000ull, 0x4EF997456198DD78ull},
      {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull, 0x51866FD5B85ECB8Aull},
      {0x3000000000000000ull, 0x1000000000000001ull, 0x7D856F9A613063F2ull},
      {0x1111111111111111ull, 0x1111111111111111ull, 0x2466DD878B963C9Dull},
      {0x0123456789ABCDEFull, 0x1111111111111111ull, 0x61F9C3802281B096ull},
      {0x1111111111111111ull, 0x0123456789ABCDEFull, 0x7D0CC630AFDA1EC7ull},
      {0xFEDCBA9876543210ull, 0x0123456789ABCDEFull, 0x0ACEAB0FC6A0A28Dull},
      {0x7CA110454A1A6E57ull, 0x01A1D6D039776742ull, 0x59C68245EB05282Bull},
      {0x0131D9619DC1376Eull, 0x5CD54CA83DEF57DAull, 0xB1B8CC0B250F09A0ull},
      {0x07A1133E4A0B2686ull, 0x0248D43806F67172ull, 0x1730E5778BEA1DA4ull},
      {0x3849674C2602319Eull, 0x51454B582DDF440Aull, 0xA25E7856CF2651EBull},
      {0x04B915BA43FEB5B6ull, 0x42FD443059577FA2ull, 0x353882B109CE8F1Aull},
      {0x0113B970FD34F2CEull, 0x059B5E0851CF143Aull, 0x48F4D0884C379918ull},
      {0x0170F175468FB5E6ull, 0x0756D8E0774761D2ull, 0x432193B78951FC98ull},
      {0x43297FAD38E373FEull, 0x762514B829BF486Aull, 0x13F04154D69D1AE5ull},
      {0x07A7137045DA2A16ull, 0x3BDD119049372802ull, 0x2EEDDA93FFD39C79ull},
      {0x04689104C2FD3B2Full, 0x26955F6835AF609Aull, 0xD887E0393C2DA6E3ull},
      {0x37D06BB516CB7546ull, 0x164D5E404F275232ull, 0x5F99D04F5B163969ull},
      {0x1F08260D1AC2465Eull, 0x6B056E18759F5CCAull, 0x4A057A3B24D3977Bull},
      {0x584023641ABA6176ull, 0x004BD6EF09176062ull, 0x452031C1E4FADA8Eull},
      {0x025816164629B007ull, 0x480D39006EE762F2ull, 0x7555AE39F59B87BDull},
      {0x49793EBC79B3258Full, 0x437540C8698F3CFAull, 0x53C55F9CB49FC019ull},
      {0x4FB05E1515AB73A7ull, 0x072D43A077075292ull, 0x7A8E7BFA937E89A3ull},
      {0x49E95D6D4CA229BFull, 0x02FE55778117F12Aull, 0xCF9C5D7A4986ADB5ull},
      {0x018310DC409B26D6ull, 0x1D9D5C5018F728C2ull, 0xD1ABB290658BC778ull},
      {0x1C587F1C13924FEFull, 0x305532286D6F295Aull, 0x55CB3774D13EF201ull},
      {0x0101010101010101ull, 0x0123456789ABCDEFull, 0xFA34EC4847B268B2ull},
      {0x1F1F1F1F0E0E0E0Eull, 0x0123456789ABCDEFull, 0xA790795108EA3CAEull},
      {0xE0FEE0FEF1FEF1FEull, 0x0123456789ABCDEFull, 0xC39E072D9FAC631Dull},
      {0x0000000000000000ull, 0xFFFFFFFFFFFFFFFFull, 0x014933E0CDAFF6E4ull},
      {0xFFFFFFFFFFFFFFFFull, 0x0000000000000000ull, 0xF21E9A77B71C49BCull},
      {0x0123456789ABCDEFull, 0x0000000000000000ull, 0x245946885754369Aull},
      {0xFEDCBA9876543210ull, 0xFFFFFFFFFFFFFFFFull, 0x6B5C5A9C5D9E0A5Aull},
};

// Published results of enciphering FEDCBA9876543210 with the first 1..24 bytes
// of the key F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677.
const uint64_t kKeyLengthResults[24] = {
      0xF9AD597C49DB005Eull, 0xE91D21C1D961A6D6ull, 0xE9C2B70A1BC65CF3ull,
      0xBE1E639408640F05ull, 0xB39E44481BDB1E6Eull, 0x9457AA83B1928C0Dull,
      0x8BB77032F960629Dull, 0xE87A244E2CC85E82ull, 0x15750E7A4F4EC577ull,
      0x122BA70B3AB64AE0ull, 0x3A833C9AFFC537F6ull, 0x9409DA87A90F6BF2ull,
      0x884F80625060B8B4ull, 0x1F85031C19E11968ull, 0x79D9373A714CA34Full,
      0x93142887EE3BE15Cull, 0x03429E838CE2D14Bull, 0xA4299E27469FF67Bull,
      0xAFD5AED1C1BC96A8ull, 0x10851C0E3858DA9Full, 0xE6F51ED79B9DB21Full,
      0x64A6E14AFD36B46Full, 0x80C7D7D45A5479ADull, 0x05044B62FA52D080ull,
};

std::vector<unsigned char> BigEndianBytes(uint64_t value) {
  std::vector<unsigned char> bytes(8);
  // The shift runs 56, 48, ... 0, so 0x0123456789ABCDEF becomes 01 23 45 67 89 AB CD EF.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
  return bytes;
}

// The buffer form of a block: each 32-bit half stored little-endian.
std::vector<unsigned char> WireBytes(uint64_t value) {
  std::vector<unsigned char> bytes(8);
  // The narrowing cast drops the high word, which leaves the right half in halves[1].
  const uint32_t halves[2] = {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)};
  // 0x0123456789ABCDEF gives 67 45 23 01 EF CD AB 89: the halves keep their order and only the
  // bytes within each are reversed.
  for (int h = 0; h < 2; ++h)
    for (int i = 0; i < 4; ++i)
      bytes[4 * h + i] = static_cast<unsigned char>(halves[h] >> (8 * i));
  return bytes;
}

// Returns void because ASSERT_TRUE needs that. A refused key ends only this helper; the calling
// test is marked failed but runs on.
void SetKey(CBlowFish& cipher, uint64_t key) {
  const std::vector<unsigned char> bytes = BigEndianBytes(key);
  ASSERT_TRUE(cipher.SetKey(bytes.data(), 8));
}

// Only twelve bytes are spelled out; the other twenty are zero by initialisation. The tests pass
// the full length of 32, so those zeros are part of the key.
const unsigned char kSessionKey[32] = {'s', 'e', 'r', 'v', 'i', 'c', 'e', '\n', 'h', 'o', 's', 't'};

}  // namespace

TEST(BlowFishTest, BlockFunctionsMatchPublishedVectors) {
  // One cipher serves all rows, so each SetKey here also has to replace the key of the row before.
  CBlowFish cipher;
  for (const CVector& v : kVectors) {
    SCOPED_TRACE(testing::Message() << std::hex << v.key << " " << v.plain);
    SetKey(cipher, v.key);
    // The high word is the left half, as in the table.
    unsigned left = static_cast<unsigned>(v.plain >> 32), right = static_cast<unsigned>(v.plain);
    cipher.EncryptBlock(&left, &right);
    // The left half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(v.cipher, uint64_t(left) << 32 | right);
    // Works in place on the cipher halves just produced, so the plain block must come back from
    // them.
    cipher.DecryptBlock(&left, &right);
    EXPECT_EQ(v.plain, uint64_t(left) << 32 | right);
  }
}

TEST(BlowFishTest, KeyScheduleMatchesPublishedVectorsForEveryKeyLength) {
  const std::vector<unsigned char> key = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                          0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F,
                                          0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  CBlowFish cipher;
  // Each round uses a longer prefix of the same key, and the result for n bytes stands at index n
  // - 1.
  for (int length = 1; length <= 24; ++length) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(cipher.SetKey(key.data(), length));
    unsigned left = 0xFEDCBA98u, right = 0x76543210u;
    cipher.EncryptBlock(&left, &right);
    EXPECT_EQ(kKeyLengthResults[length - 1], uint64_t(left) << 32 | right);
  }
}

// Buffers carry each half as a little-endian word: the published vectors with
// every half byte-swapped must come out byte-swapped the same way.
TEST(BlowFishTest, BuffersUseLittleEndianHalves) {
  CBlowFish cipher;
  for (const CVector& v : kVectors) {
    SCOPED_TRACE(testing::Message() << std::hex << v.key << " " << v.plain);
    SetKey(cipher, v.key);
    const std::vector<unsigned char> plain = WireBytes(v.plain);
    std::vector<unsigned char> buffer(8);
    EXPECT_EQ(8, cipher.EncryptBuffer(plain.data(), buffer.data(), 8));
    EXPECT_EQ(WireBytes(v.cipher), buffer);
    // Source and target are the same buffer here, so deciphering in place is covered along with
    // the byte order.
    EXPECT_EQ(8, cipher.DecryptBuffer(buffer.data(), buffer.data(), 8));
    EXPECT_EQ(plain, buffer);
  }
}

TEST(BlowFishTest, WireLayoutOfOneAndTwo) {
  // Bytes 01 00 00 00 02 00 00 00 are the halves left = 1, right = 2.
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  const unsigned char plain[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  unsigned char buffer[8];
  cipher.EncryptBuffer(plain, buffer, 8);
  unsigned left = 1, right = 2;
  cipher.EncryptBlock(&left, &right);
  // Both directions of the layout count: had the plain bytes been read, or the cipher bytes
  // written, in another order, the two sides would differ.
  EXPECT_EQ(WireBytes(uint64_t(left) << 32 | right), std::vector<unsigned char>(buffer, buffer + 8));
}

TEST(BlowFishTest, RoundTripInPlaceWithSessionSizedKey) {
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  std::vector<unsigned char> data(4096);
  // The values wrap at 256: byte 36 is 255 and byte 37 is 6. The pattern repeats every 256 bytes,
  // that is every 32 blocks, so the data holds equal blocks as well as different ones.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 7 + 3);
  std::vector<unsigned char> buffer = data;
  ASSERT_EQ(4096, cipher.EncryptBuffer(buffer.data(), buffer.data(), 4096));
  // Without this, a pair of calls that left the buffer alone and returned the length would pass
  // the round trip.
  EXPECT_NE(data, buffer);
  // ECB: equal plain blocks give equal cipher blocks, wherever they stand.
  std::vector<unsigned char> first(8);
  // Block 37 starts at byte 296. It is enciphered alone from `data`, which is still plain, and
  // must equal the same block of the long run.
  cipher.EncryptBuffer(data.data() + 8 * 37, first.data(), 8);
  EXPECT_EQ(0, std::memcmp(first.data(), buffer.data() + 8 * 37, 8));
  ASSERT_EQ(4096, cipher.DecryptBuffer(buffer.data(), buffer.data(), 4096));
  EXPECT_EQ(data, buffer);
}

// Buffers are enciphered several blocks at a time; every block, in whichever
// position, must come out as the block function gives it.
TEST(BlowFishTest, EveryBlockOfABufferMatchesTheBlockFunction) {
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  // The growing count puts blocks at different positions and leaves tails of different sizes; with
  // groups of four, for example, seven blocks would be one group and a tail of three.
  for (int blocks = 1; blocks <= 7; ++blocks) {
    SCOPED_TRACE(blocks);
    std::vector<unsigned char> plain(8 * blocks);
    // 29 is odd and there are at most 56 bytes, so no byte value occurs twice within a round. The
    // blocks therefore all differ, and one written to the wrong position shows. Adding `blocks`
    // changes the data from round to round.
    for (size_t i = 0; i < plain.size(); ++i)
      plain[i] = static_cast<unsigned char>(i * 29 + blocks);
    std::vector<unsigned char> cipherText(plain.size());
    ASSERT_EQ(8 * blocks, cipher.EncryptBuffer(plain.data(), cipherText.data(), 8 * blocks));
    for (int b = 0; b < blocks; ++b) {
      const unsigned char* in = plain.data() + 8 * b;
      // The top byte is made unsigned before its shift: promoted to int, a value from 0x80 up
      // would be shifted into the sign bit.
      unsigned left = in[0] | in[1] << 8 | in[2] << 16 | unsigned(in[3]) << 24;
      unsigned right = in[4] | in[5] << 8 | in[6] << 16 | unsigned(in[7]) << 24;
      cipher.EncryptBlock(&left, &right);
      EXPECT_EQ(WireBytes(uint64_t(left) << 32 | right),
                std::vector<unsigned char>(cipherText.begin() + 8 * b, cipherText.begin() + 8 * b + 8))
          << "block " << b;
    }
    std::vector<unsigned char> back(plain.size());
    ASSERT_EQ(8 * blocks, cipher.DecryptBuffer(cipherText.data(), back.data(), 8 * blocks));
    EXPECT_EQ(plain, back);
  }
}

TEST(BlowFishTest, EncryptPadsLastBlockWithZeros) {
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  const unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // The same ten bytes, with six zeros filled in by the initialiser: what the padding has to
  // amount to.
  unsigned char padded[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  unsigned char expected[16];
  ASSERT_EQ(16, cipher.EncryptBuffer(padded, expected, 16));

  unsigned char target[20];
  // A marker value, so that the four bytes behind the padded result can be checked as untouched.
  std::memset(target, 0xAB, sizeof(target));
  // Ten bytes go in and sixteen come out. The target needs room for the padded length, while the
  // source holds no more than the ten bytes named.
  EXPECT_EQ(16, cipher.EncryptBuffer(ten, target, 10));
  EXPECT_EQ(0, std::memcmp(expected, target, 16));
  for (int i = 16; i < 20; ++i)
    EXPECT_EQ(0xAB, target[i]) << i;

  unsigned char back[16];
  // Deciphering gives back the padding zeros too; the length of ten is not restored, so a caller
  // who needs it has to keep it.
  EXPECT_EQ(16, cipher.DecryptBuffer(target, back, 16));
  EXPECT_EQ(0, std::memcmp(padded, back, 16));
}

// A length that is not whole blocks used to be deciphered as one more full
// block, writing up to 7 bytes past the caller's buffer.
TEST(BlowFishTest, DecryptNeverWritesPastLength) {
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  // 9, 15 and 17 contain whole blocks and are still refused entirely, not deciphered up to the
  // last full block.
  const int lengths[] = {0, 1, 7, 9, 15, 17, -8, -1, INT_MIN};
  for (int length : lengths) {
    SCOPED_TRACE(length);
    // Exactly-sized heap buffers, so the address sanitizer sees any overrun.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 1;
    // Zero and negative lengths get one byte, so there is something to check. Source and target
    // are filled differently, so even a plain copy would be noticed.
    std::vector<unsigned char> source(size, 0x5A);
    std::vector<unsigned char> target(size, 0xCD);
    EXPECT_EQ(0, cipher.DecryptBuffer(source.data(), target.data(), length));
    EXPECT_EQ(std::vector<unsigned char>(size, 0xCD), target);
  }
}

TEST(BlowFishTest, PaddedLength) {
  // INT_MAX - 7 is 2147483640, the largest multiple of 8 an int can hold. Anything above it would
  // round up to 2147483648, which does not fit, so the answer is 0, as for negative lengths.
  const struct {
    int length;
    int padded;
  } cases[] = {{0, 0}, {1, 8}, {7, 8}, {8, 8}, {9, 16}, {16, 16}, {-1, 0}, {INT_MAX - 7, INT_MAX - 7},
               {INT_MAX - 6, 0}, {INT_MAX, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(c.padded, CBlowFish::GetPaddedLength(c.length));
  }
}

TEST(BlowFishTest, EncryptOfNothingWritesNothing) {
  CBlowFish cipher;
  ASSERT_TRUE(cipher.SetKey(kSessionKey, 32));
  unsigned char target[8];
  std::memset(target, 0xCD, sizeof(target));
  // Zero and negative lengths return 0, in line with GetPaddedLength.
  EXPECT_EQ(0, cipher.EncryptBuffer(target, target, 0));
  EXPECT_EQ(0, cipher.EncryptBuffer(target, target, -5));
  for (unsigned char b : target)
    EXPECT_EQ(0xCD, b);
}

TEST(BlowFishTest, RefusedKeyKeepsTheCurrentOne) {
  CBlowFish cipher;
  SetKey(cipher, 0x0123456789ABCDEFull);
  const unsigned char key[4] = {1, 2, 3, 4};
  // A null key, a length of zero and a negative length must each be refused before the tables are
  // touched.
  EXPECT_FALSE(cipher.SetKey(nullptr, 8));
  EXPECT_FALSE(cipher.SetKey(key, 0));
  EXPECT_FALSE(cipher.SetKey(key, -1));
  unsigned left = 0, right = 0;
  cipher.EncryptBlock(&left, &right);
  // The table's result for the first key and a zero block, so that key is still in force.
  EXPECT_EQ(0x245946885754369Aull, uint64_t(left) << 32 | right);
}

TEST(BlowFishTest, RekeyingStartsFromTheInitialTables) {
  // A second SetKey must not build on the tables of the first.
  CBlowFish used, fresh;
  SetKey(used, 0xFEDCBA9876543210ull);
  SetKey(used, 0x1111111111111111ull);
  SetKey(fresh, 0x1111111111111111ull);
  // l2 and r2 are copied before either cipher changes l1 and r1, so both start from the same
  // block.
  unsigned l1 = 0x11111111u, r1 = 0x11111111u, l2 = l1, r2 = r1;
  used.EncryptBlock(&l1, &r1);
  fresh.EncryptBlock(&l2, &r2);
  // The known result catches a fault common to both ciphers, which comparing them with each other
  // would not.
  EXPECT_EQ(0x2466DD878B963C9Dull, uint64_t(l1) << 32 | r1);
  EXPECT_EQ(l2, l1);
  EXPECT_EQ(r2, r1);
}
