/*
 * Carries out the base class's tape steps as requests to a tape unit on another computer, over a
 * single client connection. Open connects and logs on, and repeats this for as long as a medium
 * error is answered with a retry; the transfers then use that connection. The steps return Win32
 * codes, which the base class turns into texts and, when sending, into the device question
 * followed by Reopen.
 */
#include "engine/storages/media/BackupStorageSharedTape.h"

#include <cstdio>

#include "util/CharSet.h"
#include "engine/storages/media/MediumStorage.h"

DWORD CBackupStorageSharedTape::Connect(KString& reason) {
  m_Client.Close();
  m_bConnected = false;
  const CTapeDeviceInfo& device = m_Info.m_TapeDevice;
  if (DWORD error = m_Client.Connect(device.m_strServer, static_cast<unsigned>(device.m_nPort), false, reason)) return error;
  if (DWORD error = m_Client.Logon(device.m_strUnitName, device.m_strPassword, reason)) {
    // The flag stays false and the connection is dropped, so connected means connected and logged
    // on.
    m_Client.Close();
    return error;
  }
  m_bConnected = true;
  return 0;
}

BOOL CBackupStorageSharedTape::Open(KStringArray& errors) {
  for (;;) {
    KString reason;
    const DWORD result = Connect(reason);
    if (result == 0) return TRUE;
    // A reason from the client stands alone here; the unit title is added only when there is none.
    const KString text = reason.IsEmpty() ? DescribeFailure(result, reason) : reason;
    if (!IsMediumError(result) || !AskForTape(text)) {
      errors.Add(text);
      return FALSE;
    }
  }
}

void CBackupStorageSharedTape::Close() {
  m_Client.Close();
  m_bConnected = false;
}

DWORD CBackupStorageSharedTape::Reopen(KString& reason) {
  // The unit on the other computer is opened again there (another tape);
  // a lost connection is made anew.
  if (m_bConnected && m_Client.Reopen(reason) == 0) return 0;
  // Also reached when a live connection could not reopen the unit, so the caller gets the error of
  // this new attempt.
  return Connect(reason);
}

BOOL CBackupStorageSharedTape::GetMediumLabel(KString& label) {
  label.Empty();
  KString reason;
  return m_bConnected && m_Client.ReadLabel(label, reason) == 0 && !label.IsEmpty();
}

DWORD CBackupStorageSharedTape::ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason) {
  return m_Client.ReadFiles(files, reason);
}

DWORD CBackupStorageSharedTape::PutFile(const KString& localFile, const KString& name, KString& reason) {
  FILE* file = fopen(std::string(CImmutableANSIString(localFile, CP_UTF8)).c_str(), "rb");
  if (!file) {
    reason = localFile;
    return ERROR_FILE_NOT_FOUND;
  }
  uint64_t size = 0;
  if (fseeko(file, 0, SEEK_END) == 0) size = static_cast<uint64_t>(ftello(file));
  fseeko(file, 0, SEEK_SET);
  // A short read at the end of the file is no error: got is just smaller, or 0. The file must stay
  // open until Put returns, as the callback reads from it.
  const DWORD result = m_Client.Put(name, size, [file](void* buffer, DWORD capacity, DWORD& got) -> DWORD {
    got = static_cast<DWORD>(fread(buffer, 1, capacity, file));
    return ferror(file) ? ERROR_READ_FAULT : 0;
  }, reason);
  fclose(file);
  return result;
}

DWORD CBackupStorageSharedTape::FetchFile(const KString& name, const KString& localFile, KString& reason) {
  return ReadIntoLocalFile(localFile, [&](const CMediumSink& sink) { return m_Client.Get(name, sink, reason); }, reason);
}

DWORD CBackupStorageSharedTape::RemoveFile(const KString& name, KString& reason) {
  const DWORD result = m_Client.Delete(name, reason);
  // A file that is already gone counts as removed, so a deletion can be repeated.
  return result == ERROR_FILE_NOT_FOUND ? 0 : result;
}
