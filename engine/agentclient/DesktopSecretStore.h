#pragma once
// CDesktopSecretStore: the desktop's secret service (the Secret Service of
// the session's D-Bus, through libsecret), which keeps its secrets in the
// user's keyring, opened with the session. Each secret is one item of the
// schema "org.ovindo.SealKey", found by its "name" attribute. Where no
// session bus or no secret service runs, the store does not answer.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names. A process that
// cron started has none named: it may use the bus of the user's login
// session, when one is open (FindUserSessionBus), and so reach the keyring
// that session unlocked.
#include <string>

#include "engine/agentclient/SecretStore.h"

class CDesktopSecretStore : public CSecretStore {
 public:
  // The address of the bus of this user's login session: the socket "bus"
  // of the user's runtime folder that the login manager keeps,
  // /run/user/<uid> (under $OVINDO_HOME/run/user/<uid> when that is set),
  // when it is a socket of this user's; empty otherwise.
  static std::string FindUserSessionBus();

  bool IsAvailable() override;
  bool Lookup(const std::string& name, std::string& secret) override;
  bool Store(const std::string& name, const std::string& label, const std::string& secret) override;
};
