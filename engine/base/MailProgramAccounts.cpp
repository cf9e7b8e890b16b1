#include "engine/base/MailProgramAccounts.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/win32/KnownFolders.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {

// Settings files are small; a larger one is not read.
constexpr std::uintmax_t kMostBytes = 4 << 20;


bool ReadSmallFile(const fs::path& path, std::string& text) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMostBytes) return false;
  std::ifstream in(path, std::ios::binary);
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

// The user_pref("name", value) lines of a prefs.js: strings unquoted (with
// their backslash escapes read), numbers and booleans as written.
std::map<std::string, std::string> ReadPrefs(const fs::path& path) {
  std::map<std::string, std::string> prefs;
  std::string text;
  if (!ReadSmallFile(path, text)) return prefs;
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

std::string Pref(const std::map<std::string, std::string>& prefs, const std::string& name) {
  const auto found = prefs.find(name);
  return found == prefs.end() ? std::string() : found->second;
}

// The prefs.js of each Thunderbird profile of the user.
std::vector<fs::path> ThunderbirdPrefs() {
  std::vector<fs::path> found;
  const std::string home = UserHomeFolder();
  for (const char* folder : {".thunderbird", ".mozilla-thunderbird"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path(home) / folder, error)) {
      std::error_code ignored;
      if (entry.is_directory(ignored) && fs::is_regular_file(entry.path() / "prefs.js", ignored))
        found.push_back(entry.path() / "prefs.js");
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
  if (!ReadSmallFile(path, text)) return groups;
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

int Port(const std::string& text) {
  if (text.empty()) return -1;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9' || value > 65535) return -1;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535 ? value : -1;
}

BOOL ReadThunderbird(const std::string& prefsFile, const std::string& identity, CSMTPMailInfo& info) {
  const auto prefs = ReadPrefs(prefsFile);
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
  for (const auto& [name, value] : prefs) {
    const std::string prefix = "mail.account.";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < 11 ||
        name.compare(name.size() - 11, 11, ".identities") != 0)
      continue;
    std::string list = "," + value + ",";
    list.erase(std::remove(list.begin(), list.end(), ' '), list.end());
    if (list.find("," + identity + ",") == std::string::npos) continue;
    const std::string account = name.substr(prefix.size(), name.size() - prefix.size() - 11);
    const std::string server = "mail.server." + Pref(prefs, prefix + account + ".server") + ".";
    if (Pref(prefs, server + "type") != "pop3") break;
    info.m_strPOP3Server = FromNativeText(Pref(prefs, server + "hostname"));
    info.m_strPOP3User = FromNativeText(Pref(prefs, server + "userName"));
    info.m_nPOP3Port = Port(Pref(prefs, server + "port"));
    break;
  }
  return TRUE;
}

BOOL ReadEvolution(const fs::path& identityFile, CSMTPMailInfo& info) {
  const CKeyFile identity = ReadKeyFile(identityFile);
  const std::string address = Value(identity, "Mail Identity", "Address");
  if (address.empty()) return FALSE;
  info.m_strSender = FromNativeText(address);
  const fs::path folder = identityFile.parent_path();
  const std::string transportUid = Value(identity, "Mail Submission", "TransportUid");
  const CKeyFile transport = transportUid.empty() ? CKeyFile() : ReadKeyFile(folder / (transportUid + ".source"));
  info.m_strSMTPServer = FromNativeText(Value(transport, "Authentication", "Host"));
  info.m_nSMTPPort = Port(Value(transport, "Authentication", "Port"));
  // The account whose identity this is: its incoming server when it is POP.
  info.m_strPOP3Server.Empty();
  info.m_strPOP3User.Empty();
  info.m_nPOP3Port = -1;
  const std::string uid = identityFile.stem().string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".source") continue;
    const CKeyFile account = ReadKeyFile(entry.path());
    if (Value(account, "Mail Account", "IdentityUid") != uid) continue;
    if (Value(account, "Mail Account", "BackendName") != "pop") break;
    info.m_strPOP3Server = FromNativeText(Value(account, "Authentication", "Host"));
    info.m_strPOP3User = FromNativeText(Value(account, "Authentication", "User"));
    info.m_nPOP3Port = Port(Value(account, "Authentication", "Port"));
    break;
  }
  return TRUE;
}

}  // namespace

std::vector<CMailProgramAccounts::CAccount> CMailProgramAccounts::List(const TCHAR* root) {
  std::vector<CAccount> accounts;
  const KString which = root ? root : _T("");
  if (which == THUNDERBIRD) {
    for (const fs::path& prefsFile : ThunderbirdPrefs()) {
      const auto prefs = ReadPrefs(prefsFile);
      for (const auto& [name, value] : prefs) {
        const std::string prefix = "mail.identity.", suffix = ".useremail";
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() <= prefix.size() + suffix.size() ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 || value.empty())
          continue;
        const std::string identity = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        CSMTPMailInfo info;
        if (!ReadThunderbird(prefsFile.string(), identity, info)) continue;
        accounts.push_back({FromNativeText(value), FromNativeText(prefsFile.string() + "#" + identity), info.m_nSMTPPort > 0});
      }
    }
  } else if (which == EVOLUTION) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(EvolutionSources(), error))
      if (entry.path().extension() == ".source") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      CSMTPMailInfo info;
      if (!ReadEvolution(file, info)) continue;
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
  if (hash != std::string::npos && fs::path(text.substr(0, hash)).filename() == "prefs.js")
    read = ReadThunderbird(text.substr(0, hash), text.substr(hash + 1), info);
  else if (fs::path(text).extension() == ".source")
    read = ReadEvolution(text, info);
  if (!read) return FALSE;
  if (info.m_nSMTPPort == -1) info.m_nSMTPPort = 25;
  if (info.m_nPOP3Port == -1) info.m_nPOP3Port = 110;
  return TRUE;
}
