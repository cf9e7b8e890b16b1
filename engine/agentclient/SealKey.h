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
#include <functional>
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

  // Puts a new key in place of the list's, wrapped with the passphrase of
  // this process, and has `reseal` write the list again under it: an
  // earlier copy of the key (in a backup, say) opens nothing sealed from
  // then on. Until `reseal` is done the key file keeps the old keys as
  // well (on its later lines), so that the list opens whichever way a
  // crash left it; a `reseal` that fails leaves the key file as it was.
  // False, and nothing changed, where the key is kept in a secret store, no
  // passphrase was given, or the list has no key yet.
  static bool Replace(const TCHAR* listPath, const std::function<bool(const unsigned char key[32])>& reseal);
  // Replace, with the new key locked with `passphrase` instead of this
  // process's, which becomes the process's passphrase: the old passphrase
  // opens nothing of the list from then on, and a copy of the old key
  // nothing sealed since. The old keys stay on the later lines, under the
  // new passphrase, until `reseal` is done. Where the list has no key yet
  // the new passphrase is simply taken. True when the new passphrase is
  // the one that opens the list afterwards; false, nothing changed, where
  // a secret store keeps the key, no passphrase was given or `reseal`
  // failed.
  static bool ChangePassphrase(const TCHAR* listPath, const KString& passphrase,
                               const std::function<bool(const unsigned char key[32])>& reseal);
  // Whether `passphrase` is the one given in this process.
  static bool IsPassphrase(const KString& passphrase);
  // Opens `sealed` with a key the list had before a Replace that did not
  // finish (the key file's later lines); false when none opens it.
  static bool OpenWithPrevious(const TCHAR* listPath, const KString& sealed, KString& text);

  // Why a password of the list sealed and not opened cannot be opened now,
  // and what the user can do, in English for the logs: `keyFound` tells
  // that the list's key was had (the password was sealed with another).
  static KString DescribeLockedKey(const TCHAR* listPath, bool keyFound);

  // `text` sealed with `key` ("aes:" and the Base64 of a random 12-byte
  // nonce, the AES-256-GCM ciphertext and its tag); empty when it cannot be.
  static KString Seal(const KString& text, const unsigned char key[32]);
  // The text of a sealed one; false for another key or a damaged text.
  static bool Open(const KString& sealed, const unsigned char key[32], KString& text);
  static bool IsSealed(const KString& stored);
};
