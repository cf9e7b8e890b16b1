#include "engine/storages/BackupStorageInfo.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessObject.h"
#include "engine/base/ReserveConfDB.h"
#include "util/CharSet.h"
#include "util/NativeText.h"
#include "util/OwnFolderPath.h"
#include "util/RegUtil.h"

namespace {

constexpr int kGUIKinds[] = {CBackupStorageInfo::STORAGE_FOLDER,          CBackupStorageInfo::STORAGE_REMOVABLE,
                             CBackupStorageInfo::STORAGE_TAPE,            CBackupStorageInfo::STORAGE_FTP,
                             CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER, CBackupStorageInfo::STORAGE_ZIP_COPY_FTP};

// The advanced settings that move the engine's local files: the root of
// all of them (in the maker's key, shared by the editions) and the send
// queue's own folder (in the program key).
constexpr TCHAR kMakerKey[] = _T("SOFTWARE\\Vorlish");
constexpr TCHAR kCustomLocalRoot[] = _T("CustomLocalCachePath");
constexpr TCHAR kQueueFolder[] = _T("QueueFolder");

// A folder a setting names, ending with '/'; empty when the setting is
// missing or names no absolute path (a relative one would depend on the
// current folder of whichever program runs).
KString SettingFolder(KString value) {
  value.TrimLeft();
  value.TrimRight();
  if (!CBackupStorageInfo::IsFullPathSetting(value)) return KString();
  if (value[value.GetLength() - 1] != '/') value += _T("/");
  return value;
}

// Makes the folder (and its parents) when missing, each its owner's
// alone, when it and the way to it are out of other accounts' reach:
// another account could otherwise put its own archives and catalogs under
// the names the engine sends and restores.
bool MadeOwnFolder(const KString& folder) {
  std::string why;
  return CheckOwnFolderPath(std::string(CImmutableANSIString(folder, CP_UTF8)), true, why);
}

KString GetCustomLocalRoot() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kMakerKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return KString();
  TCHAR buffer[1024] = {};
  const int read = ruGetValue(key, kCustomLocalRoot, buffer, sizeof buffer);
  RegCloseKey(key);
  return read ? SettingFolder(buffer) : KString();
}

KString GetCustomQueueFolder() { return SettingFolder(CReserveConfDB().GetValue(kQueueFolder)); }

}  // namespace

BOOL CBackupStorageInfo::IsNeedSend() const {
  return m_nStorageType == STORAGE_FTP || m_nStorageType == STORAGE_EMAIL || m_nStorageType == STORAGE_EMAIL_SETTINGS ||
         m_nStorageType == STORAGE_ZIP_COPY_FTP;
}

BOOL CBackupStorageInfo::IsNeedFTPSend() const {
  return m_nStorageType == STORAGE_FTP || m_nStorageType == STORAGE_ZIP_COPY_FTP;
}

BOOL CBackupStorageInfo::IsZipCopyStorage() const {
  return m_nStorageType == STORAGE_ZIP_COPY_FOLDER || m_nStorageType == STORAGE_ZIP_COPY_FTP;
}

KString CBackupStorageInfo::GetLocalStorageFolder(const TCHAR* name) {
  // The advanced settings may move them: the queue into the folder
  // QueueFolder names, all of them below the root CustomLocalCachePath
  // names (either made when missing).
  if (KString(name) == KString(_T("queue"))) {
    const KString queue = GetCustomQueueFolder();
    if (!queue.IsEmpty() && MadeOwnFolder(queue)) return queue;
  }
  const KString custom = GetCustomLocalRoot();
  if (!custom.IsEmpty() && MadeOwnFolder(custom + name + _T("/"))) return custom + name + _T("/");
  const KString folder = GetFNFromSessionBackupHome(KString(_T("storage/")) + name, 1);
  // The engine's own: staged backups and cached catalogs, owner-only however
  // an earlier version made them.
  const std::string native(CImmutableANSIString(folder, CP_UTF8));
  std::error_code ignored;
  for (const std::filesystem::path& own : {std::filesystem::path(native).parent_path().parent_path(),
                                          std::filesystem::path(native).parent_path()})
    std::filesystem::permissions(own, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ignored);
  return folder;
}

KStringArray CBackupStorageInfo::GetRefusedLocalStorageFolders() {
  KStringArray refused;
  const struct {
    KString Folder;
    const TCHAR* Setting;
  } named[] = {{GetCustomQueueFolder(), kQueueFolder}, {GetCustomLocalRoot(), kCustomLocalRoot}};
  for (const auto& setting : named) {
    KString why;
    if (setting.Folder.IsEmpty() || IsOwnLocalStorageSetting(setting.Setting, setting.Folder, why)) continue;
    refused.Add(KString(_T("The folder ")) + setting.Folder + _T(" that the advanced setting ") + setting.Setting +
                _T(" names is not used, since ") + why + _T(": the program's own folder serves instead."));
  }
  return refused;
}

