#pragma once
// CMailServer: a mail server whose mailboxes are Maildir++ folders, as its
// registry record describes it. The record is the machine key
//
//   HKLM "SOFTWARE\Ovindo\MAPI\Servers\<server name>"
//     "MailboxRoot"    folder that holds one Maildir per mailbox; the folder's
//                      name is the mailbox's account (names starting with "."
//                      are not mailboxes)
//     "PublicFolders"  the Maildir of the public folders (optional)
//     "HomeMTA"        DN of the server's message transfer agent, which ends
//                      in "/cn=<agent>" (default below)
//     "MailboxDN"      DN of a mailbox, "%s" standing for its account (default
//                      below); only "%s" is replaced, nothing is formatted
//   HKLM "...\Servers\<server name>\Mailboxes\<account>"
//     "DisplayName"    the mailbox's display name (default: the account)
//
// A profile's Exchange service names the server (PR_PROFILE_UNRESOLVED_SERVER)
// and its mailbox (PR_PROFILE_UNRESOLVED_NAME, an account or display name).

#include <string>
#include <vector>

#define MAPI_SERVERS_KEY "SOFTWARE\\Ovindo\\MAPI\\Servers"

class CMailServer {
 public:
  struct CMailbox {
    std::string account;      // "" for the public folders
    std::string displayName;
    std::string dn;           // "" for the public folders
    std::string folder;       // the Maildir
  };

  // False when the server has no record or no mailbox root.
  static bool Load(const std::string& server, CMailServer& out);

  const std::string& Name() const { return m_name; }
  const std::string& HomeMTA() const { return m_homeMTA; }
  // The home MTA's DN up to its last "/cn=".
  std::string ServerDN() const;
  std::string PrivateMDBDN() const { return ServerDN() + "/cn=Microsoft Private MDB"; }
  std::string MailboxDN(const std::string& account) const;
  bool HasPublicFolders() const { return !m_publicFolders.empty(); }

  // The mailboxes, in the order of their account names.
  std::vector<CMailbox> Mailboxes() const;
  bool FindByAccount(const std::string& account, CMailbox& out) const;
  // By DN, ignoring case as DNs compare.
  bool FindByDN(const std::string& dn, CMailbox& out) const;
  // By account, else by display name ignoring case.
  bool FindByName(const std::string& name, CMailbox& out) const;
  CMailbox PublicFolders() const;

 private:
  CMailbox MakeMailbox(const std::string& account) const;
  // The accounts of the mailbox root, sorted.
  std::vector<std::string> Accounts() const;

  std::string m_name;
  std::string m_mailboxRoot;
  std::string m_publicFolders;
  std::string m_homeMTA;
  std::string m_mailboxDN;
};

// ASCII case-insensitive equality, as DNs and MAPI names compare.
bool EqualNoCase(const std::string& a, const std::string& b);
