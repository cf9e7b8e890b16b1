/*
 * Hashes with SHA-1 and builds HMAC and PBKDF2 on top of it. Bytes enter through CSha1::Update,
 * which hands whole 64-byte blocks to CompressBlocks; that picks the SHA instructions or the
 * portable rounds at run time, and both keep the state as five plain words between calls. PBKDF2
 * goes through CHmacSha1 only for the first U of each output block. Its later rounds start from
 * two precomputed key block states and compress ready-padded blocks directly, up to four chains at
 * a time. One process-wide atomic switch can turn the instructions off.
 */
#include "util/Sha1.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define OV_SHA1_X86 1
#endif

namespace {

constexpr uint32_t kInitialState[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// `bits` must lie in 1..31, since 0 would shift a 32-bit value by 32, which C++ leaves undefined.
// The callers pass 1, 5 and 30.
uint32_t Rotate(uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

uint32_t LoadBigEndian(const uint8_t* bytes) {
  // The casts come before the shifts because a uint8_t would be promoted to a signed int, which a
  // top byte of 0x80 or more overflows at 24 bits.
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

void StoreBigEndian(uint32_t value, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(value >> 24);
  bytes[1] = static_cast<uint8_t>(value >> 16);
  bytes[2] = static_cast<uint8_t>(value >> 8);
  bytes[3] = static_cast<uint8_t>(value);
}

// One block of 16 message words into the state.
void CompressWordsPortable(uint32_t state[5], const uint32_t block[16]) {
  uint32_t w[80];
  std::copy(block, block + 16, w);
  // Must run upwards, as later words build on earlier results: w[16] comes from w[13], w[8], w[2]
  // and w[0], and w[19] already needs w[16].
  for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
    // The moves go from e back to a so that each variable takes its neighbour's old value; t has
    // to be computed before them.
    e = d;
    d = c;
    c = Rotate(b, 30);
    b = a;
    a = t;
  }
  // Added rather than assigned: `state` still holds the value from before this block, and the sum
  // is what chains the blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

void CompressBlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
  for (; blocks; --blocks, data += CSha1::BLOCK_SIZE) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = LoadBigEndian(data + 4 * i);
    CompressWordsPortable(state, words);
  }
}

#ifdef OV_SHA1_X86

bool DetectShaInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // Taken now because the next query overwrites c. SSSE3 and SSE4.1 are required too, as the code
  // uses their byte shuffle and lane extract beside the SHA instructions.
  const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return ssse3 && sse41 && (b & (1u << 29));
}

// A state as the SHA instructions hold it: A, B, C, D with A in the highest
// lane, and E in the highest lane of its own register (the other lanes 0).
struct CLaneState {
  __m128i Abcd;
  __m128i E;
};

// Four rounds of each chain (group g of 20, function F), with the message
// words of the group: the first four groups take the block's, later ones
// come from the schedule, kept in a ring of four. msg1 and the xor give
// w[i-16] ^ w[i-14] ^ w[i-8] of four words, msg2 adds w[i-3] and rotates;
// nexte adds the rotated A of four rounds before to the group's words.
template <int Lanes, int F>
__attribute__((target("sha,sse4.1,ssse3"))) inline void ShaNiGroup(int g, __m128i* abcd, __m128i* before,
                                                                   __m128i (*w)[4]) {
  for (int l = 0; l < Lanes; ++l) {
    __m128i words;
    if (g < 4) {
      words = w[l][g];
    } else {
      // In group 4 the ring holds w[0..15], and the new w[16..19] replace slot 0, the oldest.
      // Group 5 then finds its oldest words in slot 1, and so on round the ring.
      words = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[l][g & 3], w[l][(g + 1) & 3]), w[l][(g + 2) & 3]),
                                 w[l][(g + 3) & 3]);
      w[l][g & 3] = words;
    }
    const __m128i next = _mm_sha1nexte_epu32(before[l], words);
    // Saved after nexte has used the old value and before the rounds replace abcd: the next group
    // derives its E from the A that stands here now.
    before[l] = abcd[l];
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], next, F);
  }
}

