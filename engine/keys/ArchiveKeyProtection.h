#pragma once
// CArchiveKeyProtection: the password of each archive of a set that
// enciphers with a key (CReserveCrypt tells the layout: the archive is
// standard ZIP AES-256 under a random password, and "<archive>.key" beside
// it holds that password enciphered for the key).
//
// Reading such an archive needs the key and the key's password. No key
// password is ever stored: a run that meets the first such archive asks its
// controller (PM_ASK_SECURITY), keeps the answer in the run's security
// record, and opens the run's other archives with it without asking again.
#include "util/KString.h"

class CSecurityInfo;
class CProcessObject;

class CArchiveKeyProtection {
 public:
  // Results of GetArchivePassword.
  enum {
    PASSWORD_FAILED = 0,     // the archive cannot be opened: `error` says why
    PASSWORD_READY = 1,      // `password` opens it (empty: it is not enciphered)
    PASSWORD_NOT_GIVEN = 2,  // the controller gave no key: the run stops
  };
  // Questions about one archive before it counts as failed: a controller
  // that answers without a person must not keep a run asking for ever.
  static constexpr int MAX_QUESTIONS = 20;

  // What a set says of its archives' encryption: the key it enciphers for
  // (a key name, CReserveCrypt::PASSWORD_ONLY_KEY or empty) and its own
  // password (the archives' password without a key; beside a key, what an
  // older set kept as the key's password).
  struct CSetKey {
    KString KeyName;
    KString Password;
  };

  // The password the new archive gets: for a set with a key a new random
  // one, already wrapped beside the archive; else the set's own password
  // (empty: no encryption). FALSE, with the reason, when the password could
  // not be wrapped (the archive must not be written then).
  static BOOL PrepareArchive(const CSetKey& set, const KString& archive, KString& password, KString& error);
  // Removes what PrepareArchive wrote for an archive that was not kept.
  static void DiscardArchive(const KString& archive);
  // Whether the archive's password is wrapped for a key beside it.
  static BOOL IsKeyProtected(const TCHAR* archive);
  // The archive `path` stands for when it is an archive enciphered for a
  // key or the wrapped-password file beside one; empty for other files.
  static KString GetProtectedArchive(const TCHAR* path);
  // Deciphers a key-enciphered archive with the key and its password into
  // the new folder `folder`: every entry, each checked, below it. Whole or
  // not at all: the files are written into a private folder beside it that
  // takes the name at the end; an existing folder is never written into.
  // FALSE with the reason.
  static BOOL ExtractArchive(const TCHAR* archive, const TCHAR* keyName, const TCHAR* keyPassword, const TCHAR* folder,
                             KString& error);

  // The password that opens an existing archive. One without a wrapped
  // password takes `plainPassword`. One with it is unwrapped with the key
  // and key password of `security` (the run's: empty parts are the set's
  // key and, as older sets kept it, the set's stored password). When that
  // is not enough, `asker`'s controller is asked (PM_ASK_SECURITY, with the
  // archive and why: the key it needs, or what failed the last answer),
  // again after every answer that fails, until one opens it; what opened
  // it stays in `security`. Without an asker nothing is asked.
  static int GetArchivePassword(const CSetKey& set, CSecurityInfo& security, const KString& plainPassword,
                                CProcessObject* asker, const KString& archive, KString& password, KString& error);
};
