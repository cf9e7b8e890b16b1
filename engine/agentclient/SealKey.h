#pragma once
// CSealKey: the key that seals the passwords of a computer list (the
// agentless list, the network administration console's "computers"), and
// where it is kept, apart from the list wherever that can be:
//   - in the desktop's secret store (CSecretStore) where one answers, under
//     the list's path; a key file an older version left beside the list
//     ("<list>.key", 64 hex digits) is moved into the store and removed;
//   - else in the key file beside the list, wrapped with a passphrase the
//     user gave in this process ("passphrase:" and the rounds, the salt and
//     the key sealed with the PBKDF2-SHA-256 of the passphrase); a key file
//     in the clear is wrapped as soon as a passphrase is given;
//   - else, as before, in the clear in the key file (0600): a copy of the
//     folder then opens every password, which the console's window says.
// A key that is made once is cached for the process (the passphrase's
// rounds are paid once), until the store or the passphrase changes.
#include <string>

#include "util/KString.h"

class CSealKey {
 public:
  enum class Keeping { SecretStore, Passphrase, BesideTheList };
  static constexpr unsigned PASSPHRASE_ROUNDS = 200000;

  // The key file of the list at `listPath` ("<list without extension>.key").
  static KString GetKeyFileName(const TCHAR* listPath);
  // How a list's key is kept now.
  static Keeping GetKeeping();
  // The 32-byte key of the list at `listPath`, made and kept when there is
  // none and `make`; false when it cannot be had (no store, no passphrase
  // for a wrapped key, no crypto library).
  static bool Get(const TCHAR* listPath, bool make, unsigned char key[32]);

  // The passphrase that wraps the key files from now on in this process
  // (empty: none).
  static void SetPassphrase(const KString& passphrase);
  static bool HasPassphrase();
  // Whether the list's key file is wrapped with a passphrase.
  static bool IsWrapped(const TCHAR* listPath);
  // Whether `passphrase` opens the list's wrapped key file (true when the
  // file is not wrapped).
  static bool Opens(const TCHAR* listPath, const KString& passphrase);
  // Forgets the cached keys (the store was replaced, or a list moved).
  static void ForgetKeys();

  // `text` sealed with `key` ("aes:" and the Base64 of a random 12-byte
  // nonce, the AES-256-GCM ciphertext and its tag); empty when it cannot be.
  static KString Seal(const KString& text, const unsigned char key[32]);
  // The text of a sealed one; false for another key or a damaged text.
  static bool Open(const KString& sealed, const unsigned char key[32], KString& text);
  static bool IsSealed(const KString& stored);
};
