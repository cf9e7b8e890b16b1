/*
 * Turns a password and an entry's header into an AES context, a running HMAC and a key stream
 * position, then uses them to decipher the entry's bytes in place and check its code. Begin has to
 * succeed before Decipher, which accepts pieces of any size in file order; Verify comes last,
 * because it finishes and drops the HMAC. XorZipAesKeyStream keeps no state of its own: counter,
 * buffer and position belong to its caller.
 */
#include "engine/archive/ZipAesDecipher.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/OpenSslKeys.h"

CZipAesDecipher::~CZipAesDecipher() {
  if (m_pCipher) OpenSslKeys()->EVP_CIPHER_CTX_free(m_pCipher);
}

size_t CZipAesDecipher::GetSaltSize(int keyBits) {
  switch (keyBits) {
    case 128: return 8;
    case 192: return 12;
    case 256: return 16;
    default: return 0;
  }
}

bool CZipAesDecipher::IsAvailable() { return OpenSslKeys() != nullptr; }

bool CZipAesDecipher::Fail(const std::string& error) {
  m_strError = error;
  return false;
}

void CZipAesDecipher::DeriveKeys(const std::string& password, int keyBits, const uint8_t* salt, uint8_t* keys) {
  // For a key size AES does not have, `keys` is left untouched.
  if (const size_t saltSize = GetSaltSize(keyBits))
    Pbkdf2HmacSha1(password.data(), password.size(), salt, saltSize, ROUNDS, keys, GetDerivedSize(keyBits));
}

bool CZipAesDecipher::Begin(const std::string& password, int keyBits, const uint8_t* header) {
  if (!OpenSslKeys()) return Fail("AES is not available: " + OpenSslKeysError());
  if (!GetSaltSize(keyBits)) return Fail("the entry's AES key size is not one of AES's");
  uint8_t keys[MAX_DERIVED_SIZE];
  DeriveKeys(password, keyBits, header, keys);
  // The result is held so that the local keys are wiped on success and failure alike.
  const bool begun = Begin(keyBits, header, keys);
  OpenSslKeys()->OPENSSL_cleanse(keys, sizeof keys);
  return begun;
}

bool CZipAesDecipher::Begin(int keyBits, const uint8_t* header, const uint8_t* keys) {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  if (!f) return Fail("AES is not available: " + OpenSslKeysError());
  const size_t saltSize = GetSaltSize(keyBits), keySize = static_cast<size_t>(keyBits) / 8;
  if (!saltSize) return Fail("the entry's AES key size is not one of AES's");
  // For AES-256 this compares bytes 64 and 65 of the keys with the two after the 16-byte salt. Two
  // bytes let about one wrong password in 65,536 through; Verify then finds the mismatch.
  if (std::memcmp(keys + 2 * keySize, header + saltSize, CHECK_SIZE) != 0) return Fail("the password is wrong");
  if (!m_pCipher && !(m_pCipher = f->EVP_CIPHER_CTX_new())) return Fail("no AES context");
  const EVP_CIPHER* cipher = keyBits == 128   ? f->EVP_aes_128_ecb()
                             : keyBits == 192 ? f->EVP_aes_192_ecb()
                                              : f->EVP_aes_256_ecb();
  // Set up to encipher even here: counter mode only ever enciphers counter blocks.
  const bool ready = f->EVP_EncryptInit_ex(m_pCipher, cipher, nullptr, keys, nullptr) == 1 &&
                     f->EVP_CIPHER_CTX_set_padding(m_pCipher, 0) == 1;
  m_Mac.emplace(keys + keySize, keySize);
  if (!ready) return Fail("AES could not be set up");
  m_nCounter = 0;
  // Marks the buffer as used up, so that nothing left from an earlier entry is applied to this
  // one.
  m_nUsed = sizeof m_Stream;
  return true;
}

bool XorZipAesKeyStream(evp_cipher_ctx_st* cipher, uint64_t& counter, uint8_t* stream, size_t streamSize,
                        size_t& used, uint8_t* data, size_t size) {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  while (size) {
    if (used == streamSize) {
      // The counter blocks of as much key stream as is needed now (at most
      // the buffer's), enciphered in one call.
      const size_t blocks = std::min(streamSize, (size + 15) & ~size_t(15)) / 16;
      for (size_t b = 0; b < blocks; ++b) {
        // Incremented first, so an entry's first block holds 1; number 258 is stored as bytes 2,
        // 1, 0 and so on.
        const uint64_t number = ++counter;
        uint8_t* block = stream + 16 * b;
        for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(number >> (8 * i));
        std::memset(block + 8, 0, 8);
      }
      int written = 0;
      if (f->EVP_EncryptUpdate(cipher, stream, &written, stream, static_cast<int>(16 * blocks)) != 1 ||
          written != static_cast<int>(16 * blocks))
        return false;
      // A partial buffer is moved to the buffer's end, so that "used up"
      // stays one test.
      used = streamSize - 16 * blocks;
      // For 20 bytes and a 4096-byte buffer, two blocks move to offset 4064; 20 bytes are used and
      // 12 wait at 4084 for the next call. The ranges can overlap, hence memmove.
      if (used) std::memmove(stream + used, stream, 16 * blocks);
    }
    const size_t take = std::min(size, streamSize - used);
    const uint8_t* key = stream + used;
    for (size_t i = 0; i < take; ++i) data[i] ^= key[i];
    used += take;
    data += take;
    size -= take;
  }
  return true;
}

bool CZipAesDecipher::Decipher(uint8_t* data, size_t size) {
  if (!m_pCipher || !m_Mac) return Fail("the entry's keys were not made");
  // Must precede the XOR, which overwrites the enciphered bytes the code covers.
  m_Mac->Update(data, size);
  if (!XorZipAesKeyStream(m_pCipher, m_nCounter, m_Stream, sizeof m_Stream, m_nUsed, data, size))
    return Fail("AES failed");
  return true;
}

bool CZipAesDecipher::Verify(const uint8_t code[CODE_SIZE]) {
  if (!m_Mac) return Fail("the entry's keys were not made");
  uint8_t computed[CSha1::DIGEST_SIZE];
  m_Mac->Final(computed);
  m_Mac.reset();
  // Compared in constant time: nothing about the expected code leaks.
  uint8_t difference = 0;
  for (size_t i = 0; i < CODE_SIZE; ++i) difference |= computed[i] ^ code[i];
  if (difference) return Fail("the entry's authentication code does not match: it is damaged or was changed");
  return true;
}
