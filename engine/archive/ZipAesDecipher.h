#pragma once
// CZipAesDecipher: deciphers one AES entry of a standard ZIP archive (the
// layout any unzip tool that reads AES entries reads, "AE-1" and "AE-2"):
//   salt (8, 12 or 16 bytes for AES-128, -192, -256)
//   password check (2 bytes)
//   the entry's stored bytes, enciphered with AES in counter mode (the
//     counter a little-endian number in the block's first 8 bytes, from 1)
//   authentication code (10 bytes: the start of an HMAC-SHA1 of the
//     enciphered bytes)
// The keys come from the password and the salt by PBKDF2-HMAC-SHA1 with
// 1,000 rounds: the AES key, then the HMAC key, then the check.
//
// AES itself is OpenSSL's (loaded at run time); the key derivation and the
// code are util/Sha1's, which runs the derivation's chains side by side.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/Sha1.h"

struct evp_cipher_ctx_st;

// XORs `data` with the next `size` bytes of the key stream of `cipher` (an
// AES context set up for ECB without padding): counter blocks from
// `counter` + 1 on, made `streamSize` bytes at a time into `stream`, of
// which bytes from `used` on are still unused. False when AES fails.
// Enciphering and deciphering are the same operation.
bool XorZipAesKeyStream(evp_cipher_ctx_st* cipher, uint64_t& counter, uint8_t* stream, size_t streamSize,
                        size_t& used, uint8_t* data, size_t size);

class CZipAesDecipher {
 public:
  static constexpr size_t CHECK_SIZE = 2;
  static constexpr size_t CODE_SIZE = 10;
  static constexpr uint32_t ROUNDS = 1000;

  CZipAesDecipher() = default;
  CZipAesDecipher(const CZipAesDecipher&) = delete;
  CZipAesDecipher& operator=(const CZipAesDecipher&) = delete;
  ~CZipAesDecipher();

  // The salt's size for the key size in bits (128, 192, 256); 0 for others.
  static size_t GetSaltSize(int keyBits);
  // Whether AES can be used here (OpenSSL's crypto library is loaded).
  static bool IsAvailable();

  // The bytes DeriveKeys makes for the key size: the AES key, the HMAC
  // key, the password check.
  static size_t GetDerivedSize(int keyBits) { return GetSaltSize(keyBits) ? 2 * size_t(keyBits) / 8 + CHECK_SIZE : 0; }
  static constexpr size_t MAX_DERIVED_SIZE = 2 * 32 + CHECK_SIZE;
  // The entry's keys from the password and its salt (the start of its
  // header), GetDerivedSize(keyBits) bytes into `keys`: the costly part of
  // Begin, which can be done anywhere beforehand.
  static void DeriveKeys(const std::string& password, int keyBits, const uint8_t* salt, uint8_t* keys);

  // Derives the entry's keys from the password and `header` (the salt,
  // then the password check). False, with the reason, when the check shows
  // a wrong password, or AES is not available.
  bool Begin(const std::string& password, int keyBits, const uint8_t* header);
  // The same with the keys DeriveKeys made from this header's salt.
  bool Begin(int keyBits, const uint8_t* header, const uint8_t* keys);
  // Deciphers the next `size` enciphered bytes in place.
  bool Decipher(uint8_t* data, size_t size);
  // Whether the code at the entry's end matches all that was deciphered.
  bool Verify(const uint8_t code[CODE_SIZE]);

  const std::string& GetError() const { return m_strError; }

 private:
  bool Fail(const std::string& error);

  evp_cipher_ctx_st* m_pCipher = nullptr;
  std::optional<CHmacSha1> m_Mac;
  alignas(16) uint8_t m_Stream[4096];  // key stream, used from m_nUsed on
  size_t m_nUsed = sizeof m_Stream;
  uint64_t m_nCounter = 0;
  std::string m_strError;
};
