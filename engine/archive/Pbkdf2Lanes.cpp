#include "engine/archive/Pbkdf2Lanes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "util/Sha1.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define OV_PBKDF2_LANES 1
// GCC 12's rotate intrinsic starts from an "undefined" vector, which its
// own check then calls uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace {

std::atomic<bool>& LanesAllowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

#ifdef OV_PBKDF2_LANES

constexpr int LANES = 16;
constexpr uint32_t INITIAL[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

bool HasLanes() {
  static const bool has = __builtin_cpu_supports("avx512f");
  return has;
}

// One SHA-1 block in each of the sixteen lanes: `state` (A..E, a vector
// each) goes on with the message words `w` (sixteen vectors).
__attribute__((target("avx512f"))) inline void CompressLanes(__m512i state[5], const __m512i w[16]) {
  __m512i a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  __m512i m[16];
  for (int i = 0; i < 16; ++i) m[i] = w[i];
#define OV_SHA1_ROUND(fn, k)                                                                          \
  do {                                                                                                \
    const __m512i temp = _mm512_add_epi32(_mm512_add_epi32(_mm512_rol_epi32(a, 5), fn),             \
                                          _mm512_add_epi32(_mm512_add_epi32(e, _mm512_set1_epi32(k)), \
                                                           word));                                    \
    e = d;                                                                                            \
    d = c;                                                                                            \
    c = _mm512_rol_epi32(b, 30);                                                                      \
    b = a;                                                                                            \
    a = temp;                                                                                         \
  } while (0)
#pragma GCC unroll 80
  for (int t = 0; t < 80; ++t) {
    __m512i word;
    if (t < 16) {
      word = m[t];
    } else {
      word = _mm512_rol_epi32(
          _mm512_ternarylogic_epi32(m[(t - 3) & 15], m[(t - 8) & 15], _mm512_xor_si512(m[(t - 14) & 15], m[t & 15]), 0x96),
          1);
      m[t & 15] = word;
    }
    if (t < 20)
      OV_SHA1_ROUND(_mm512_ternarylogic_epi32(b, c, d, 0xCA), 0x5A827999);
    else if (t < 40)
      OV_SHA1_ROUND(_mm512_ternarylogic_epi32(b, c, d, 0x96), 0x6ED9EBA1);
    else if (t < 60)
      OV_SHA1_ROUND(_mm512_ternarylogic_epi32(b, c, d, 0xE8), 0x8F1BBCDC);
    else
      OV_SHA1_ROUND(_mm512_ternarylogic_epi32(b, c, d, 0x96), 0xCA62C1D6);
  }
#undef OV_SHA1_ROUND
  state[0] = _mm512_add_epi32(state[0], a);
  state[1] = _mm512_add_epi32(state[1], b);
  state[2] = _mm512_add_epi32(state[2], c);
  state[3] = _mm512_add_epi32(state[3], d);
  state[4] = _mm512_add_epi32(state[4], e);
}

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// What one lane derives: chain `Block` (from 1) of the salt `Salt`.
struct CJob {
  const uint8_t* Salt;
  uint32_t Block;
  uint8_t* Out;  // its 20 bytes (fewer for the last chain: OutSize)
  size_t OutSize;
};

// Up to sixteen chains of one password: `key` is the HMAC key block
// (the password, or its digest, padded with zeros to 64 bytes).
__attribute__((target("avx512f"))) void DeriveLanes(const uint8_t key[64], const CJob* jobs, int count,
                                                    size_t saltSize, uint32_t rounds) {
  // The key's pads, the same in every lane.
  __m512i inner[5], outer[5], w[16];
  for (int i = 0; i < 5; ++i) inner[i] = outer[i] = _mm512_set1_epi32(static_cast<int>(INITIAL[i]));
  for (int i = 0; i < 16; ++i) w[i] = _mm512_set1_epi32(static_cast<int>(BigEndian(key + 4 * i) ^ 0x36363636u));
  CompressLanes(inner, w);
  for (int i = 0; i < 16; ++i) w[i] = _mm512_set1_epi32(static_cast<int>(BigEndian(key + 4 * i) ^ 0x5C5C5C5Cu));
  CompressLanes(outer, w);

  // The first U of each chain: HMAC(password, salt || block number), one
  // padded block each for the inner and the outer hash.
  alignas(64) uint32_t words[16][LANES];
  for (int lane = 0; lane < LANES; ++lane) {
    const CJob& job = jobs[std::min(lane, count - 1)];
    uint8_t block[64] = {};
    std::memcpy(block, job.Salt, saltSize);
    for (int i = 0; i < 4; ++i) block[saltSize + static_cast<size_t>(i)] = static_cast<uint8_t>(job.Block >> (24 - 8 * i));
    block[saltSize + 4] = 0x80;
    const uint64_t bits = (64 + saltSize + 4) * 8;
    for (int i = 0; i < 8; ++i) block[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (int i = 0; i < 16; ++i) words[i][lane] = BigEndian(block + 4 * i);
  }
  __m512i state[5];
  for (int i = 0; i < 5; ++i) state[i] = inner[i];
  for (int i = 0; i < 16; ++i) w[i] = _mm512_load_si512(words[i]);
  CompressLanes(state, w);
  // From here on every message is a 20-byte digest after the key block.
  const __m512i zero = _mm512_setzero_si512();
  for (int i = 5; i < 16; ++i) w[i] = zero;
  w[5] = _mm512_set1_epi32(static_cast<int>(0x80000000u));
  w[15] = _mm512_set1_epi32((64 + 20) * 8);
  __m512i u[5], sum[5];
  for (int i = 0; i < 5; ++i) {
    w[i] = state[i];
    u[i] = outer[i];
  }
  CompressLanes(u, w);
  for (int i = 0; i < 5; ++i) sum[i] = u[i];
  for (uint32_t r = 1; r < rounds; ++r) {
    for (int i = 0; i < 5; ++i) {
      w[i] = u[i];
      state[i] = inner[i];
    }
    CompressLanes(state, w);
    for (int i = 0; i < 5; ++i) {
      w[i] = state[i];
      u[i] = outer[i];
    }
    CompressLanes(u, w);
    for (int i = 0; i < 5; ++i) sum[i] = _mm512_xor_si512(sum[i], u[i]);
  }
  alignas(64) uint32_t result[5][LANES];
  for (int i = 0; i < 5; ++i) _mm512_store_si512(result[i], sum[i]);
  for (int lane = 0; lane < count; ++lane) {
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i)
      for (int b = 0; b < 4; ++b) digest[4 * i + b] = static_cast<uint8_t>(result[i][lane] >> (24 - 8 * b));
    std::memcpy(jobs[lane].Out, digest, jobs[lane].OutSize);
    explicit_bzero(digest, sizeof digest);
  }
  explicit_bzero(result, sizeof result);
  explicit_bzero(words, sizeof words);
}

#endif

}  // namespace

