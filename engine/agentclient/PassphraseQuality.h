#pragma once
// CPassphraseQuality: whether a new passphrase for a computer list's key is
// hard enough to guess, as the system's password quality library judges it
// (its dictionary, its rules and the administrator's settings in
// /etc/security/pwquality.conf). A copy of a key file is opened by trying
// passphrases, each try costing the key's rounds: a common word or a short
// run of digits falls among the first few hundred.
#include "util/KString.h"

class CPassphraseQuality {
 public:
  // True when `passphrase` may lock a key. Else false with the library's
  // own reason in `reason` (English). `previous` is the passphrase it
  // replaces (empty: none), which it must not merely repeat or vary.
  static bool Check(const KString& passphrase, const KString& previous, KString& reason);
};
