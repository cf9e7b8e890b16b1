/*
 * Keeps the settings of two storages, a local and a remote one, in a two-section text file and
 * opens both together. Load parses each section into a field record and fills the storage info
 * from it. Save lays the current info over copies of those records and writes both back. Open goes
 * by the info in memory, so changes made through the getters count before they are saved.
 */
#include "engine/storages/LocalRemoteBackupStorages.h"

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/FileUtil.h"

namespace {

constexpr const TCHAR* kPairComment = _T("# Ovindo local and remote storages");
constexpr const TCHAR* kPairFormat = _T("Format=1");
constexpr const TCHAR* kLocalSection = _T("[local]");
constexpr const TCHAR* kRemoteSection = _T("[remote]");

}  // namespace

CLocalRemoteBackupStorages::CLocalRemoteBackupStorages() { Load(); }

KString CLocalRemoteBackupStorages::GetFileName() { return GetFNFromSessionBackupHome(_T("remotestorages.dat"), 0); }

BOOL CLocalRemoteBackupStorages::Load() {
  m_Local = CBackupStorageInfo();
  m_Remote = CBackupStorageInfo();
  m_LocalRecord.RemoveAll();
  m_RemoteRecord.RemoveAll();
  const KString file = GetFileName();
  if (!IsFileExist(file)) return TRUE;
  KStringArray lines;
  if (!ReadTextDatabase(file, lines)) return FALSE;
  KStringArray local, remote;
  KStringArray* section = nullptr;
  BOOL whole = TRUE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    // The format line is skipped only ahead of the first section; after a section header the same
    // text would be a line of that section.
    if (line.IsEmpty() || line[0] == '#' || (section == nullptr && line == kPairFormat)) continue;
    if (line == kLocalSection) section = &local;
    else if (line == kRemoteSection) section = &remote;
    else if (section) section->Add(line);
    else whole = FALSE;  // a line before the sections
  }
  // FromLines stands left of && so that both sections are parsed even when `whole` is already
  // FALSE.
  whole = m_LocalRecord.FromLines(local) && whole;
  whole = m_RemoteRecord.FromLines(remote) && whole;
  m_Local.LoadStorageFields(m_LocalRecord);
  m_Remote.LoadStorageFields(m_RemoteRecord);
  return whole;
}

BOOL CLocalRemoteBackupStorages::Save() const {
  KStringArray lines;
  lines.Add(kPairComment);
  lines.Add(kPairFormat);
  // Starting from the loaded records keeps the fields that SaveStorageFields does not write.
  CFieldRecord local = m_LocalRecord, remote = m_RemoteRecord;
  m_Local.SaveStorageFields(local);
  m_Remote.SaveStorageFields(remote);
  lines.Add(kLocalSection);
  KStringArray part;
  local.ToLines(part);
  lines.Append(part);
  lines.Add(kRemoteSection);
  part.RemoveAll();
  remote.ToLines(part);
  lines.Append(part);
  return WriteTextDatabase(GetFileName(), lines, TRUE);
}

BOOL CLocalRemoteBackupStorages::IsConfigured() const {
  return !m_Local.GetLocalStorageRoot().IsEmpty() && !m_Local.IsNeedSend() && m_Remote.IsNeedSend();
}

BOOL CLocalRemoteBackupStorages::Open(std::unique_ptr<CBackupStorage>& local, std::unique_ptr<CBackupStorage>& remote,
                                      KStringArray& errors) const {
  local.reset();
  remote.reset();
  if (!IsConfigured()) {
    errors.Add(_T("No local and remote storage pair is set."));
    return FALSE;
  }
  std::unique_ptr<CBackupStorage> near(CBackupStorageHolder::OpenStorage(m_Local, errors));
  if (!near) return FALSE;
  std::unique_ptr<CBackupStorage> far(CBackupStorageHolder::OpenStorage(m_Remote, errors));
  if (!far) return FALSE;
  // The caller's pointers are filled only once both sides are open; if the remote one fails,
  // `near` closes the local one on return.
  local = std::move(near);
  remote = std::move(far);
  return TRUE;
}
