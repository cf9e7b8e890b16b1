#include "engine/base/MailProgramAccounts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/win32/KnownFolders.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

// Settings files are small: a prefs.js of a few hundred identities takes
// some tens of kilobytes, a source of Evolution a few hundred bytes. More
// is not read.
constexpr size_t kMostPrefsBytes = size_t(4) << 20;
constexpr size_t kMostSourceBytes = size_t(64) << 10;
// Evolution keeps a source per address book, calendar and account: more
// than these are not looked at.
constexpr size_t kMostSources = 20000;

// A regular file of at most `most` bytes, whole. Anything else (a pipe, a
// device, a folder, a file that cannot be read or is larger) is not read:
// FALSE. Opened without waiting, so that a pipe put under the name answers
// at once.
bool ReadSmallFile(const fs::path& path, size_t most, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  bool read = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<uintmax_t>(status.st_size) <= most;
  if (read) {
    // The size may have grown since: the bound holds on what is read.
    text.resize(most + 1);
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        read = n == 0;
        break;
      }
      done += static_cast<size_t>(n);
    }
    read = read && done <= most;
    text.resize(read ? done : 0);
  }
  close(fd);
  return read;
}

using CPrefs = std::map<std::string, std::string>;

// The user_pref("name", value) lines of a prefs.js: strings unquoted (with
// their backslash escapes read), numbers and booleans as written.
CPrefs ReadPrefs(const fs::path& path) {
  CPrefs prefs;
  std::string text;
  if (!ReadSmallFile(path, kMostPrefsBytes, text)) return prefs;
  size_t at = 0;
  while ((at = text.find("user_pref(\"", at)) != std::string::npos) {
    at += 11;
    const size_t nameEnd = text.find('"', at);
    if (nameEnd == std::string::npos) break;
    const std::string name = text.substr(at, nameEnd - at);
    size_t i = text.find(',', nameEnd);
    if (i == std::string::npos) break;
    ++i;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
      }
    } else {
      while (i < text.size() && text[i] != ')' && text[i] != ' ' && text[i] != ';' && text[i] != '\n') value += text[i++];
    }
    prefs[name] = value;
    at = i;
  }
  return prefs;
}

std::string Pref(const CPrefs& prefs, const std::string& name) {
  const auto found = prefs.find(name);
  return found == prefs.end() ? std::string() : found->second;
}

bool HasEnds(const std::string& text, const std::string& prefix, const std::string& suffix) {
  return text.size() > prefix.size() + suffix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One Thunderbird profile, its prefs.js read once, with each identity's
// account (the first account, in the order of the preferences, that lists
// the identity) found in one pass over the accounts.
struct CThunderbirdProfile {
  CPrefs Prefs;
  std::map<std::string, std::string> AccountOf;  // identity key -> account key

  explicit CThunderbirdProfile(const fs::path& prefsFile) : Prefs(ReadPrefs(prefsFile)) {
    const std::string prefix = "mail.account.", suffix = ".identities";
    for (const auto& [name, value] : Prefs) {
      if (!HasEnds(name, prefix, suffix)) continue;
      const std::string account = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
      for (size_t at = 0; at <= value.size();) {
        const size_t comma = std::min(value.find(',', at), value.size());
        std::string identity = value.substr(at, comma - at);
        identity.erase(std::remove(identity.begin(), identity.end(), ' '), identity.end());
        if (!identity.empty()) AccountOf.emplace(identity, account);
        at = comma + 1;
      }
    }
  }
};

// The prefs.js of each Thunderbird profile of the user.
std::vector<fs::path> ThunderbirdPrefs() {
  std::vector<fs::path> found;
  const std::string home = UserHomeFolder();
  for (const char* folder : {".thunderbird", ".mozilla-thunderbird"}) {
    std::error_code error;
    for (fs::directory_iterator it(fs::path(home) / folder, error), end; !error && it != end; it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && fs::is_regular_file(it->path() / "prefs.js", ignored))
        found.push_back(it->path() / "prefs.js");
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

// A key file of Evolution's sources: "[Group]" and "Key=Value" lines.
using CKeyFile = std::map<std::string, std::map<std::string, std::string>>;
CKeyFile ReadKeyFile(const fs::path& path) {
  CKeyFile groups;
  std::string text;
  if (!ReadSmallFile(path, kMostSourceBytes, text)) return groups;
  std::string group;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      group = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t equal = line.find('=');
    if (equal != std::string::npos) groups[group][line.substr(0, equal)] = line.substr(equal + 1);
  }
  return groups;
}

std::string Value(const CKeyFile& file, const std::string& group, const std::string& key) {
  const auto g = file.find(group);
  if (g == file.end()) return std::string();
  const auto k = g->second.find(key);
  return k == g->second.end() ? std::string() : k->second;
}

fs::path EvolutionSources() { return fs::path(UserConfigFolder()) / "evolution" / "sources"; }

// The sources of a folder of Evolution's, each file read once, in name
// order: the mail identities, and what an identity needs of the others (its
// transport, by its file's name, and the account that names it).
struct CEvolutionSources {
  struct CServer {
    std::string Backend, Host, User, Port;
  };
  std::vector<std::pair<fs::path, CKeyFile>> Identities;
  std::map<std::string, CServer> Transports;  // by source name
  std::map<std::string, CServer> AccountOf;   // by identity's source name: the first account naming it

  explicit CEvolutionSources(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end;
         !error && it != end && files.size() < kMostSources; it.increment(error))
      if (it->path().extension() == ".source") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      CKeyFile source = ReadKeyFile(file);
      const CServer server{Value(source, "Mail Account", "BackendName"), Value(source, "Authentication", "Host"),
                           Value(source, "Authentication", "User"), Value(source, "Authentication", "Port")};
      Transports.emplace(file.stem().string(), server);
      const std::string identity = Value(source, "Mail Account", "IdentityUid");
      if (!identity.empty()) AccountOf.emplace(identity, server);
      if (!Value(source, "Mail Identity", "Address").empty()) Identities.emplace_back(file, std::move(source));
    }
  }
};

