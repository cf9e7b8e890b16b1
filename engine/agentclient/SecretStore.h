#pragma once
// CSecretStore: a place for secrets apart from the files they open, such as
// the key that seals the passwords of the computer lists: a copy of the
// lists' folder then holds the sealed passwords without their key. The
// program uses the desktop's secret service (CDesktopSecretStore) where one
// runs; SetCurrent puts another store in its place.
#include <memory>
#include <string>

class CSecretStore {
 public:
  virtual ~CSecretStore() = default;
  // Whether the store answers now.
  virtual bool IsAvailable() = 0;
  // The secret kept under `name`; false when there is none or the store
  // does not answer.
  virtual bool Lookup(const std::string& name, std::string& secret) = 0;
  // Keeps `secret` under `name` (replacing one kept before), described to
  // the user by `label`; false when it was not kept.
  virtual bool Store(const std::string& name, const std::string& label, const std::string& secret) = 0;

  // The store the program uses: the desktop's unless SetCurrent replaced it.
  static std::shared_ptr<CSecretStore> GetCurrent();
  // Uses `store` from now on (null: the desktop's again).
  static void SetCurrent(std::shared_ptr<CSecretStore> store);
};