bool Pbkdf2LanesUsed() {
#ifdef OV_PBKDF2_LANES
  return HasLanes() && LanesAllowed().load(std::memory_order_relaxed);
#else
  return false;
#endif
}

void AllowPbkdf2Lanes(bool allow) { LanesAllowed().store(allow); }

void Pbkdf2HmacSha1OfMany(const std::string& password, const uint8_t* const* salts, size_t saltSize, size_t count,
                          uint32_t rounds, uint8_t* const* out, size_t outSize) {
  // One salt gains nothing from lanes the SHA instructions would not give.
  if (!Pbkdf2LanesUsed() || count < 2 || saltSize > 40 || rounds == 0) {
    for (size_t i = 0; i < count; ++i)
      Pbkdf2HmacSha1(password.data(), password.size(), salts[i], saltSize, rounds, out[i], outSize);
    return;
  }
#ifdef OV_PBKDF2_LANES
  uint8_t key[64] = {};
  if (password.size() > 64) {
    CSha1 digest;
    digest.Update(password.data(), password.size());
    digest.Final(key);
  } else {
    std::memcpy(key, password.data(), password.size());
  }
  std::vector<CJob> jobs;
  for (size_t i = 0; i < count; ++i)
    for (uint32_t block = 1; size_t(block - 1) * 20 < outSize; ++block)
      jobs.push_back({salts[i], block, out[i] + size_t(block - 1) * 20, std::min<size_t>(20, outSize - size_t(block - 1) * 20)});
  for (size_t first = 0; first < jobs.size(); first += LANES)
    DeriveLanes(key, jobs.data() + first, static_cast<int>(std::min<size_t>(LANES, jobs.size() - first)), saltSize,
                rounds);
  explicit_bzero(key, sizeof key);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
