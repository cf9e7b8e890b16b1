#pragma once
// CBackupStorageMail: a mail account that sends messages (storage kinds 6
// and 5, the kind the mail settings page writes), over SMTP through
// libcurl. It only sends: SendFile mails a file as an attachment, SendText
// a plain message.
//
// The recipient is the storage path when it holds an address, else the
// configuration's mail address, else the sender. TLS is used whenever the
// server offers it (STARTTLS, or port 465 from the first byte) and the
// server's certificate is checked (against the pinned one when the account
// names it); a password is never sent over a plain connection, and an
// account that requires TLS sends nothing without it.
#include "engine/storages/BackupStorage.h"
#include "engine/base/SMTPMailInfo.h"

class CBackupStorageMail : public CBackupStorage {
 public:
  CBackupStorageMail(const CBackupStorageInfo& info, const CSMTPMailInfo& account);

  BOOL Open(KStringArray& errors) override;
  BOOL IsRemote() const override { return TRUE; }
  // `localFile` is the attachment (null or empty: none), `remoteName` the
  // subject and `folder` the body.
  BOOL SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder, KStringArray& errors) override;
  BOOL GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) override;
  BOOL DeleteFile(const TCHAR* remoteName, KStringArray& errors) override;
  BOOL SendText(int flags, const TCHAR* text, const TCHAR* subject, KStringArray& errors) override;

  KString GetRecipient() const;

  // For messages that quote what a run did (a notice of the run, its log):
  // sent only over TLS, whatever the account says, unless the server is on
  // this computer's loopback address; a server that offers no TLS fails the
  // send, with a text that says why.
  void RequireTLSBeyondLoopback() { m_bTLSBeyondLoopback = true; }
  // The server name is a loopback address ("127.0.0.1", "::1", any of
  // 127.0.0.0/8) or "localhost": the connection never leaves the computer.
  // Names are not looked up: what a name resolves to may change.
  static bool IsLoopbackServer(const KString& server);

 private:
  BOOL Send(const TCHAR* attachment, const KString& subject, const KString& body, KStringArray& errors);
  CSMTPMailInfo m_Account;
  bool m_bTLSBeyondLoopback = false;
};
