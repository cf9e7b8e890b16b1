#pragma once
// CSMTPMailInfo: the mail account a set or the configuration sends with.
#include "engine/FieldRecord.h"
#include "util/KString.h"

class CSMTPMailInfo {
 public:
  // Every field a mail needs is filled in (the password may be empty).
  BOOL IsAllFieldsExist() const;
  // As fields "<prefix>Name=value" of a record.
  void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
  void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

  KString m_strSMTPServer;
  KString m_strPOP3Server;
  int m_nSMTPPort = 25;
  int m_nPOP3Port = 110;
  KString m_strSender;
  KString m_strPOP3User;
  KString m_strPassword;
};
