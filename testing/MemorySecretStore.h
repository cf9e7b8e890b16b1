#pragma once
// A secret store in memory that answers or not, and may refuse to keep:
// put in the program's place with CSecretStore::SetCurrent, it plays the
// desktop's store being there, gone (no session), or full.
#include <map>
#include <string>

#include "engine/agentclient/SecretStore.h"

namespace ov::test {

class CMemorySecretStore : public CSecretStore {
 public:
  bool IsAvailable() override { return Answers; }
  bool Lookup(const std::string& name, std::string& secret) override {
    auto found = Secrets.find(name);
    if (!Answers || found == Secrets.end()) return false;
    secret = found->second;
    return true;
  }
  bool Store(const std::string& name, const std::string&, const std::string& secret) override {
    if (!Answers || !Keeps) return false;
    Secrets[name] = secret;
    return true;
  }
  bool Answers = true;
  bool Keeps = true;
  std::map<std::string, std::string> Secrets;
};

}  // namespace ov::test
