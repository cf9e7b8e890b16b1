#pragma once
// CAgentlessCertificate: the agent's own key and certificate. The agent
// shows them in every TLS session, so that the engine can tell it from
// anyone else who answers at its address: the engine sends a password only
// to the agent whose certificate fingerprint (SHA-256) the user confirmed.
//
// One PEM file, owner-only (0600): the private key (EC P-256, not
// enciphered, since the agent starts unattended, as a host key is kept),
// then a self-signed certificate named after the computer. It is made once,
// at the first start with TLS, and kept: a new one would have another
// fingerprint, which every engine would refuse until confirmed again.
#include "util/KString.h"

class CAgentlessCertificate {
 public:
  // "agentless.pem" in the per-user data folder of the agent's account.
  static KString GetDefaultFile();
  // Makes the file when it is missing and reads its fingerprint. FALSE,
  // with `error` telling why, when it cannot be made or holds no usable
  // certificate (a damaged file is never replaced: that would change the
  // agent's identity behind the user's back).
  static BOOL Ensure(const TCHAR* file, const TCHAR* computerName, KString& fingerprint, KString& error);
  // Writes a new key and certificate to `file` (replacing it as a whole).
  static BOOL Make(const TCHAR* file, const TCHAR* computerName, KString& error);
};
