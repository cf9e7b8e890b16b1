#pragma once
// CReserveCrypt: what the programs ask of the encryption keys without a
// provider object, and the key-based encryption of backup archives.
//
// An archive of a set with a key name stays a standard ZIP file with AES-256
// entries. Its password is random, made for that archive alone, and kept
// beside it in "<archive>.key": the password enciphered for the set's key
// (CSecurityProvider::WrapSecret, a CMS container). Whoever holds the key and
// its password unwraps it; the unwrapped password opens the archive with any
// unzip tool that reads AES-256.
#include <string>

#include "util/KString.h"
#include "util/KStringArray.h"

class CReserveCrypt {
 public:
  // The key name that means "password only, no key".
  static constexpr const TCHAR* PASSWORD_ONLY_KEY = u"default";
  // The extension of the wrapped-password file beside an archive.
  static constexpr const TCHAR* WRAPPED_PASSWORD_EXT = u".key";

  static BOOL IsAvailable();
  // The stored key names, sorted.
  static void GetKeys(KStringArray& names);
  // Whether a set's key name asks for key-based encryption.
  static BOOL IsKeyName(const TCHAR* keyName);
  // A new random archive password (43 characters of base64url: 256 bits).
  static KString MakeArchivePassword();
  // "<archive>.key".
  static KString GetWrappedPasswordFile(const TCHAR* archive);
  // Writes the archive's wrapped password; FALSE with the reason in `error`.
  static BOOL WrapArchivePassword(const TCHAR* keyName, const KString& password, const TCHAR* archive, KString& error);
  // The archive's password from its wrapped-password file.
  static BOOL UnwrapArchivePassword(const TCHAR* keyName, const TCHAR* keyPassword, const TCHAR* archive,
                                    KString& password, KString& error);
};
