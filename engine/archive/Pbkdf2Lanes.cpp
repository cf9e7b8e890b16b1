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

// One SHA-1 block in each of the sixteen lanes of each of `N` vectors:
// `state[s]` (A..E, a vector each) goes on with the message words `w[s]`
// (sixteen vectors). The vectors' rounds are interleaved: one SHA-1 round
// waits for the one before it, and a second, independent vector fills those
// waits (two vectors take about 1.6 times one's time; more spill
// registers).
template <int N>
__attribute__((target("avx512f"), always_inline)) inline void CompressLanes(__m512i (&state)[N][5], const __m512i (&w)[N][16]) {
  __m512i a[N], b[N], c[N], d[N], e[N], m[N][16];
#pragma GCC unroll 2
  for (int s = 0; s < N; ++s) {
    a[s] = state[s][0];
    b[s] = state[s][1];
    c[s] = state[s][2];
    d[s] = state[s][3];
    e[s] = state[s][4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) m[s][i] = w[s][i];
  }
#pragma GCC unroll 80
  for (int t = 0; t < 80; ++t) {
#pragma GCC unroll 2
    for (int s = 0; s < N; ++s) {
      __m512i word;
      if (t < 16) {
        word = m[s][t];
      } else {
        word = _mm512_rol_epi32(_mm512_ternarylogic_epi32(m[s][(t - 3) & 15], m[s][(t - 8) & 15],
                                                          _mm512_xor_si512(m[s][(t - 14) & 15], m[s][t & 15]), 0x96),
                                1);
        m[s][t & 15] = word;
      }
      const __m512i fn = t < 20   ? _mm512_ternarylogic_epi32(b[s], c[s], d[s], 0xCA)
                         : t < 40 ? _mm512_ternarylogic_epi32(b[s], c[s], d[s], 0x96)
                         : t < 60 ? _mm512_ternarylogic_epi32(b[s], c[s], d[s], 0xE8)
                                  : _mm512_ternarylogic_epi32(b[s], c[s], d[s], 0x96);
      const uint32_t k = t < 20 ? 0x5A827999u : t < 40 ? 0x6ED9EBA1u : t < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
      const __m512i temp =
          _mm512_add_epi32(_mm512_add_epi32(_mm512_rol_epi32(a[s], 5), fn),
                           _mm512_add_epi32(_mm512_add_epi32(e[s], _mm512_set1_epi32(static_cast<int>(k))), word));
      e[s] = d[s];
      d[s] = c[s];
      c[s] = _mm512_rol_epi32(b[s], 30);
      b[s] = a[s];
      a[s] = temp;
    }
  }
#pragma GCC unroll 2
  for (int s = 0; s < N; ++s) {
    state[s][0] = _mm512_add_epi32(state[s][0], a[s]);
    state[s][1] = _mm512_add_epi32(state[s][1], b[s]);
    state[s][2] = _mm512_add_epi32(state[s][2], c[s]);
    state[s][3] = _mm512_add_epi32(state[s][3], d[s]);
    state[s][4] = _mm512_add_epi32(state[s][4], e[s]);
  }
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

// Up to 16 * N chains of one password, in N vectors: `key` is the HMAC key
// block (the password, or its digest, padded with zeros to 64 bytes).
template <int N>
__attribute__((target("avx512f"))) void DeriveLanes(const uint8_t key[64], const CJob* jobs, int count,
                                                    size_t saltSize, uint32_t rounds) {
  // The key's pads, the same in every lane of every vector.
  __m512i inner[1][5], outer[1][5], pad[1][16];
  for (int i = 0; i < 5; ++i) inner[0][i] = outer[0][i] = _mm512_set1_epi32(static_cast<int>(INITIAL[i]));
  for (int i = 0; i < 16; ++i) pad[0][i] = _mm512_set1_epi32(static_cast<int>(BigEndian(key + 4 * i) ^ 0x36363636u));
  CompressLanes<1>(inner, pad);
  for (int i = 0; i < 16; ++i) pad[0][i] = _mm512_set1_epi32(static_cast<int>(BigEndian(key + 4 * i) ^ 0x5C5C5C5Cu));
  CompressLanes<1>(outer, pad);
  explicit_bzero(pad, sizeof pad);

  // The first U of each chain: HMAC(password, salt || block number), one
  // padded block each for the inner and the outer hash. Lanes past the
  // last job repeat it; their results are dropped.
  alignas(64) uint32_t words[N][16][LANES];
  for (int lane = 0; lane < N * LANES; ++lane) {
    const CJob& job = jobs[std::min(lane, count - 1)];
    uint8_t block[64] = {};
    std::memcpy(block, job.Salt, saltSize);
    for (int i = 0; i < 4; ++i) block[saltSize + static_cast<size_t>(i)] = static_cast<uint8_t>(job.Block >> (24 - 8 * i));
    block[saltSize + 4] = 0x80;
    const uint64_t bits = (64 + saltSize + 4) * 8;
    for (int i = 0; i < 8; ++i) block[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    for (int i = 0; i < 16; ++i) words[lane / LANES][i][lane % LANES] = BigEndian(block + 4 * i);
  }
  __m512i state[N][5], w[N][16], u[N][5], sum[N][5];
  for (int s = 0; s < N; ++s) {
    for (int i = 0; i < 5; ++i) state[s][i] = inner[0][i];
    for (int i = 0; i < 16; ++i) w[s][i] = _mm512_load_si512(words[s][i]);
  }
  CompressLanes<N>(state, w);
  // From here on every message is a 20-byte digest after the key block.
  const __m512i zero = _mm512_setzero_si512();
  for (int s = 0; s < N; ++s) {
    for (int i = 5; i < 16; ++i) w[s][i] = zero;
    w[s][5] = _mm512_set1_epi32(static_cast<int>(0x80000000u));
    w[s][15] = _mm512_set1_epi32((64 + 20) * 8);
    for (int i = 0; i < 5; ++i) {
      w[s][i] = state[s][i];
      u[s][i] = outer[0][i];
    }
  }
  CompressLanes<N>(u, w);
  for (int s = 0; s < N; ++s)
    for (int i = 0; i < 5; ++i) sum[s][i] = u[s][i];
  for (uint32_t r = 1; r < rounds; ++r) {
    for (int s = 0; s < N; ++s)
      for (int i = 0; i < 5; ++i) {
        w[s][i] = u[s][i];
        state[s][i] = inner[0][i];
      }
    CompressLanes<N>(state, w);
    for (int s = 0; s < N; ++s)
      for (int i = 0; i < 5; ++i) {
        w[s][i] = state[s][i];
        u[s][i] = outer[0][i];
      }
    CompressLanes<N>(u, w);
    for (int s = 0; s < N; ++s)
      for (int i = 0; i < 5; ++i) sum[s][i] = _mm512_xor_si512(sum[s][i], u[s][i]);
  }
  alignas(64) uint32_t result[N][5][LANES];
  for (int s = 0; s < N; ++s)
    for (int i = 0; i < 5; ++i) _mm512_store_si512(result[s][i], sum[s][i]);
  for (int lane = 0; lane < count; ++lane) {
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i)
      for (int b = 0; b < 4; ++b)
        digest[4 * i + b] = static_cast<uint8_t>(result[lane / LANES][i][lane % LANES] >> (24 - 8 * b));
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
  // Two vectors at once while more than one is filled; the rest in one.
  for (size_t first = 0; first < jobs.size();) {
    const size_t left = jobs.size() - first;
    if (left > LANES) {
      DeriveLanes<2>(key, jobs.data() + first, static_cast<int>(std::min<size_t>(2 * LANES, left)), saltSize, rounds);
      first += std::min<size_t>(2 * LANES, left);
    } else {
      DeriveLanes<1>(key, jobs.data() + first, static_cast<int>(left), saltSize, rounds);
      first += left;
    }
  }
  explicit_bzero(key, sizeof key);
#endif
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
