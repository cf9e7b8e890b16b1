#pragma once
// CNetworkAdminDatabase: the network administration console's state, kept
// in one private folder (0700; every file 0600, replaced as a whole):
//   "computers"         the managed computers and groups, one line each
//                       (CNAClientInfo::WriteLine);
//   "<T>.dat"           a set template (a sets database whose texts may hold
//                       "$(user)", "$(password)", "$(email)", "$(keyname)");
//   "<T>.dat.acs"       who may use template T: record names, one a line;
//   "<T>.dat.dsk"       the volumes template T offers to the set wizard;
//   "conf"              the console's common configuration;
//   "<computer>.cdp_ini" the continuous-protection settings sent to that
//                       computer: the administrator puts it there (a copy
//                       of the tool's settings file as the tool wrote it
//                       on a computer set up by hand); without it the
//                       command is not sent to that computer;
//   "certificates"      the certificate fingerprint of each computer, as
//                       the administrator confirmed it ("<name>\t<SHA-256>");
//   "log.txt"           the command log.
//
// The "computers" line has no escaping, so a text that holds "&" or a line
// end cannot be stored: CNAClientInfo::CheckFields tells which, and the
// windows refuse it at entry; SaveClients refuses such a record rather
// than write a file that would read back otherwise. Its passwords (the
// access password, "$(password)" and the scheduler's) are written sealed
// as the agentless list keeps its own ("aes:" and Base64, with the key of
// CSealKey: in the desktop's secret store, else in "computers.key" beside
// it, 0600, locked with the passphrase the console was given); a plain one,
// from a file written before, is read as it is and sealed at the next save.
// One that does not open (the passphrase was not given, the secret store
// does not answer) stays sealed in the record and is written back as it
// was read: no save loses a password it could not read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "util/ClassLinkList2.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CNAClientInfo {
 public:
  KString m_strName;
  int m_nIsGroup = 0;
  KString m_strGroups;
  KString m_strAccessPassword;
  int m_nDisabled = 0;
  KString m_strKeyName;
  KString m_strUser;
  KString m_strPassword;
  KString m_strEmail;
  KString m_strSchedUser;
  KString m_strSchedPassword;
  KStringArray m_Templates;  // filled from the access lists, never stored in "computers"
  // The passwords read sealed that could not be opened (their key out of
  // reach): kept as read and written back unchanged, while the password
  // beside each stays empty, shows as locked and is never sent.
  KString m_strSealedAccessPassword;
  KString m_strSealedPassword;
  KString m_strSealedSchedPassword;

  // Some password of the record stays sealed.
  BOOL HasSealedPasswords() const;

  // The line of "computers" (UTF-8, ended by "\n").
  std::string FormatLine() const;
  // Reads one record from `text` at `at` (moved past it). FALSE when fewer
  // than 11 fields were read (the end of the text or a damaged line).
  BOOL ReadLine(const std::string& text, size_t& at);
  // Empty when every text can be stored; else the name of the first field
  // that holds "&" or a line end.
  KString CheckFields() const;
  // "$(user)", "$(password)", "$(email)", "$(keyname)" replaced by the
  // record's values, in one pass: the values are not searched again.
  void SubstituteVariables(KString& text) const;
  void AddTemplate(const TCHAR* title);
  void RemoveTemplate(const TCHAR* title);
  int FindTemplate(const TCHAR* title) const;
};

class CBSDataBaseInfo {
 public:
  explicit CBSDataBaseInfo(const KString& path) : m_strPath(path) {}
  virtual ~CBSDataBaseInfo() = default;
  const KString& GetPath() const { return m_strPath; }
  KString GetTitle() const;
  KStringArray m_Access;  // names that may use the template

 private:
  KString m_strPath;
};

class CNetworkAdminDatabase {
 public:
  explicit CNetworkAdminDatabase(const KString& folder);
  virtual ~CNetworkAdminDatabase();

  KString GetFolder() const { return m_strFolder; }
  KString GetClientListFileName() const { return m_strFolder + _T("computers"); }

  // FALSE, writing nothing, when a record cannot be stored or a password
  // cannot be sealed.
  BOOL SaveClients();
  BOOL ReadClientFile(const TCHAR* file);
  // Some record's password stays sealed.
  BOOL HasSealedPasswords();
  // Opens the passwords that stayed sealed, now that their key may be had
  // (the passphrase was given); TRUE when none stays sealed.
  BOOL OpenSealedPasswords();
  // Whether a new password can be kept now (CAgentlessDatabase::CanSeal).
  BOOL CanKeepNewPasswords();
  // Seals every password again under a new key (CSealKey::Replace), where
  // a passphrase keeps the key; FALSE, nothing changed, where that cannot
  // be done (a password stays sealed, no key yet, a secret store keeps it).
  BOOL SealUnderNewKey();
  // Locks the key with a new passphrase and seals every password again
  // under a new key (CSealKey::ChangePassphrase); one that stays sealed is
  // written back as it was read. TRUE when the new passphrase is the one
  // that opens the list afterwards; FALSE, nothing changed, otherwise.
  BOOL ChangePassphrase(const KString& passphrase);
  BOOL LoadTemplates();
  BOOL ReloadClients(int64_t* stamp);
  BOOL SaveAccessList(const TCHAR* title, ClassLinkList2<CNAClientInfo>& records);
  BOOL DeleteTemplateFiles(const TCHAR* title);
  BOOL BuildClientSetsFile(const CNAClientInfo& record, const TCHAR* output);
  // Under the lock: a computer already listed by name gets the group added
  // and the new record is deleted; the record kept is returned. Null for a
  // record that cannot be stored (CheckFields), which is deleted.
  CNAClientInfo* AddRecord(CNAClientInfo* record, const TCHAR* group);
  BOOL SetRecordGroups(CNAClientInfo* record, const TCHAR* groups);

  ClassLinkList2<CNAClientInfo>& GetRecords() { return m_Records; }
  int GetTemplateCount() const { return static_cast<int>(m_Templates.size()); }
  CBSDataBaseInfo* GetTemplate(int index) { return m_Templates[static_cast<size_t>(index)].get(); }

  // The fingerprint the administrator confirmed for a computer; empty when
  // none was.
  KString FindFingerprint(const KString& computer);
  BOOL RememberFingerprint(const KString& computer, const KString& fingerprint);

 private:
  int64_t GetNewestChange();
  BOOL WritePrivateFile(const KString& name, const std::string& bytes);

  KString m_strFolder;
  ClassLinkList2<CNAClientInfo> m_Records;
  int64_t m_nStamp = 0;
  std::vector<std::unique_ptr<CBSDataBaseInfo>> m_Templates;
  std::recursive_mutex m_lock;  // the records
  std::mutex m_TrustLock;
};