// 80 rounds over one block of each chain, given as four vectors of message
// words (the first word of each in its highest lane). The chains are
// independent: the processor runs each one's instructions in the others'
// latency.
template <int Lanes>
__attribute__((target("sha,sse4.1,ssse3"))) inline void ShaNiCompress(CLaneState* states, const __m128i (*message)[4]) {
  __m128i abcd[Lanes], save[Lanes], before[Lanes], w[Lanes][4];
  for (int l = 0; l < Lanes; ++l) {
    abcd[l] = save[l] = states[l].Abcd;
    for (int k = 0; k < 4; ++k) w[l][k] = message[l][k];
    // Group 0 stands apart from ShaNiGroup because its E comes straight from the state and is
    // added as it is, while later groups get E by rotating an earlier A.
    const __m128i next = _mm_add_epi32(states[l].E, w[l][0]);
    before[l] = abcd[l];
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], next, 0);
  }
  // F selects the round function and constant and must be a compile-time immediate, hence one loop
  // per value. Group 0 has already run, so this loop does rounds 4 to 19, and the others do 20
  // each.
  for (int g = 1; g < 5; ++g) ShaNiGroup<Lanes, 0>(g, abcd, before, w);
  for (int g = 5; g < 10; ++g) ShaNiGroup<Lanes, 1>(g, abcd, before, w);
  for (int g = 10; g < 15; ++g) ShaNiGroup<Lanes, 2>(g, abcd, before, w);
  for (int g = 15; g < 20; ++g) ShaNiGroup<Lanes, 3>(g, abcd, before, w);
  for (int l = 0; l < Lanes; ++l) {
    // The final E is the A of four rounds before, rotated, plus the E from before the block.
    // states[l].E has been left untouched up to here to supply it.
    states[l].E = _mm_sha1nexte_epu32(before[l], states[l].E);
    states[l].Abcd = _mm_add_epi32(abcd[l], save[l]);
  }
}

__attribute__((target("sha,sse4.1,ssse3"))) void CompressBlocksShaNi(uint32_t state[5], const uint8_t* data,
                                                                     size_t blocks) {
  // Reverses the 16 bytes: big-endian words, the first in the highest lane.
  const __m128i reverse = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  CLaneState lane;
  // The load puts state[0] in the lowest lane; shuffle 0x1B reverses the four words so that A is
  // in the highest. The same shuffle undoes it at the end.
  lane.Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  lane.E = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks; --blocks, data += CSha1::BLOCK_SIZE) {
    __m128i message[1][4];
    for (int k = 0; k < 4; ++k)
      message[0][k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k)), reverse);
    ShaNiCompress<1>(&lane, message);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(lane.Abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(lane.E, 3));
}

