/*
 * Reads a server's registry record and finds its mailboxes among the folders below the mailbox
 * root. Load fills the object, and the lookups depend on it. Each lookup goes to the disk and
 * registry again, so new mailboxes appear without a reload. The folders decide which mailboxes
 * exist; the registry adds only their display names.
 */
#include "platform/mapi/MailServer.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "platform/win32/Registry.h"

namespace {

// A missing value, another type or a text over 4095 bytes gives an empty string, which Load treats
// as not set. One byte is held back so the text stays terminated, and strnlen drops the terminator
// that the registry may count in the size.
std::string ReadText(HKEY key, const char* name) {
  char buffer[4096] = {};
  DWORD size = sizeof buffer - 1, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return std::string();
  return std::string(buffer, strnlen(buffer, size));
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/srv/mail//" becomes "/srv/mail", while "/" alone is kept.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool CMailServer::Load(const std::string& server, CMailServer& out) {
  // A backslash would make the name a path to a deeper key, such as a mailbox's record.
  if (server.empty() || server.find('\\') != std::string::npos) return false;
  HKEY key = nullptr;
  std::string path = std::string(MAPI_SERVERS_KEY) + "\\" + server;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  out.m_name = server;
  out.m_mailboxRoot = WithoutTrailingSlash(ReadText(key, "MailboxRoot"));
  out.m_publicFolders = WithoutTrailingSlash(ReadText(key, "PublicFolders"));
  out.m_homeMTA = ReadText(key, "HomeMTA");
  out.m_mailboxDN = ReadText(key, "MailboxDN");
  RegCloseKey(key);
  if (out.m_homeMTA.empty())
    out.m_homeMTA = "/o=Ovindo/ou=First Administrative Group/cn=Configuration/cn=Servers/cn=" + server +
                    "/cn=Microsoft MTA";
  if (out.m_mailboxDN.empty()) out.m_mailboxDN = "/o=Ovindo/ou=First Administrative Group/cn=Recipients/cn=%s";
  // `out` has already been overwritten when this is false, so callers must not use it after a
  // failure.
  return !out.m_mailboxRoot.empty();
}

std::string CMailServer::ServerDN() const {
  size_t slash = m_homeMTA.rfind('/');
  // A home MTA of "/o=A/cn=EX1/cn=MTA" gives "/o=A/cn=EX1". If the last part is not a "/cn=", the
  // result is empty.
  if (slash == std::string::npos || !EqualNoCase(m_homeMTA.substr(slash, 4), "/cn=")) return std::string();
  return m_homeMTA.substr(0, slash);
}

std::string CMailServer::MailboxDN(const std::string& account) const {
  std::string dn = m_mailboxDN;
  size_t at = dn.find("%s");
  // Only the first "%s" is replaced: "/cn=%s" with "anna" gives "/cn=anna". A pattern without one
  // gets the account appended.
  return at == std::string::npos ? dn + account : dn.replace(at, 2, account);
}

// Does not check that the folder exists; callers pass accounts that Accounts or FindByAccount has
// found.
CMailServer::CMailbox CMailServer::MakeMailbox(const std::string& account) const {
  CMailbox mailbox{account, account, MailboxDN(account), m_mailboxRoot + "/" + account};
  HKEY key = nullptr;
  std::string path = std::string(MAPI_SERVERS_KEY) + "\\" + m_name + "\\Mailboxes\\" + account;
  if (account.find('\\') == std::string::npos &&
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
    std::string name = ReadText(key, "DisplayName");
    if (!name.empty()) mailbox.displayName = name;
    RegCloseKey(key);
  }
  return mailbox;
}

std::vector<std::string> CMailServer::Accounts() const {
  std::vector<std::string> accounts;
  if (DIR* dir = opendir(m_mailboxRoot.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      // A "cur" subfolder is what marks a Maildir, so stray files and other folders are left out.
      // An unreadable root gives an empty list, not an error.
      if (IsFolder(m_mailboxRoot + "/" + name + "/cur")) accounts.push_back(name);
    }
    closedir(dir);
  }
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

std::vector<CMailServer::CMailbox> CMailServer::Mailboxes() const {
  std::vector<CMailbox> mailboxes;
  for (const std::string& account : Accounts()) mailboxes.push_back(MakeMailbox(account));
  return mailboxes;
}

bool CMailServer::FindByAccount(const std::string& account, CMailbox& out) const {
  // Applies the rule of Accounts for dotted names, and refuses "/" so that the path names a direct
  // child of the mailbox root.
  if (account.empty() || account[0] == '.' || account.find('/') != std::string::npos) return false;
  if (!IsFolder(m_mailboxRoot + "/" + account + "/cur")) return false;
  out = MakeMailbox(account);
  return true;
}

bool CMailServer::FindByDN(const std::string& dn, CMailbox& out) const {
  // A DN follows from the account alone: only the mailbox found has its
  // registry record read (reading every one made opening all the mailboxes
  // of a large server quadratic).
  for (const std::string& account : Accounts())
    if (EqualNoCase(MailboxDN(account), dn)) {
      out = MakeMailbox(account);
      return true;
    }
  return false;
}

bool CMailServer::FindByName(const std::string& name, CMailbox& out) const {
  // An account wins over an equal display name. Otherwise each mailbox's record is read, and of
  // two equal display names the one with the lower account is taken.
  if (FindByAccount(name, out)) return true;
  for (const CMailbox& mailbox : Mailboxes())
    if (EqualNoCase(mailbox.displayName, name)) {
      out = mailbox;
      return true;
    }
  return false;
}

CMailServer::CMailbox CMailServer::PublicFolders() const { return CMailbox{"", "Public Folders", "", m_publicFolders}; }
