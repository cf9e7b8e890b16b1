/*
 * Enciphers zip entries with AES-256 in a counter mode and computes an authentication code over
 * the enciphered bytes. Begin makes the salt, the keys and the header and must come first.
 * Encipher then works in place on pieces of any size, since the counter and the unused key stream
 * carry over between calls. End gives the code and drops the MAC, so another Begin is needed
 * before more data.
 */
#include "engine/ZipAesEncipher.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  // getrandom may give fewer bytes than asked for or be interrupted by a signal.
  while (got < SALT_SIZE) {
    const ssize_t n = getrandom(header + got, SALT_SIZE - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("no random numbers for the salt");
    got += static_cast<size_t>(n);
  }
  constexpr size_t KEY_SIZE = 32;
  // One derivation fills three parts: bytes 0 to 31 are the AES key, 32 to 63 the MAC key, and the
  // rest the check value stored after the salt.
  uint8_t keys[2 * KEY_SIZE + CHECK_SIZE];
  Pbkdf2HmacSha1(password.data(), password.size(), header, SALT_SIZE, 1000, keys, sizeof keys);
  std::memcpy(header + SALT_SIZE, keys + 2 * KEY_SIZE, CHECK_SIZE);
  if (!m_pCipher && !(m_pCipher = f->EVP_CIPHER_CTX_new())) return Fail("no AES context");
  const bool ready = f->EVP_EncryptInit_ex(m_pCipher, f->EVP_aes_256_ecb(), nullptr, keys, nullptr) == 1 &&
                     f->EVP_CIPHER_CTX_set_padding(m_pCipher, 0) == 1;
  m_Mac.emplace(keys + KEY_SIZE, KEY_SIZE);
  // Wiped before `ready` is tested, so the keys leave the stack on failure too.
  f->OPENSSL_cleanse(keys, sizeof keys);
  if (!ready) return Fail("AES could not be set up");
  m_nCounter = 0;
  // Marks the buffer as used up, so the first Encipher makes fresh key stream.
  m_nUsed = sizeof m_Stream;
  return true;
}

bool CZipAesEncipher::Encipher(uint8_t* data, size_t size) {
  if (!m_pCipher || !m_Mac) return Fail("the entry's keys were not made");
  const OpenSslKeyFunctions* f = OpenSslKeys();
  uint8_t* const start = data;
  const size_t total = size;
  while (size) {
    if (m_nUsed == sizeof m_Stream) {
      // The counter blocks of as much key stream as is needed now (at most
      // the buffer's), enciphered in one call.
      const size_t blocks = std::min(sizeof m_Stream, (size + 15) & ~size_t(15)) / 16;
      for (size_t b = 0; b < blocks; ++b) {
        // The first block has counter 1, written low byte first. OpenSSL's own CTR mode counts
        // from the block's last byte, hence the plain ECB over blocks built here.
        const uint64_t counter = ++m_nCounter;
        uint8_t* block = m_Stream + 16 * b;
        for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(counter >> (8 * i));
        std::memset(block + 8, 0, 8);
      }
      int written = 0;
      if (f->EVP_EncryptUpdate(m_pCipher, m_Stream, &written, m_Stream, static_cast<int>(16 * blocks)) != 1 ||
          written != static_cast<int>(16 * blocks))
        return Fail("AES failed");
      // A partial buffer is moved to the buffer's end, so that "used up"
      // stays one test.
      m_nUsed = sizeof m_Stream - 16 * blocks;
      // For a last piece of 20 bytes, 32 bytes of stream are made; 12 stay for the next call.
      if (m_nUsed) std::memmove(m_Stream + m_nUsed, m_Stream, 16 * blocks);
    }
    const size_t take = std::min(size, sizeof m_Stream - m_nUsed);
    const uint8_t* stream = m_Stream + m_nUsed;
    for (size_t i = 0; i < take; ++i) data[i] ^= stream[i];
    m_nUsed += take;
    data += take;
    size -= take;
  }
  // The code covers the enciphered bytes.
  m_Mac->Update(start, total);
  return true;
}

bool CZipAesEncipher::End(uint8_t code[CODE_SIZE]) {
  if (!m_Mac) return Fail("the entry's keys were not made");
  uint8_t computed[CSha1::DIGEST_SIZE];
  m_Mac->Final(computed);
  m_Mac.reset();
  // The code is the leading CODE_SIZE bytes of the digest.
  std::memcpy(code, computed, CODE_SIZE);
  return true;
}