// PBKDF2's rounds for up to four output blocks at once: each chain's
// U = HMAC(password, U) over its previous 20-byte U, which is one padded
// block for the inner hash and one for the outer, both of 84 bytes of
// message (the key block and U), and T ^= U.
template <int Lanes>
__attribute__((target("sha,sse4.1,ssse3"))) void Pbkdf2RoundsShaNi(const uint32_t inner[5], const uint32_t outer[5],
                                                                   uint32_t (*u)[5], uint32_t (*t)[5],
                                                                   uint32_t rounds) {
  auto load = [](const uint32_t* words) {
    return CLaneState{_mm_set_epi32(static_cast<int>(words[0]), static_cast<int>(words[1]), static_cast<int>(words[2]),
                                    static_cast<int>(words[3])),
                      _mm_set_epi32(static_cast<int>(words[4]), 0, 0, 0)};
  };
  // The key blocks are already hashed into these two states, so each HMAC costs two compressions
  // instead of four.
  const CLaneState innerStart = load(inner), outerStart = load(outer);
  // Joins words 4 to 7 of the block: E supplies word 4 and this the end marker in word 5. The OR
  // below works because the other lanes of E are 0.
  const __m128i padding = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
  const __m128i zero = _mm_setzero_si128();
  // Word 15 is the message length in bits, 84 * 8 = 672. It counts the 64-byte key block although
  // that was compressed beforehand.
  const __m128i length = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
  CLaneState value[Lanes], sum[Lanes];
  for (int l = 0; l < Lanes; ++l) {
    value[l] = load(u[l]);
    sum[l] = load(t[l]);
  }
  // Starts at 1 because U_1 is already in both u and t: 1,000 rounds make 999 passes, and 1 round
  // makes none.
  for (uint32_t r = 1; r < rounds; ++r) {
    __m128i message[Lanes][4];
    CLaneState state[Lanes];
    for (int l = 0; l < Lanes; ++l) {
      message[l][0] = value[l].Abcd;
      message[l][1] = _mm_or_si128(value[l].E, padding);
      message[l][2] = zero;
      message[l][3] = length;
      state[l] = innerStart;
    }
    ShaNiCompress<Lanes>(state, message);
    for (int l = 0; l < Lanes; ++l) {
      // Only the first two vectors change for the outer hash. The zeros and the length still fit,
      // because the inner digest is 20 bytes like U and ShaNiCompress works on its own copy of the
      // message.
      message[l][0] = state[l].Abcd;
      message[l][1] = _mm_or_si128(state[l].E, padding);
      value[l] = outerStart;
    }
    ShaNiCompress<Lanes>(value, message);
    for (int l = 0; l < Lanes; ++l) {
      sum[l].Abcd = _mm_xor_si128(sum[l].Abcd, value[l].Abcd);
      sum[l].E = _mm_xor_si128(sum[l].E, value[l].E);
    }
  }
  for (int l = 0; l < Lanes; ++l) {
    // Only t is written back. Here u keeps U_1, whereas Pbkdf2RoundsPortable leaves the last U in
    // it, so callers must not rely on u afterwards.
    t[l][0] = static_cast<uint32_t>(_mm_extract_epi32(sum[l].Abcd, 3));
    t[l][1] = static_cast<uint32_t>(_mm_extract_epi32(sum[l].Abcd, 2));
    t[l][2] = static_cast<uint32_t>(_mm_extract_epi32(sum[l].Abcd, 1));
    t[l][3] = static_cast<uint32_t>(_mm_extract_epi32(sum[l].Abcd, 0));
    t[l][4] = static_cast<uint32_t>(_mm_extract_epi32(sum[l].E, 3));
  }
}

#else

bool DetectShaInstructions() { return false; }

#endif

std::atomic<bool>& ShaInstructionsAllowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

bool HasShaInstructions() {
  // The processor is asked once, but the switch is read at every call, so AllowShaInstructions
  // takes effect from the next CompressBlocks on, even in the middle of a hash.
  static const bool has = DetectShaInstructions();
  return has && ShaInstructionsAllowed().load(std::memory_order_relaxed);
}

void CompressBlocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
#ifdef OV_SHA1_X86
  if (HasShaInstructions()) return CompressBlocksShaNi(state, data, blocks);
#endif
  CompressBlocksPortable(state, data, blocks);
}

void Pbkdf2RoundsPortable(const uint32_t inner[5], const uint32_t outer[5], uint32_t* u, uint32_t* t, uint32_t rounds) {
  uint32_t block[16] = {};
  // Words 5 to 15 are set once and hold for both hashes of every round; only the first five words
  // are replaced.
  block[5] = 0x80000000u;
  block[15] = (64 + 20) * 8;
  for (uint32_t r = 1; r < rounds; ++r) {
    uint32_t state[5];
    std::copy(u, u + 5, block);
    std::copy(inner, inner + 5, state);
    CompressWordsPortable(state, block);
    std::copy(state, state + 5, block);
    // u becomes the outer hash's state in place, which is possible only because its old value was
    // copied into the block above.
    std::copy(outer, outer + 5, u);
    CompressWordsPortable(u, block);
    for (int k = 0; k < 5; ++k) t[k] ^= u[k];
  }
}

