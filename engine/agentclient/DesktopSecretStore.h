#pragma once
// CDesktopSecretStore: the desktop's secret service (the Secret Service of
// the session's D-Bus, through libsecret), which keeps its secrets in the
// user's keyring, opened with the session. Each secret is one item of the
// schema "org.ovindo.SealKey", found by its "name" attribute. Where no
// session bus or no secret service runs, the store does not answer.
#include "engine/agentclient/SecretStore.h"

class CDesktopSecretStore : public CSecretStore {
 public:
  bool IsAvailable() override;
  bool Lookup(const std::string& name, std::string& secret) override;
  bool Store(const std::string& name, const std::string& label, const std::string& secret) override;
};
