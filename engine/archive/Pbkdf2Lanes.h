#pragma once
// PBKDF2 with HMAC-SHA1 for many salts of one password at once: the keys
// of several AES entries of an archive (each entry has a salt of its own).
// The result is Pbkdf2HmacSha1's for each salt, byte for byte; on a
// processor with 512-bit vectors the chains of up to thirty-two
// derivations run in the lanes of two vectors side by side, which derives
// several entries' keys in the time the SHA instructions take for one.
#include <cstddef>
#include <cstdint>
#include <string>

// Derives `count` keys of `outSize` bytes from `password` and the salts
// `salts[i]` (each `saltSize` bytes, at most 40) into `out[i]`.
void Pbkdf2HmacSha1OfMany(const std::string& password, const uint8_t* const* salts, size_t saltSize, size_t count,
                          uint32_t rounds, uint8_t* const* out, size_t outSize);

// Whether the lanes are used here (else each salt goes through
// Pbkdf2HmacSha1 on its own). `allow` false turns them off from now on
// (so that tests check both roads), true back to what the processor has.
bool Pbkdf2LanesUsed();
void AllowPbkdf2Lanes(bool allow);
