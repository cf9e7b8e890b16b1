/*
 * Produces the three parts of an encrypted entry in turn: Begin fills the header, Encipher
 * replaces the data in place piece by piece, and End gives the code and closes the HMAC. Another
 * entry needs a new Begin, which reuses the AES context but restarts the counter.
 */
#include "engine/archive/ZipAesEncipher.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/archive/ZipAesDecipher.h"
#include "platform/win32/OpenSslKeys.h"

CZipAesEncipher::~CZipAesEncipher() {
  if (m_pCipher) OpenSslKeys()->EVP_CIPHER_CTX_free(m_pCipher);
}

bool CZipAesEncipher::Fail(const std::string& error) {
  m_strError = error;
  return false;
}

bool CZipAesEncipher::Begin(const std::string& password, uint8_t header[HEADER_SIZE]) {
  const OpenSslKeyFunctions* f = OpenSslKeys();
  if (!f) return Fail("AES is not available: " + OpenSslKeysError());
  size_t got = 0;
  while (got < SALT_SIZE) {
    // May deliver fewer bytes than asked or be interrupted by a signal, so the loop continues from
    // what it has.
    const ssize_t n = getrandom(header + got, SALT_SIZE - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("no random numbers for the salt");
    got += static_cast<size_t>(n);
  }
  constexpr size_t KEY_SIZE = 32;
  // 66 bytes: 0 to 31 the AES key, 32 to 63 the HMAC key, 64 and 65 the check.
  uint8_t keys[2 * KEY_SIZE + CHECK_SIZE];
  Pbkdf2HmacSha1(password.data(), password.size(), header, SALT_SIZE, 1000, keys, sizeof keys);
  std::memcpy(header + SALT_SIZE, keys + 2 * KEY_SIZE, CHECK_SIZE);
  if (!m_pCipher && !(m_pCipher = f->EVP_CIPHER_CTX_new())) return Fail("no AES context");
  const bool ready = f->EVP_EncryptInit_ex(m_pCipher, f->EVP_aes_256_ecb(), nullptr, keys, nullptr) == 1 &&
                     f->EVP_CIPHER_CTX_set_padding(m_pCipher, 0) == 1;
  m_Mac.emplace(keys + KEY_SIZE, KEY_SIZE);
  f->OPENSSL_cleanse(keys, sizeof keys);
  if (!ready) return Fail("AES could not be set up");
  m_nCounter = 0;
  m_nUsed = sizeof m_Stream;
  return true;
}

bool CZipAesEncipher::Encipher(uint8_t* data, size_t size) {
  if (!m_pCipher || !m_Mac) return Fail("the entry's keys were not made");
  if (!XorZipAesKeyStream(m_pCipher, m_nCounter, m_Stream, sizeof m_Stream, m_nUsed, data, size))
    return Fail("AES failed");
  // The code covers the enciphered bytes.
  m_Mac->Update(data, size);
  return true;
}

bool CZipAesEncipher::End(uint8_t code[CODE_SIZE]) {
  if (!m_Mac) return Fail("the entry's keys were not made");
  uint8_t computed[CSha1::DIGEST_SIZE];
  m_Mac->Final(computed);
  // After this, Encipher and End fail until the next Begin.
  m_Mac.reset();
  // Keeps the first 10 of the digest's 20 bytes.
  std::memcpy(code, computed, CODE_SIZE);
  return true;
}
