#pragma once
// CPasswordHash: a password kept only to be checked, as a salted, slow hash
// ("pbkdf2-sha256$<rounds>$<salt>$<hash>", salt and hash in Base64): PBKDF2
// with HMAC-SHA-256 (OpenSSL, bound at run time), a random 16-byte salt of
// its own, 32 bytes of hash. A copy of the text lets no one log on, and
// guessing the password from it costs every guess the rounds.
//
// A stored text that is not such a hash is a password kept in the clear by
// an older version: Matches compares it as it is, and the owner replaces it
// with Make's hash at its next save.
#include <cstddef>
#include <string>

#include "util/KString.h"

class CPasswordHash {
 public:
  static constexpr unsigned ROUNDS = 200000;
  // A new hash of `password`; empty when it cannot be made (no crypto
  // library, no random bytes).
  static KString Make(const KString& password);
  // Whether `stored` is a hash (rather than a clear password).
  static bool IsHash(const KString& stored);
  // Whether `password` is the one `stored` keeps (a hash, or an older clear
  // password, compared in constant time). A damaged hash matches nothing.
  static bool Matches(const KString& password, const KString& stored);
  // PBKDF2-HMAC-SHA-256 of `password` (UTF-8) with `salt`: `size` bytes
  // into `out`; false without the crypto library.
  static bool Derive(const KString& password, const std::string& salt, unsigned long rounds, unsigned char* out,
                     size_t size);
};
