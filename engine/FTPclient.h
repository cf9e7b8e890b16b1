#pragma once
// CFTPclient: the engine's FTP and FTPS client. This part holds the logon
// record that sets and the configuration carry; the transfers come with the
// FTP storage.
#include "engine/FieldRecord.h"
#include "util/KString.h"

class CFTPclient {
 public:
  class CLogonInfo {
   public:
    // Server, user and a usable port are there (the password may be empty).
    BOOL IsHasAllFields() const;
    // Orders by server (ignoring case), then port, then user; 0 when equal.
    int Compare(const CLogonInfo& other) const;
    void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
    void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

    // Host name, possibly followed by "(ctrl)", "(both)" or "(ssl)" for TLS;
    // a text with "://" is an address of an online storage instead.
    KString m_strServer;
    int m_nPort = 21;
    KString m_strUser;
    KString m_strPassword;
  };
};