// The state after the key block of an HMAC (key XOR pad).
void KeyBlockState(const uint8_t key[CSha1::BLOCK_SIZE], uint8_t pad, uint32_t state[5]) {
  uint8_t block[CSha1::BLOCK_SIZE];
  for (size_t i = 0; i < CSha1::BLOCK_SIZE; ++i) block[i] = key[i] ^ pad;
  std::copy(kInitialState, kInitialState + 5, state);
  CompressBlocks(state, block, 1);
}

void PrepareHmacKey(const void* key, size_t keySize, uint8_t out[CSha1::BLOCK_SIZE]) {
  // Clears all 64 bytes first, since a hashed long key fills only 20 of them and a short key only
  // its own length. With keySize 0 the key pointer is not read.
  std::memset(out, 0, CSha1::BLOCK_SIZE);
  if (keySize > CSha1::BLOCK_SIZE) {
    CSha1 hash;
    hash.Update(key, keySize);
    hash.Final(out);
  } else if (keySize) {
    std::memcpy(out, key, keySize);
  }
}

}  // namespace

bool CSha1::UsesShaInstructions() { return HasShaInstructions(); }

void CSha1::AllowShaInstructions(bool allow) { ShaInstructionsAllowed().store(allow); }

void CSha1::Reset() {
  std::copy(kInitialState, kInitialState + 5, m_State);
  m_nLength = 0;
  m_nBuffered = 0;
}

void CSha1::Update(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  m_nLength += size;
  if (m_nBuffered) {
    const size_t take = std::min(size, BLOCK_SIZE - m_nBuffered);
    std::memcpy(m_Buffer + m_nBuffered, bytes, take);
    m_nBuffered += take;
    bytes += take;
    size -= take;
    // Without this return the end of the method would set m_nBuffered to the remaining size, 0,
    // and drop the bytes gathered so far.
    if (m_nBuffered < BLOCK_SIZE) return;
    CompressBlocks(m_State, m_Buffer, 1);
    m_nBuffered = 0;
  }
  // With 10 bytes buffered, an update of 100 fills the buffer with 54 and compresses it; the 46
  // left make no whole block and are buffered.
  const size_t blocks = size / BLOCK_SIZE;
  if (blocks) CompressBlocks(m_State, bytes, blocks);
  bytes += blocks * BLOCK_SIZE;
  size -= blocks * BLOCK_SIZE;
  if (size) std::memcpy(m_Buffer, bytes, size);
  m_nBuffered = size;
}

void CSha1::Final(uint8_t digest[DIGEST_SIZE]) {
  const uint64_t bits = m_nLength * 8;
  // There is room for this byte because Update leaves at most 63 bytes in the buffer.
  m_Buffer[m_nBuffered++] = 0x80;
  // The length needs the last 8 bytes. 55 buffered bytes become 56 with the marker and still fit;
  // 56 become 57, so this block is zero-filled and the length goes into another one.
  if (m_nBuffered > BLOCK_SIZE - 8) {
    std::memset(m_Buffer + m_nBuffered, 0, BLOCK_SIZE - m_nBuffered);
    CompressBlocks(m_State, m_Buffer, 1);
    m_nBuffered = 0;
  }
  std::memset(m_Buffer + m_nBuffered, 0, BLOCK_SIZE - 8 - m_nBuffered);
  for (int i = 0; i < 8; ++i) m_Buffer[BLOCK_SIZE - 1 - i] = static_cast<uint8_t>(bits >> (8 * i));
  CompressBlocks(m_State, m_Buffer, 1);
  for (int i = 0; i < 5; ++i) StoreBigEndian(m_State[i], digest + 4 * i);
}

CHmacSha1::CHmacSha1(const void* key, size_t keySize) {
  // Must precede Reset, which reads m_Key to start the inner hash.
  PrepareHmacKey(key, keySize, m_Key);
  Reset();
}