BOOL CBackupStorageInfo::IsFullPathSetting(KString folder) {
  folder.TrimLeft();
  folder.TrimRight();
  return !folder.IsEmpty() && folder[0] == '/';
}

BOOL CBackupStorageInfo::IsOwnLocalStorageSetting(const TCHAR* setting, const KString& folder, KString& why) {
  const KString named = SettingFolder(folder);
  if (named.IsEmpty()) return TRUE;
  // The root holds the folders GetLocalStorageFolder makes in it.
  std::vector<KString> used{named};
  if (KString(setting) == KString(kCustomLocalRoot)) used = {named + _T("queue/"), named + _T("conf/")};
  for (const KString& one : used) {
    std::string reason;
    if (CheckOwnFolderPath(std::string(CImmutableANSIString(one, CP_UTF8)), false, reason)) continue;
    why = FromNativeText(reason);
    return FALSE;
  }
  return TRUE;
}

KString CBackupStorageInfo::GetLocalStorageRoot() const {
  KString folder = m_strStoragePath;
  if (folder.IsEmpty() && !m_strArchiveFile.IsEmpty()) {
    const int slash = m_strArchiveFile.ReverseFind(TCHAR('/'));
    if (slash >= 0) folder = m_strArchiveFile.Left(slash + 1);
  }
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/') folder += _T("/");
  return folder;
}

int CBackupStorageInfo::GetGUIIndexByStorageType(int kind) {
  for (int i = 0; i < static_cast<int>(std::size(kGUIKinds)); ++i)
    if (kGUIKinds[i] == kind) return i;
  return 0;
}

int CBackupStorageInfo::GetStorageTypeByGUIIndex(int index) {
  return index >= 0 && index < static_cast<int>(std::size(kGUIKinds)) ? kGUIKinds[index] : STORAGE_FOLDER;
}

void CBackupStorageInfo::SaveStorageFields(CFieldRecord& record) const {
  record.SetInt(_T("StorageType"), m_nStorageType);
  record.Set(_T("StoragePath"), m_strStoragePath);
  record.SetInt(_T("DeviceGuard"), m_nDeviceGuard);
  record.Set(_T("ArchiveFile"), m_strArchiveFile);
  m_FTPLogon.SaveFields(record, _T("FTP"));
  record.Set(_T("FTPPath"), m_strFTPPath);
  record.Set(_T("FirstDevice"), m_strFirstDevice);
  record.Set(_T("SecondDevice"), m_strSecondDevice);
  record.Set(_T("WorkFile"), m_strWorkFile);
  m_TapeDevice.SaveFields(record, _T("Tape"));
  record.SetInt(_T("TapeOption"), m_nTapeOption);
  record.Set(_T("DialUpConnection"), m_strDialUpConnection);
  record.Set(_T("DialUpUser"), m_strDialUpUser);
  record.Set(_T("DialUpPassword"), m_strDialUpPassword);
}

void CBackupStorageInfo::LoadStorageFields(const CFieldRecord& record) {
  m_nStorageType = static_cast<int>(record.GetInt(_T("StorageType"), STORAGE_FOLDER));
  m_strStoragePath = record.Get(_T("StoragePath"));
  m_nDeviceGuard = static_cast<uint32_t>(record.GetInt(_T("DeviceGuard"), 0));
  m_strArchiveFile = record.Get(_T("ArchiveFile"));
  m_FTPLogon.LoadFields(record, _T("FTP"));
  m_strFTPPath = record.Get(_T("FTPPath"));
  m_strFirstDevice = record.Get(_T("FirstDevice"));
  m_strSecondDevice = record.Get(_T("SecondDevice"));
  m_strWorkFile = record.Get(_T("WorkFile"));
  m_TapeDevice.LoadFields(record, _T("Tape"));
  m_nTapeOption = static_cast<int>(record.GetInt(_T("TapeOption"), 0));
  m_strDialUpConnection = record.Get(_T("DialUpConnection"));
  m_strDialUpUser = record.Get(_T("DialUpUser"));
  m_strDialUpPassword = record.Get(_T("DialUpPassword"));
}

const CBackupStorageInfo* CBackupStorageInfo::OfProcess(CProcessObject* process) {
  return dynamic_cast<const CBackupStorageInfo*>(process);
}
