#include "platform/win32/PamLogon.h"

#include <dlfcn.h>
#include <security/pam_appl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Handle.h"

const char* const PAM_SERVICE_AGENTLESS = "ovindo-agentless";

namespace {

// The names PAM was checked for; closing it forgets them.
class CLogonToken : public KernelObject {
 public:
  explicit CLogonToken(std::string user) : m_user(std::move(user)) {}
  std::string m_user;
};

struct PamFunctions {
  decltype(&::pam_start) start = nullptr;
  int (*startConfdir)(const char*, const char*, const struct pam_conv*, const char*, pam_handle_t**) = nullptr;
  decltype(&::pam_authenticate) authenticate = nullptr;
  decltype(&::pam_acct_mgmt) accountManagement = nullptr;
  decltype(&::pam_end) end = nullptr;
  bool loaded = false;
};

// Bound once; the library stays loaded for the life of the process, as
// modules keep pointers into it.
const PamFunctions& Pam() {
  static PamFunctions functions = [] {
    PamFunctions f;
    void* library = dlopen("libpam.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return f;
    f.start = reinterpret_cast<decltype(f.start)>(dlsym(library, "pam_start"));
    f.startConfdir = reinterpret_cast<decltype(f.startConfdir)>(dlsym(library, "pam_start_confdir"));
    f.authenticate = reinterpret_cast<decltype(f.authenticate)>(dlsym(library, "pam_authenticate"));
    f.accountManagement = reinterpret_cast<decltype(f.accountManagement)>(dlsym(library, "pam_acct_mgmt"));
    f.end = reinterpret_cast<decltype(f.end)>(dlsym(library, "pam_end"));
    f.loaded = f.start && f.authenticate && f.accountManagement && f.end;
    return f;
  }();
  return functions;
}

void Wipe(std::string& secret) {
  volatile char* bytes = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
}

struct Conversation {
  const std::string* user;
  const std::string* password;
};

// Answers the password prompt with the password and a name prompt with the
// user; informational messages get empty answers.
int Converse(int count, const struct pam_message** messages, struct pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
  auto* conversation = static_cast<Conversation*>(data);
  auto* answers = static_cast<pam_response*>(calloc(static_cast<size_t>(count), sizeof(pam_response)));
  if (!answers) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const char* text = nullptr;
    switch (messages[i]->msg_style) {
      case PAM_PROMPT_ECHO_OFF: text = conversation->password->c_str(); break;
      case PAM_PROMPT_ECHO_ON: text = conversation->user->c_str(); break;
      default: break;
    }
    if (text && !(answers[i].resp = strdup(text))) {
      for (int j = 0; j < i; ++j)
        if (answers[j].resp) {
          explicit_bzero(answers[j].resp, strlen(answers[j].resp));
          free(answers[j].resp);
        }
      free(answers);
      return PAM_BUF_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

// The configuration folder read in place of the system's, empty for the
// system's own. Set only by programs built for tests.
std::mutex g_folderLock;
std::string g_configFolder;

std::string ConfigFolder() {
  std::lock_guard lock(g_folderLock);
  return g_configFolder;
}

bool IsLocalDomain(const std::string& domain) {
  if (domain.empty() || domain == ".") return true;
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) return false;
  return strcasecmp(domain.c_str(), host) == 0;
}

}  // namespace

void SetPamConfigurationFolder(const char* folder) {
  std::lock_guard lock(g_folderLock);
  g_configFolder = folder ? folder : "";
}

BOOL LogonUserWithService(const char* service, LPCWSTR user, LPCWSTR domain, LPCWSTR password, HANDLE* token) {
  if (token) *token = nullptr;
  if (!user || !*user || !password) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!IsLocalDomain(domain ? Utf16ToUtf8(domain) : std::string())) {
    SetLastError(ERROR_LOGON_FAILURE);
    return FALSE;
  }
  const PamFunctions& pam = Pam();
  if (!pam.loaded) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  std::string userName = Utf16ToUtf8(user);
  std::string secret = Utf16ToUtf8(password);
  Conversation conversation{&userName, &secret};
  const pam_conv conv{Converse, &conversation};
  std::string folder = ConfigFolder();

  // No lock around the conversation: each check has a handle of its own,
  // and the modules we use (pam_unix, pam_exec) keep no shared state between
  // handles. A failed check waits the delay its modules ask for (pam_unix:
  // two seconds) on this thread only, so that guessing slows the guesser
  // and never the logons of others.
  pam_handle_t* handle = nullptr;
  int result;
  if (!folder.empty()) {
    // A chosen configuration that cannot be honoured must not fall back to the system's.
    result = pam.startConfdir ? pam.startConfdir(service ? service : PAM_SERVICE_AGENTLESS, userName.c_str(), &conv,
                                                 folder.c_str(), &handle)
                              : PAM_SYSTEM_ERR;
  } else {
    result = pam.start(service ? service : PAM_SERVICE_AGENTLESS, userName.c_str(), &conv, &handle);
  }
  if (result == PAM_SUCCESS) result = pam.authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (result == PAM_SUCCESS) result = pam.accountManagement(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (handle) pam.end(handle, result);
  Wipe(secret);
  if (result != PAM_SUCCESS) {
    SetLastError(result == PAM_BUF_ERR ? ERROR_NOT_ENOUGH_MEMORY : ERROR_LOGON_FAILURE);
    return FALSE;
  }
  if (token) *token = HandleFromObject(new CLogonToken(userName));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL LogonUserW(LPCWSTR user, LPCWSTR domain, LPCWSTR password, DWORD logonType, DWORD provider, HANDLE* token) {
  if ((logonType != LOGON32_LOGON_NETWORK && logonType != LOGON32_LOGON_INTERACTIVE) ||
      provider != LOGON32_PROVIDER_DEFAULT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return LogonUserWithService(nullptr, user, domain, password, token);
}