int Port(const std::string& text) {
  if (text.empty()) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 65535) return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

BOOL ReadThunderbird(const CThunderbirdProfile& profile, const std::string& identity, CSMTPMailInfo& info) {
  const CPrefs& prefs = profile.Prefs;
  const std::string key = "mail.identity." + identity + ".";
  const std::string address = Pref(prefs, key + "useremail");
  if (address.empty()) return FALSE;
  info.m_strSender = FromNativeText(address);
  std::string smtp = Pref(prefs, key + "smtpServer");
  if (smtp.empty()) smtp = Pref(prefs, "mail.smtp.defaultserver");
  info.m_strSMTPServer = FromNativeText(Pref(prefs, "mail.smtpserver." + smtp + ".hostname"));
  info.m_nSMTPPort = Port(Pref(prefs, "mail.smtpserver." + smtp + ".port"));
  // The incoming server of the account that sends with this identity.
  info.m_strPOP3Server.Empty();
  info.m_strPOP3User.Empty();
  info.m_nPOP3Port = -1;
  const auto account = profile.AccountOf.find(identity);
  if (account == profile.AccountOf.end()) return TRUE;
  const std::string server = "mail.server." + Pref(prefs, "mail.account." + account->second + ".server") + ".";
  if (Pref(prefs, server + "type") != "pop3") return TRUE;
  info.m_strPOP3Server = FromNativeText(Pref(prefs, server + "hostname"));
  info.m_strPOP3User = FromNativeText(Pref(prefs, server + "userName"));
  info.m_nPOP3Port = Port(Pref(prefs, server + "port"));
  return TRUE;
}

BOOL ReadEvolution(const CEvolutionSources& sources, const fs::path& identityFile, const CKeyFile& identity,
                   CSMTPMailInfo& info) {
  const std::string address = Value(identity, "Mail Identity", "Address");
  if (address.empty()) return FALSE;
  info.m_strSender = FromNativeText(address);
  const auto transport = sources.Transports.find(Value(identity, "Mail Submission", "TransportUid"));
  const bool hasTransport = transport != sources.Transports.end();
  info.m_strSMTPServer = FromNativeText(hasTransport ? transport->second.Host : std::string());
  info.m_nSMTPPort = hasTransport ? Port(transport->second.Port) : -1;
  // The account whose identity this is: its incoming server when it is POP.
  info.m_strPOP3Server.Empty();
  info.m_strPOP3User.Empty();
  info.m_nPOP3Port = -1;
  const auto account = sources.AccountOf.find(identityFile.stem().string());
  if (account == sources.AccountOf.end() || account->second.Backend != "pop") return TRUE;
  info.m_strPOP3Server = FromNativeText(account->second.Host);
  info.m_strPOP3User = FromNativeText(account->second.User);
  info.m_nPOP3Port = Port(account->second.Port);
  return TRUE;
}

}  // namespace

std::vector<CMailProgramAccounts::CAccount> CMailProgramAccounts::List(const TCHAR* root) {
  std::vector<CAccount> accounts;
  const KString which = root ? root : _T("");
  if (which == THUNDERBIRD) {
    for (const fs::path& prefsFile : ThunderbirdPrefs()) {
      const CThunderbirdProfile profile(prefsFile);
      const std::string prefix = "mail.identity.", suffix = ".useremail";
      for (const auto& [name, value] : profile.Prefs) {
        if (!HasEnds(name, prefix, suffix) || value.empty()) continue;
        const std::string identity = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        CSMTPMailInfo info;
        if (!ReadThunderbird(profile, identity, info)) continue;
        accounts.push_back({FromNativeText(value), FromNativeText(prefsFile.string() + "#" + identity), info.m_nSMTPPort > 0});
      }
    }
  } else if (which == EVOLUTION) {
    const CEvolutionSources sources(EvolutionSources());
    for (const auto& [file, identity] : sources.Identities) {
      CSMTPMailInfo info;
      if (!ReadEvolution(sources, file, identity, info)) continue;
      accounts.push_back({info.m_strSender, FromNativeText(file.string()), info.m_nSMTPPort > 0});
    }
  }
  return accounts;
}

BOOL CMailProgramAccounts::ReadAccount(const TCHAR* path, CSMTPMailInfo& info) {
  const std::string text = path ? NativeText(path) : std::string();
  if (text.empty()) return FALSE;
  BOOL read = FALSE;
  const size_t hash = text.rfind('#');
  if (hash != std::string::npos && fs::path(text.substr(0, hash)).filename() == "prefs.js") {
    read = ReadThunderbird(CThunderbirdProfile(text.substr(0, hash)), text.substr(hash + 1), info);
  } else if (fs::path(text).extension() == ".source") {
    // The transport and the account lie beside the identity.
    const fs::path file = text;
    read = ReadEvolution(CEvolutionSources(file.parent_path()), file, ReadKeyFile(file), info);
  }
  if (!read) return FALSE;
  if (info.m_nSMTPPort == -1) info.m_nSMTPPort = 25;
  if (info.m_nPOP3Port == -1) info.m_nPOP3Port = 110;
  return TRUE;
}
