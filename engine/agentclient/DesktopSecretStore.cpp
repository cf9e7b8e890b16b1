#include "engine/agentclient/DesktopSecretStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema made{};
    made.name = "org.ovindo.SealKey";
    made.flags = SECRET_SCHEMA_NONE;
    made.attributes[0] = {"name", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return made;
  }();
  return &schema;
}

// Looks `name` up; false with `answered` false when the service did not
// answer at all.
bool Find(const std::string& name, std::string& secret, bool& answered) {
  // Without a session bus there is no service to ask (and nothing is
  // started to find one).
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  answered = false;
  if (!bus || !*bus) return false;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  answered = true;
  if (!found) return false;
  secret.assign(found);
  secret_password_free(found);
  return true;
}

}  // namespace

std::string CDesktopSecretStore::FindUserSessionBus() {
  const char* home = getenv("OVINDO_HOME");
  const std::string socket = std::string(home && *home ? home : "") + "/run/user/" + std::to_string(getuid()) + "/bus";
  struct stat info {};
  // Only the user's own socket: a bus of someone else's would be asked for
  // the key, and would learn it.
  if (lstat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != getuid()) return std::string();
  return "unix:path=" + socket;
}

bool CDesktopSecretStore::IsAvailable() {
  std::string none;
  bool answered = false;
  Find("availability check", none, answered);
  return answered;
}

bool CDesktopSecretStore::Lookup(const std::string& name, std::string& secret) {
  bool answered = false;
  return Find(name, secret, answered);
}

bool CDesktopSecretStore::Store(const std::string& name, const std::string& label, const std::string& secret) {
  const char* bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  GError* error = nullptr;
  const gboolean stored = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                                     nullptr, &error, "name", name.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return stored != FALSE;
}
