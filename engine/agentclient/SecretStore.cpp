/*
 * Keeps the process's current secret store behind one mutex, made on first use.
 */
#include "engine/agentclient/SecretStore.h"

#include <mutex>

#include "engine/agentclient/DesktopSecretStore.h"

namespace {

std::mutex& StoreLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<CSecretStore>& Current() {
  static std::shared_ptr<CSecretStore> store;
  return store;
}

}  // namespace

std::shared_ptr<CSecretStore> CSecretStore::GetCurrent() {
  std::lock_guard lock(StoreLock());
  // Also null after SetCurrent(nullptr), so the next call makes a fresh desktop store.
  if (!Current()) Current() = std::make_shared<CDesktopSecretStore>();
  // The caller's copy keeps its store alive if SetCurrent replaces it.
  return Current();
}

void CSecretStore::SetCurrent(std::shared_ptr<CSecretStore> store) {
  std::lock_guard lock(StoreLock());
  Current() = std::move(store);
}
