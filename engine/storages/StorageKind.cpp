/*
 * Turns a storage's settings into one row of a constant table that says what the kind can do and
 * how its object is made. FormOf picks the form from the kind number and, where that is not
 * enough, from the path or the server text; Of hands the form to OfForm, which uses it as the
 * index of the row. The makers share one signature so that they fit the row's Create pointer, and
 * ignore the arguments they have no use for.
 */
#include "engine/storages/StorageKind.h"

#include "engine/storages/online/BackupStorageAzure.h"
#include "engine/storages/BackupStorageFolder.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageMail.h"
#include "engine/storages/media/BackupStorageRecorder.h"
#include "engine/storages/BackupStorageRemovable.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/storages/media/BackupStorageSharedTape.h"
#include "engine/storages/media/BackupStorageTape.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/storages/online/OnlineStorageAddress.h"
#include "engine/base/ReserveState.h"

namespace {

// Serves the classes that are built from the settings alone. It adds no errors and never returns
// null.
template <class Storage>
std::unique_ptr<CBackupStorage> Make(const CBackupStorageInfo& info, KStringArray&, const CSMTPMailInfo*) {
  return std::make_unique<Storage>(info);
}

std::unique_ptr<CBackupStorage> MakeMail(const CBackupStorageInfo& info, KStringArray&, const CSMTPMailInfo* account) {
  // The caller's account wins, then the storage's own, then the configuration's, so the pointer is
  // not null when it is dereferenced.
  if (!account) account = info.GetOwnMailAccount();
  if (!account) account = &CReserveState::confInfo.m_SMTPInfo;
  return std::make_unique<CBackupStorageMail>(info, *account);
}

std::unique_ptr<CBackupStorage> MakeTape(const CBackupStorageInfo& info, KStringArray&, const CSMTPMailInfo*) {
  // A unit another computer shares is reached through its server.
  if (!info.m_TapeDevice.m_strServer.IsEmpty()) return std::make_unique<CBackupStorageSharedTape>(info);
  return std::make_unique<CBackupStorageTape>(info);
}

// The one maker that returns null, so whoever calls Create has to test the result before using it.
std::unique_ptr<CBackupStorage> RefuseKept(const CBackupStorageInfo&, KStringArray& errors, const CSMTPMailInfo*) {
  errors.Add(_T("This storage kind cannot be written by this build."));
  return nullptr;
}

// In the order of EForm.
//   form, name, local files, logon, online, changes media, lists, create
const CStorageKind kKinds[] = {
    {CStorageKind::FORM_FOLDER, _T("folder"), true, false, false, false, true, &Make<CBackupStorageFolder>},
    {CStorageKind::FORM_REMOVABLE, _T("removable medium"), true, false, false, true, true, &Make<CBackupStorageRemovable>},
    // A recorder's discs are written through the storage, as a server is.
    {CStorageKind::FORM_RECORDER, _T("optical recorder"), false, false, false, true, true, &Make<CBackupStorageRecorder>},
    {CStorageKind::FORM_TAPE, _T("tape"), false, false, false, true, true, &MakeTape},
    {CStorageKind::FORM_FTP, _T("FTP server"), false, true, false, false, true, &Make<CBackupStorageFtp>},
    {CStorageKind::FORM_S3, _T("S3 storage"), false, true, true, false, true, &Make<CBackupStorageS3>},
    {CStorageKind::FORM_GOOGLE, _T("Google storage"), false, true, true, false, true, &Make<CBackupStorageS3>},
    {CStorageKind::FORM_AZURE, _T("Azure storage"), false, true, true, false, true, &Make<CBackupStorageAzure>},
    {CStorageKind::FORM_MAIL, _T("e-mail"), false, false, false, false, false, &MakeMail},
    {CStorageKind::FORM_KEPT, _T("unknown storage"), false, false, false, false, false, &RefuseKept},
};

CStorageKind::EForm FormOf(const CBackupStorageInfo& info) {
  switch (info.m_nStorageType) {
    case CBackupStorageInfo::STORAGE_REMOVABLE:
      // Both kinds carry the same number; only the form of the path tells a recorder from a
      // removable medium.
      return CCDRecorderPath::IsPath(info.m_strStoragePath) ? CStorageKind::FORM_RECORDER : CStorageKind::FORM_REMOVABLE;
    case CBackupStorageInfo::STORAGE_TAPE:
      return CStorageKind::FORM_TAPE;
    case CBackupStorageInfo::STORAGE_FTP:
    case CBackupStorageInfo::STORAGE_ZIP_COPY_FTP:
      switch (COnlineStorageAddress::GetKind(info.m_FTPLogon.m_strServer)) {
        case COnlineStorageAddress::KIND_S3: return CStorageKind::FORM_S3;
        case COnlineStorageAddress::KIND_GOOGLE: return CStorageKind::FORM_GOOGLE;
        case COnlineStorageAddress::KIND_AZURE: return CStorageKind::FORM_AZURE;
        // Server text that names no object store is taken as an FTP address.
        default: return CStorageKind::FORM_FTP;
      }
    case CBackupStorageInfo::STORAGE_EMAIL:
    case CBackupStorageInfo::STORAGE_EMAIL_SETTINGS:
      return CStorageKind::FORM_MAIL;
    // Needs its own case, because the default below would make it a folder storage that can be
    // written.
    case 4:
      return CStorageKind::FORM_KEPT;
    default:
      // The folder kinds and numbers with no case here end up together as a plain folder.
      return CStorageKind::FORM_FOLDER;
  }
}

}  // namespace

const CStorageKind& CStorageKind::Of(const CBackupStorageInfo& info) { return OfForm(FormOf(info)); }

const CStorageKind& CStorageKind::OfForm(EForm form) {
  // Compares the counts only: FORM_KEPT is 9 and the table has 10 rows. The order of the rows has
  // to be kept by hand to match EForm, with FORM_KEPT last, and `form` must be one of its values.
  static_assert(sizeof(kKinds) / sizeof(kKinds[0]) == FORM_KEPT + 1, "one description per form");
  return kKinds[form];
}
