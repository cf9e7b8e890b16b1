/*
 * Helpers for storages on media: they pick a folder's entries out of flat file names, fill listing
 * records, name new media and copy a medium's file to disk. For the copy, the caller's `read`
 * pushes blocks into a sink over a file writer, and its result decides between commit and discard.
 */
#include "engine/storages/media/MediumStorage.h"

#include <ctime>

#include "engine/storages/BackupStorageInfo.h"
#include "engine/base/ProcessObject.h"
#include "util/SafeFileWriter.h"

BOOL IsInStorageFolder(const KString& name, const KString& folder, int recursive) {
  KString prefix = folder;
  while (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] == '/') prefix = prefix.Left(prefix.GetLength() - 1);
  // Exactly one slash ends the prefix, so "docs" and "docs//" both become "docs/", and "docs2/a"
  // does not match. A folder of slashes alone becomes the root.
  if (!prefix.IsEmpty()) prefix += _T("/");
  if (name.GetLength() <= prefix.GetLength() || name.Left(prefix.GetLength()) != prefix) return FALSE;
  // Under "docs/", the name "docs/a/b" has a further slash at index 6, so it counts only with
  // `recursive`; "docs/a" always does.
  return recursive || name.Find(TCHAR('/'), prefix.GetLength()) < 0;
}

CDiskFileInfo MakeMediumFileInfo(const KString& name, uint64_t size, int64_t time) {
  CDiskFileInfo info;
  info.m_strName = name;
  info.m_nAttributes = 0;
  info.m_stat.st_size = static_cast<decltype(info.m_stat.st_size)>(size);
  info.m_stat.st_mtime = static_cast<decltype(info.m_stat.st_mtime)>(time);
  // A regular file, readable by all and writable by none.
  info.m_stat.st_mode = 0100444;
  return info;
}

KString MakeMediumName(CProcessObject* process) {
  const CBackupStorageInfo* set = CBackupStorageInfo::OfProcess(process);
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  KString name;
  name.Format(_T("%s %04d-%02d-%02d"), set && !set->GetMediumSetName().IsEmpty() ? static_cast<const TCHAR*>(set->GetMediumSetName()) : _T("Ovindo"),
              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return name;
}

DWORD ReadIntoLocalFile(const KString& localFile, const std::function<DWORD(const CMediumSink&)>& read,
                        KString& reason) {
  CSafeFileWriter writer;
  if (!writer.Open(localFile)) {
    reason = KString(_T("The file cannot be written: ")) + localFile;
    return ERROR_CANNOT_MAKE;
  }
  writer.SetWriteBehind(true);
  // A failed write becomes a nonzero sink result, by which `read` can learn that it should stop.
  const DWORD result = read([&writer](const void* data, DWORD size) -> DWORD {
    return writer.Write(data, size) ? 0 : ERROR_WRITE_FAULT;
  });
  if (result) {
    writer.Discard();
    return result;
  }
  if (!writer.Commit()) {
    reason = KString(_T("The file cannot be written: ")) + localFile;
    return ERROR_WRITE_FAULT;
  }
  return 0;
}