void CHmacSha1::Reset() {
  uint8_t block[CSha1::BLOCK_SIZE];
  for (size_t i = 0; i < CSha1::BLOCK_SIZE; ++i) block[i] = m_Key[i] ^ 0x36;
  m_Inner.Reset();
  m_Inner.Update(block, sizeof block);
}

void CHmacSha1::Final(uint8_t code[CSha1::DIGEST_SIZE]) {
  uint8_t inner[CSha1::DIGEST_SIZE], block[CSha1::BLOCK_SIZE];
  // This finishes m_Inner, so Reset is needed before the next code; m_Key stays as it was for
  // that.
  m_Inner.Final(inner);
  for (size_t i = 0; i < CSha1::BLOCK_SIZE; ++i) block[i] = m_Key[i] ^ 0x5C;
  CSha1 outer;
  outer.Update(block, sizeof block);
  outer.Update(inner, sizeof inner);
  outer.Final(code);
}

void Pbkdf2HmacSha1(const void* password, size_t passwordSize, const void* salt, size_t saltSize, uint32_t rounds,
                    uint8_t* out, size_t outSize) {
  if (!outSize) return;
  if (rounds == 0) rounds = 1;
  uint8_t key[CSha1::BLOCK_SIZE];
  PrepareHmacKey(password, passwordSize, key);
  uint32_t inner[5], outer[5];
  KeyBlockState(key, 0x36, inner);
  KeyBlockState(key, 0x5C, outer);
  // Output block i (from 1) is T_i = U_1 ^ ... ^ U_rounds, U_1 = HMAC(salt ||
  // i) of any length, each later U = HMAC(previous U) of 20 bytes.
  constexpr size_t kMaxChains = 4;
  // Rounds up: 50 bytes need (50 + 19) / 20 = 3 blocks.
  const size_t blocks = (outSize + CSha1::DIGEST_SIZE - 1) / CSha1::DIGEST_SIZE;
  for (size_t first = 0; first < blocks; first += kMaxChains) {
    const size_t chains = std::min(kMaxChains, blocks - first);
    uint32_t u[kMaxChains][5], t[kMaxChains][5];
    for (size_t c = 0; c < chains; ++c) {
      // The prepared key is exactly one block long, so it is copied as it is and a long password
      // is not hashed again for each chain.
      CHmacSha1 hmac(key, sizeof key);
      const uint32_t index = static_cast<uint32_t>(first + c + 1);
      uint8_t counter[4], digest[CSha1::DIGEST_SIZE];
      StoreBigEndian(index, counter);
      hmac.Update(salt, saltSize);
      hmac.Update(counter, sizeof counter);
      hmac.Final(digest);
      for (int k = 0; k < 5; ++k) u[c][k] = t[c][k] = LoadBigEndian(digest + 4 * k);
    }
#ifdef OV_SHA1_X86
    if (HasShaInstructions()) {
      // The lane count is a template argument, so the run-time count has to be mapped to an
      // instance. A 50-byte request runs three chains in one go.
      switch (chains) {
        case 1: Pbkdf2RoundsShaNi<1>(inner, outer, u, t, rounds); break;
        case 2: Pbkdf2RoundsShaNi<2>(inner, outer, u, t, rounds); break;
        case 3: Pbkdf2RoundsShaNi<3>(inner, outer, u, t, rounds); break;
        default: Pbkdf2RoundsShaNi<4>(inner, outer, u, t, rounds); break;
      }
    } else
#endif
    {
      for (size_t c = 0; c < chains; ++c) Pbkdf2RoundsPortable(inner, outer, u[c], t[c], rounds);
    }
    for (size_t c = 0; c < chains; ++c) {
      uint8_t bytes[CSha1::DIGEST_SIZE];
      for (int k = 0; k < 5; ++k) StoreBigEndian(t[c][k], bytes + 4 * k);
      const size_t at = (first + c) * CSha1::DIGEST_SIZE;
      // The last block may be cut short: for 50 bytes it starts at 40 and only 10 of its 20 bytes
      // are copied.
      std::memcpy(out + at, bytes, std::min(CSha1::DIGEST_SIZE, outSize - at));
    }
  }
}
