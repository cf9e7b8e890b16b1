/*
 * Gives static access to the key store and makes, wraps and unwraps archive passwords, with a
 * fresh CSecurityProvider for each call. Wrapping and unwrapping derive the same ".key" path from
 * the archive path and both treat the password as UTF-8.
 */
#include "engine/keys/ReserveCrypt.h"

#include "engine/keys/SecurityProvider.h"
#include "platform/win32/OpenSslKeys.h"
#include "util/CharSet.h"

BOOL CReserveCrypt::IsAvailable() { return OpenSslKeys() != nullptr; }

void CReserveCrypt::GetKeys(KStringArray& names) { CSecurityProvider().GetKeys(names); }

BOOL CReserveCrypt::IsKeyName(const TCHAR* keyName) {
  return keyName && *keyName && KString(keyName) != PASSWORD_ONLY_KEY;
}

KString CReserveCrypt::MakeArchivePassword() {
  // The alphabet has exactly 64 characters, so `r & 63` picks each one equally often from a random
  // byte: 200 & 63 is 8, which gives "I". Another length would need another way of choosing.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const OpenSslKeyFunctions* f = OpenSslKeys();
  unsigned char random[43];
  // An empty result means failure, so the caller must not use it as a password.
  if (!f || f->RAND_bytes(random, sizeof random) != 1) return KString();
  std::string text;
  for (unsigned char r : random) text += alphabet[r & 63];
  f->OPENSSL_cleanse(random, sizeof random);
  return KString::GetStringFromANSI(text.c_str());
}

KString CReserveCrypt::GetWrappedPasswordFile(const TCHAR* archive) { return KString(archive) + WRAPPED_PASSWORD_EXT; }

BOOL CReserveCrypt::WrapArchivePassword(const TCHAR* keyName, const KString& password, const TCHAR* archive,
                                        KString& error) {
  CSecurityProvider provider;
  const std::string secret = reinterpret_cast<const char*>(CImmutableANSIString(password, CP_UTF8).GetData());
  if (provider.WrapSecret(keyName, secret, GetWrappedPasswordFile(archive))) return TRUE;
  error = provider.GetLastErrorText();
  return FALSE;
}

BOOL CReserveCrypt::UnwrapArchivePassword(const TCHAR* keyName, const TCHAR* keyPassword, const TCHAR* archive,
                                          KString& password, KString& error) {
  CSecurityProvider provider;
  std::string secret;
  if (!provider.UnwrapSecret(keyName, keyPassword, GetWrappedPasswordFile(archive), secret)) {
    error = provider.GetLastErrorText();
    return FALSE;
  }
  password = KString::GetStringFromANSI(secret.c_str(), CP_UTF8);
  return TRUE;
}
