#pragma once
// CZipAesEncipher: enciphers one entry of a standard ZIP archive with
// AES-256 in the layout CZipAesDecipher reads ("AE-2"):
//   salt (16 random bytes), password check (2 bytes),
//   the entry's stored bytes enciphered with AES in counter mode (the
//     counter a little-endian number in the block's first 8 bytes, from 1),
//   authentication code (10 bytes: the start of an HMAC-SHA1 of the
//     enciphered bytes).
// The keys come from the password and the salt by PBKDF2-HMAC-SHA1 with
// 1,000 rounds: the AES key, then the HMAC key, then the check. A new salt
// is drawn for each entry, so that no two entries share a key stream.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/Sha1.h"

struct evp_cipher_ctx_st;

class CZipAesEncipher {
 public:
  static constexpr size_t SALT_SIZE = 16;
  static constexpr size_t CHECK_SIZE = 2;
  static constexpr size_t HEADER_SIZE = SALT_SIZE + CHECK_SIZE;
  static constexpr size_t CODE_SIZE = 10;
  // What enciphering adds to an entry's stored size.
  static constexpr size_t OVERHEAD = HEADER_SIZE + CODE_SIZE;

  CZipAesEncipher() = default;
  CZipAesEncipher(const CZipAesEncipher&) = delete;
  CZipAesEncipher& operator=(const CZipAesEncipher&) = delete;
  ~CZipAesEncipher();

  // Draws a salt, derives the entry's keys and puts the salt and the
  // password check in `header`. False, with the reason, when AES or the
  // system's random numbers are not available.
  bool Begin(const std::string& password, uint8_t header[HEADER_SIZE]);
  // Enciphers the next `size` bytes in place.
  bool Encipher(uint8_t* data, size_t size);
  // The authentication code of all that was enciphered.
  bool End(uint8_t code[CODE_SIZE]);

  const std::string& GetError() const { return m_strError; }

 private:
  bool Fail(const std::string& error);

  evp_cipher_ctx_st* m_pCipher = nullptr;
  std::optional<CHmacSha1> m_Mac;
  alignas(16) uint8_t m_Stream[16384];  // key stream, used from m_nUsed on
  size_t m_nUsed = sizeof m_Stream;
  uint64_t m_nCounter = 0;
  std::string m_strError;
};
