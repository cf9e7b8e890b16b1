#pragma once
// CArchiveKeyProtection: the password of each archive of a set that
// enciphers with a key (CReserveCrypt tells the layout: the archive is
// standard ZIP AES-256 under a random password, and "<archive>.key" beside
// it holds that password enciphered for the key).
#include "util/KString.h"

class CReserveSet;
class CRestoreInfo;

class CArchiveKeyProtection {
 public:
  // The password the new archive gets: for a set with a key a new random
  // one, already wrapped beside the archive; else the set's own password
  // (empty: no encryption). FALSE, with the reason, when the password could
  // not be wrapped (the archive must not be written then).
  static BOOL PrepareArchive(const CReserveSet& set, const KString& archive, KString& password, KString& error);
  // Removes what PrepareArchive wrote for an archive that was not kept.
  static void DiscardArchive(const KString& archive);
  // The password that opens an existing archive: unwrapped from its
  // "<archive>.key" with the key of the request (else the set's key) and the
  // key's password (the request's, else the set's stored password); an
  // archive without one takes the request's password, else the set's.
  static BOOL GetArchivePassword(const CReserveSet& set, const CRestoreInfo* request, const KString& archive,
                                 KString& password, KString& error);
};
