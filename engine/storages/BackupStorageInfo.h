#pragma once
// CBackupStorageInfo: where a set's backups go. A set's properties begin
// with it; it is also used on its own (a storage picked in a dialog, the
// remote side of a synchronisation).
//
// Storage kinds: 0 a local or mounted folder (also any kind this build does
// not know), 1 a removable medium or optical recorder, 2 a tape unit, 3 an
// FTP or FTPS server, 6 e-mail, 7 a zip copy in a folder, 8 a zip copy on an
// FTP server. 5 is the mail kind of the mail settings page and sends mail
// like 6; 4 is kept as stored.
#include <cstdint>

#include "engine/storages/FTPclient.h"
#include "engine/base/FieldRecord.h"
#include "engine/devices/TapeDeviceInfo.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CProcessObject;
class CSMTPMailInfo;

class CBackupStorageInfo {
 public:
  enum {
    STORAGE_FOLDER = 0,
    STORAGE_REMOVABLE = 1,
    STORAGE_TAPE = 2,
    STORAGE_FTP = 3,
    STORAGE_EMAIL_SETTINGS = 5,  // the mail kind as the mail settings page writes it
    STORAGE_EMAIL = 6,
    STORAGE_ZIP_COPY_FOLDER = 7,
    STORAGE_ZIP_COPY_FTP = 8,
  };
  // The value of m_nDeviceGuard while the program works on the device itself
  // (formatting a tape, blanking a disc), so that no run writes to it.
  static constexpr uint32_t DEVICE_GUARD = 0x4F564447;

  CBackupStorageInfo() = default;
  virtual ~CBackupStorageInfo() = default;
  CBackupStorageInfo(const CBackupStorageInfo&) = default;
  CBackupStorageInfo& operator=(const CBackupStorageInfo&) = default;

  // The backups must be sent somewhere (FTP, e-mail, zip copy on FTP).
  BOOL IsNeedSend() const;
  BOOL IsNeedFTPSend() const;
  BOOL IsZipCopyStorage() const;
  // A folder of the engine's local storage in the per-user data folder
  // ("conf" holds the local copies of catalogs), ending with '/'. The
  // advanced settings may move them (QueueFolder, CustomLocalCachePath):
  // a folder they name is taken only while it and the folders on its way
  // are out of other accounts' reach (CheckOwnFolderPath), checked at each
  // call; otherwise the per-user data folder's serves.
  static KString GetLocalStorageFolder(const TCHAR* name);
  // Why a folder the advanced settings name for the local storage is not
  // taken, one sentence each; empty when every one is (or none is named).
  static KStringArray GetRefusedLocalStorageFolders();
  // Whether `folder`, as the advanced setting `setting` (QueueFolder or
  // CustomLocalCachePath) would name it, may hold the engine's local files
  // (folders missing at its end would be made); FALSE with the reason. A
  // path that is not absolute counts for nothing, and is no fault.
  static BOOL IsOwnLocalStorageSetting(const TCHAR* setting, const KString& folder, KString& why);
  // Whether a folder setting's text is an absolute path: the engine takes
  // no other (a relative one would depend on the current folder).
  static BOOL IsFullPathSetting(KString folder);
  // The root folder of a storage written in place: the storage path, or the
  // folder of a single-archive set's archive file; ending with '/', empty
  // when neither is given.
  KString GetLocalStorageRoot() const;
  // The storage page's six choices: folder, removable, tape, FTP, zip copy
  // in a folder, zip copy on FTP. Unknown kinds show as a folder.
  static int GetGUIIndexByStorageType(int kind);
  static int GetStorageTypeByGUIIndex(int index);

  // What a backup set adds to its storage description, for the storages
  // that write for it (a set is a storage description with more). A bare
  // description has none of it.
  // The set's own mail account for the mail kinds; null: the configuration's.
  virtual const CSMTPMailInfo* GetOwnMailAccount() const { return nullptr; }
  // The name a new medium (a tape, a disc) is labelled after.
  virtual KString GetMediumSetName() const { return KString(); }
  // Where the set records which medium holds which of its files (see
  // CDiskLabelsDatabase); empty: nothing is recorded.
  virtual KString GetDiskLabelsFile() const { return KString(); }
  // Whether a disc written for the set is closed after the run.
  virtual BOOL ClosesDiscAfterRun() const { return FALSE; }
  // The description of the set a process runs (a set's process object is
  // the set itself); null for a process that runs no set.
  static const CBackupStorageInfo* OfProcess(CProcessObject* process);

  void SaveStorageFields(CFieldRecord& record) const;
  void LoadStorageFields(const CFieldRecord& record);

  int m_nStorageType = STORAGE_FOLDER;
  KString m_strStoragePath;      // folder, medium path or tape unit name
  uint32_t m_nDeviceGuard = 0;   // DEVICE_GUARD while the device is worked on directly
  KString m_strArchiveFile;      // the single archive of a local set (its identity)
  CFTPclient::CLogonInfo m_FTPLogon;
  KString m_strFTPPath;          // folder on the server, after the logon
  KString m_strFirstDevice;
  KString m_strSecondDevice;
  KString m_strWorkFile;         // a temporary file of direct device work
  CTapeDeviceInfo m_TapeDevice;
  int m_nTapeOption = 0;
  KString m_strDialUpConnection;  // empty = no dial-up line before sending
  KString m_strDialUpUser;
  KString m_strDialUpPassword;
};
