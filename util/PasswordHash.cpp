/*
 * Turns a password into a self-describing text and checks a password against it. Make draws a
 * fresh salt, derives the hash and joins prefix, rounds, salt and hash; Matches takes such a text
 * apart and derives again with the rounds and salt found in it, so a changed ROUNDS leaves stored
 * hashes usable. Both end in Derive, which calls OpenSSL through a function table bound once for
 * the process.
 */
#include "util/PasswordHash.h"

#include <sys/random.h>

#include <string>

#include "platform/win32/OpenSsl.h"
#include "util/NativeText.h"
#include "util/SystemUtil.h"
#include "util/UUEncoder.h"

namespace {

constexpr const char* kHashTextPrefix = "pbkdf2-sha256$";
constexpr size_t kHashSaltSize = 16;
constexpr size_t kHashBytes = 32;
// Above this, a stored text's rounds are damage (or a way to stall a check).
constexpr unsigned long kHashMaxRounds = 10000000;

struct CHashPbkdf2Functions {
  decltype(&::PKCS5_PBKDF2_HMAC) PKCS5_PBKDF2_HMAC;
  decltype(&::EVP_sha256) EVP_sha256;
};

// The binding runs once, at the first call, and a failure is kept as null: Derive then returns
// false for the rest of the process.
const CHashPbkdf2Functions* HashPbkdf2() {
  static const CHashPbkdf2Functions* bound = []() -> const CHashPbkdf2Functions* {
    static CHashPbkdf2Functions f;
    const OpenSslFunction table[] = {OPENSSL_FUNCTION(f, PKCS5_PBKDF2_HMAC), OPENSSL_FUNCTION(f, EVP_sha256)};
    return OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0])) ? &f : nullptr;
  }();
  return bound;
}

bool DeriveHash(const KString& password, const std::string& salt, unsigned long rounds, std::string& hash) {
  hash.assign(kHashBytes, '\0');
  return CPasswordHash::Derive(password, salt, rounds, reinterpret_cast<unsigned char*>(hash.data()), kHashBytes);
}

std::string HashBase64(const std::string& bytes) {
  KString text;
  if (!CUUEncoder::EncodeToString(CUUEncoder::BASE64, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<unsigned>(bytes.size()), text))
    return std::string();
  return NativeText(text);
}

bool FromHashBase64(const std::string& text, size_t size, std::string& bytes) {
  // Bounds the buffer made from a stored text: 16 bytes take 24 characters in padded Base64, and
  // up to 64 are let through to the decoder.
  if (text.empty() || text.size() > 4 * size) return false;
  bytes.assign(text.size() / 4 * 3 + 3, '\0');
  const int got = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()),
                                       reinterpret_cast<unsigned char*>(bytes.data()));
  // The exact size is required, so a shortened salt or hash is refused here and Matches can
  // compare all 32 bytes.
  if (got != static_cast<int>(size)) return false;
  bytes.resize(size);
  return true;
}

// The parts of a stored hash; false for anything else.
bool ParseHashText(const std::string& stored, unsigned long& rounds, std::string& salt, std::string& hash) {
  if (stored.rfind(kHashTextPrefix, 0) != 0) return false;
  const size_t first = std::string(kHashTextPrefix).size();
  const size_t second = stored.find('$', first);
  const size_t third = second == std::string::npos ? second : stored.find('$', second + 1);
  // At most 8 digits, so the sum below stays under 100000000 and fits even a 32-bit unsigned long;
  // empty rounds are refused too.
  if (third == std::string::npos || second == first || second - first > 8) return false;
  rounds = 0;
  for (size_t i = first; i < second; ++i) {
    if (stored[i] < '0' || stored[i] > '9') return false;
    rounds = rounds * 10 + static_cast<unsigned long>(stored[i] - '0');
  }
  return rounds > 0 && rounds <= kHashMaxRounds && FromHashBase64(stored.substr(second + 1, third - second - 1), kHashSaltSize, salt) &&
         FromHashBase64(stored.substr(third + 1), kHashBytes, hash);
}

}  // namespace

KString CPasswordHash::Make(const KString& password) {
  std::string salt(kHashSaltSize, '\0'), hash;
  // The salt must be filled before the hash is derived from it; a short read counts as failure.
  if (getrandom(salt.data(), salt.size(), 0) != static_cast<ssize_t>(salt.size()) || !DeriveHash(password, salt, ROUNDS, hash))
    return KString();
  const std::string text = std::string(kHashTextPrefix) + std::to_string(ROUNDS) + "$" + HashBase64(salt) + "$" + HashBase64(hash);
  return FromNativeText(text);
}

bool CPasswordHash::IsHash(const KString& stored) { return NativeText(stored).rfind(kHashTextPrefix, 0) == 0; }

bool CPasswordHash::Matches(const KString& password, const KString& stored) {
  // The prefix alone decides: a damaged text that has it fails in ParseHashText and is not
  // compared as a clear password.
  if (!IsHash(stored)) return IsSameSecret(password, stored) != FALSE;
  unsigned long rounds = 0;
  std::string salt, expected, hash;
  if (!ParseHashText(NativeText(stored), rounds, salt, expected) || !DeriveHash(password, salt, rounds, hash)) return false;
  unsigned char difference = 0;
  // Gathers the differences of all bytes without leaving early, so the time taken does not tell
  // where the first one lies.
  for (size_t i = 0; i < kHashBytes; ++i) difference |= static_cast<unsigned char>(hash[i] ^ expected[i]);
  return difference == 0;
}

bool CPasswordHash::Derive(const KString& password, const std::string& salt, unsigned long rounds, unsigned char* out,
                           size_t size) {
  const CHashPbkdf2Functions* f = HashPbkdf2();
  if (!f) return false;
  std::string text = NativeText(password);
  const bool done = f->PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()),
                                         reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                         static_cast<int>(rounds), f->EVP_sha256(), static_cast<int>(size), out) == 1;
  std::fill(text.begin(), text.end(), '\0');
  return done;
}
