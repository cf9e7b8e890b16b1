#pragma once
// CStorageKind: what the engine knows of one kind of storage, said once:
// how its storage object is made and what the kind can do. A storage's
// kind number (CBackupStorageInfo::m_nStorageType) and, for the FTP kinds
// 3 and 8, the form of its server text (a prefix "s3://", "gs://" or
// "azure://" names an object store) pick the description; the rest of the
// program asks it instead of switching on the number. The windows keep
// their part of each kind (storage page, picture, texts) in
// gui/StorageKindLook.
//
// The zip-copy kinds (7, 8) are the folder and FTP forms with the set's
// archives kept as one copy; CBackupStorageInfo::IsZipCopyStorage tells.
#include <memory>

#include "engine/storages/BackupStorage.h"

class CSMTPMailInfo;

class CStorageKind {
 public:
  enum EForm {
    FORM_FOLDER,     // a local or mounted folder (also any kind this build does not know)
    FORM_REMOVABLE,  // a removable medium
    FORM_RECORDER,   // an optical recorder (a removable kind with a recorder path)
    FORM_TAPE,       // a tape unit of this computer or one shared by another
    FORM_FTP,        // an FTP or FTPS server
    FORM_S3,         // an S3 bucket (AWS or a server that speaks its protocol)
    FORM_GOOGLE,     // a Google Cloud Storage bucket through its S3 interface
    FORM_AZURE,      // an Azure Blob container
    FORM_MAIL,       // e-mail (kinds 5 and 6)
    FORM_KEPT,       // kind 4: kept as stored, never written
  };

  EForm Form;
  const TCHAR* Name;  // how logs and errors name the kind
  // The archives are files of a local folder or medium, written where they
  // stay and read in place (a local archive).
  bool LocalFiles;
  // Reached with the storage's server logon (m_FTPLogon: address, user,
  // password); mail goes through the mail settings instead.
  bool NeedsLogon;
  // An object store of an online service.
  bool Online;
  // Its media are changed by hand, so the engine asks for the next one.
  bool ChangesMedia;
  // What it holds can be listed: the storage tree, catalog download and
  // the removal of old backups read it.
  bool Lists;
  // The storage object of `info`, not opened yet; null, with the reason in
  // `errors`, for a kind this build cannot write. The mail kinds send with
  // `account`, or with the set's own account when `info` is a set, or with
  // the configuration's.
  std::unique_ptr<CBackupStorage> (*Create)(const CBackupStorageInfo& info, KStringArray& errors,
                                             const CSMTPMailInfo* account);

  // The description of a storage.
  static const CStorageKind& Of(const CBackupStorageInfo& info);
  static const CStorageKind& OfForm(EForm form);
};
