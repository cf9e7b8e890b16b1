#pragma once
// CSecurityProvider: the user's encryption keys and what is done with them,
// through OpenSSL 3 loaded at run time.
//
// Key store: the folder "keys" of the per-user data folder (mode 0700), one
// file per key, "<name>.pem" (mode 0600), where bytes of the name other than
// letters, digits, blanks, '-' and '_' (and a leading '.') are written
// "%XX". The file holds two PEM blocks:
//   CERTIFICATE            self-signed, subject CN = the key name, SHA-256,
//                          RSA of at least MIN_KEY_BITS bits
//   ENCRYPTED PRIVATE KEY  PKCS #8, PBES2 with PBKDF2 and AES-256-CBC,
//                          under the key's password
// A private key is never written in clear. An exported key is the same
// file (or its certificate alone); import takes such a file back.
//
// Files are enciphered for a key into a CMS container (CCmsEnvelope), which
// needs only the certificate; deciphering needs the private key and its
// password.
#include <functional>
#include <string>

#include "engine/keys/CmsEnvelope.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CSecurityProvider {
 public:
  static constexpr int MIN_KEY_BITS = 3072;
  static constexpr int MAX_KEY_BITS = 16384;

  CSecurityProvider();
  virtual ~CSecurityProvider();

  // OpenSSL's crypto library is loaded with every function used here.
  virtual BOOL IsAvailable();
  // A new key pair: RSA of the larger of the two sizes, and never fewer
  // than MIN_KEY_BITS bits. The name must be new and the password not empty.
  virtual BOOL GenerateKey(const TCHAR* name, const TCHAR* password, int bits, int bits2);
  // Removes the key and its password hint (CKeysHintDatabase).
  virtual BOOL DeleteKey(const TCHAR* name);
  // withPrivate 1: the key file as the store holds it (the private key stays
  // enciphered); 0: its certificate only. The file is made 0600.
  virtual BOOL ExportKey(const TCHAR* name, const TCHAR* path, int withPrivate);
  // A file that ExportKey wrote (or any PEM file of that form). A key whose
  // private half is in clear is refused. Importing a key that is already
  // stored succeeds; another key of the same name is refused.
  virtual BOOL ImportKey(const TCHAR* path);
  // The target is written whole or not at all; the password is not needed
  // to encipher.
  virtual BOOL EncryptFile(const TCHAR* source, const TCHAR* target, const TCHAR* keyName, const TCHAR* password);
  virtual BOOL DecryptFile(const TCHAR* source, const TCHAR* target, const TCHAR* keyName, const TCHAR* password);
  // Keys here are key pairs, not passwords.
  virtual BOOL IsPasswordBased(int) { return FALSE; }
  virtual KString GetLastErrorText() { return m_strLastError; }
  // The key store folder, for both (each buffer holds 260 characters).
  virtual void GetKeyRingFileNames(TCHAR* publicRing, TCHAR* secretRing);

  // The stored key names, sorted.
  void GetKeys(KStringArray& names);
  BOOL HasKey(const TCHAR* name);
  // A short secret (an archive password) enciphered for the key into a
  // private file (0600), and read back with the key's password; the secret
  // never touches a file in clear.
  BOOL WrapSecret(const TCHAR* keyName, const std::string& secret, const TCHAR* path);
  BOOL UnwrapSecret(const TCHAR* keyName, const TCHAR* password, const TCHAR* path, std::string& secret);

  // The store folder (made 0700 when missing) and a key's file in it.
  static std::string GetStoreFolder();
  static std::string GetKeyFile(const std::string& name);
  // This object works on the key store in `folder` (an existing folder:
  // another account's, which root fills for it) instead of the process's
  // own; empty goes back to the own store.
  void UseStoreFolder(const std::string& folder);
  // A PEM text holds a private key that is not enciphered: a block whose
  // label ends "PRIVATE KEY" ("PRIVATE KEY", "RSA PRIVATE KEY", "EC PRIVATE
  // KEY", ...) other than "ENCRYPTED PRIVATE KEY" and without the older
  // form's "Proc-Type: 4,ENCRYPTED" header. A block cut off before its end
  // line counts as well.
  static bool HoldsClearPrivateKey(const std::string& pem);

 protected:
  BOOL Fail(const std::string& text);
  BOOL Succeed();
  // Runs the envelope from the source file into the target, which is
  // written whole or not at all, and not kept in the cache. `dropSource`:
  // the source is read once (a container), so neither is it.
  using EnvelopeWork = std::function<bool(CCmsEnvelope&, const CCmsEnvelope::Source&, const CCmsEnvelope::Sink&)>;
  BOOL Transform(const TCHAR* source, const TCHAR* target, const EnvelopeWork& work, bool dropSource = false);
  // The key's stored file into `text` and its certificate (the caller frees
  // it); null, with the error set, when there is no such key.
  X509* ReadCertificate(const TCHAR* keyName, std::string& text);
  // The private key of a key file's text (the caller frees it); null, with
  // the error set, for a wrong password or a key stored without it.
  EVP_PKEY* ReadPrivateKey(const TCHAR* keyName, const std::string& text, const TCHAR* password);
  const OpenSslKeyFunctions* Functions();
  std::string OpenSslError();
  // The folder this object works on, ending with '/', and a key's file in it.
  std::string StoreFolder() const;
  std::string KeyFileOf(const std::string& name) const;
  KString m_strLastError;
  std::string m_strStoreFolder;  // empty: the process's own store
};

// The provider object the programs make on the stack.
class CReserveCryptProvider {
 public:
  BOOL IsAvailable() { return m_Provider.IsAvailable(); }
  CSecurityProvider* operator->() { return &m_Provider; }

 private:
  CSecurityProvider m_Provider;
};
