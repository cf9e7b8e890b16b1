#pragma once
// SHA-1 (FIPS 180-4), HMAC-SHA1 (RFC 2104) and PBKDF2 with HMAC-SHA1
// (RFC 8018), as reading the AES entries of a standard ZIP archive needs
// them: every entry's keys come from the archive's password by PBKDF2 with
// 1,000 rounds, and its authentication code is an HMAC-SHA1 of what it
// holds. An archive of many small files derives a key per file, so the
// derivation is what a restore of an enciphered set spends its time on:
// it runs several of its chains side by side, on the processor's SHA
// instructions where it has them.
//
// SHA-1 serves here only where the archive format fixes it; nothing new is
// protected by it alone.
#include <cstddef>
#include <cstdint>

class CSha1 {
 public:
  static constexpr size_t DIGEST_SIZE = 20;
  static constexpr size_t BLOCK_SIZE = 64;

  CSha1() { Reset(); }
  void Reset();
  void Update(const void* data, size_t size);
  // Writes the digest; the object must be Reset before it is used again.
  void Final(uint8_t digest[DIGEST_SIZE]);

  // Whether this processor's SHA instructions are used.
  static bool UsesShaInstructions();
  // false: the portable rounds are used from now on, even where the
  // instructions exist (so that tests check both); true: back to what the
  // processor has.
  static void AllowShaInstructions(bool allow);

 private:
  uint32_t m_State[5];
  uint64_t m_nLength = 0;
  uint8_t m_Buffer[BLOCK_SIZE];
  size_t m_nBuffered = 0;
};

class CHmacSha1 {
 public:
  CHmacSha1(const void* key, size_t keySize);
  // Starts a new code with the same key.
  void Reset();
  void Update(const void* data, size_t size) { m_Inner.Update(data, size); }
  void Final(uint8_t code[CSha1::DIGEST_SIZE]);

 private:
  uint8_t m_Key[CSha1::BLOCK_SIZE] = {};
  CSha1 m_Inner;
};

// `outSize` bytes of key from the password and salt.
void Pbkdf2HmacSha1(const void* password, size_t passwordSize, const void* salt, size_t saltSize, uint32_t rounds,
                    uint8_t* out, size_t outSize);
