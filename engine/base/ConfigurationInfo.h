#pragma once
// CConfigurationInfo: the program's configuration: the account of the online
// service, the connection (dial-up line, proxy, FTP mode) and the mail
// account for notices.
//
// File: a UTF-8 text database of "name=value" lines (see CFieldRecord) with
// "Format=1" as its first field. The file holds passwords, so it is private
// to its owner (mode 0600, see TextDatabaseFile.h); it lives in the per-user
// data folder unless the program points the engine elsewhere. Fields this
// build does not know are kept through a load and a save.
#include "engine/base/BackupServiceProviderInfo.h"
#include "engine/base/FieldRecord.h"
#include "engine/base/SMTPMailInfo.h"
#include "util/KString.h"

class CConfigurationInfo {
 public:
  CConfigurationInfo();

  // Reads the file (null or empty: CReserveState::GetConfigFile). Non-zero
  // when it was read. A missing file gives the defaults; a file that cannot
  // be read leaves the object as it was; damaged lines are kept as they are
  // and make the result 0.
  BOOL Load(const TCHAR* file = nullptr);
  // Writes the file (null or empty: the current one). Non-zero on success;
  // on failure the file is as it was.
  BOOL Save(const TCHAR* file = nullptr) const;
  // The text Save would write.
  KString GetFileContext() const;
  // Writes a configuration text (as GetFileContext gives it, possibly edited)
  // to a file, privately like Save. Non-zero on success.
  static BOOL SaveFileContentAs(const TCHAR* text, const TCHAR* file);
  void SetDefaults();

  static constexpr int FORMAT_VERSION = 1;

  KString m_strMailAddress;  // empty = no mail notices
  CSMTPMailInfo m_SMTPInfo;
  int m_nStorageKind = 0;    // kind of storage the configuration sends to (the mail page sets 5)
  int m_nMailOption = 0;     // send notices only on failure

  KString m_strUserName;  // account of the online service
  KString m_strPassword;
  KString m_strServerName;
  CBackupServiceProviderInfo m_Provider;

  BOOL m_bFTPPassiveMode = TRUE;

  KString m_strDialUpConnection;  // empty = no dial-up line
  KString m_strDialUpUser;
  KString m_strDialUpPassword;

  KString m_strProxyServer;  // empty = no proxy
  int m_nProxyPort = 0;
  KString m_strProxyUser;
  KString m_strProxyPassword;
  KString m_strProxyType;  // the text of the chosen type, as the list shows it

  // Kept and saved for the program, which gives them their effect: the value
  // it forces before runs, and the marker it sets to -1 in a console's
  // default configuration.
  int m_nRunOption = 0;
  int m_nDefaultsMarker = 0;

 private:
  void ToRecord(CFieldRecord& record) const;
  CFieldRecord m_Record;  // as loaded, with the fields this build does not know
};
