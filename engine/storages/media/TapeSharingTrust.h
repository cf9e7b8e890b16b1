#pragma once
// CTapeSharingTrust: the certificates of the computers whose shared tape
// units this user reaches, by fingerprint. A computer met for the first
// time (the storage page asking which units it shares, which sends no
// secret) is remembered with the certificate it presents; from then on a
// connection to it goes on only when it presents the same one, and a
// password is only ever sent to a computer it holds.
//
// File "tapeservers.dat" in the per-user data folder, UTF-8 lines
// "<server>:<port><TAB><SHA-256 fingerprint>" after a header, the server
// name in lower case.
#include "util/KString.h"

class CTapeSharingTrust {
 public:
  static KString GetFileName();
  // The fingerprint known for the server; FALSE when it was never met.
  static BOOL Find(const KString& server, unsigned port, KString& fingerprint);
  static BOOL Remember(const KString& server, unsigned port, const KString& fingerprint);
  // Forgets a server, so that the next contact takes its certificate anew
  // (after it was set up again).
  static BOOL Forget(const KString& server, unsigned port);
};
