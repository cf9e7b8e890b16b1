/*
 * Reads a disc's whole file list at once, then hands it out entry by entry.
 */
#include "engine/devices/BackupCDRecorder.h"

#include <mutex>

BOOL CBackupCDRecorder::ResetFileSearcher(int) {
  // Emptied first: if no medium can be loaded, FindNextFileW answers 0, not an earlier disc's
  // files.
  m_Files.clear();
  m_nNext = 0;
  if (!m_pDrive && !LoadLockAndWaitMedium()) return FALSE;
  m_nError = m_pDrive->ListFiles(m_Files, m_strError);
  return m_nError == 0;
}

int CBackupCDRecorder::FindNextFileW(CFileSearcher::CFileInfo& info) {
  if (m_nNext >= m_Files.size()) return 0;
  const CDiscFile& file = m_Files[m_nNext++];
  info.m_strName = file.Path;
  info.m_nAttributes = 0;
  info.m_stat.st_size = static_cast<decltype(info.m_stat.st_size)>(file.Size);
  info.m_stat.st_mtime = static_cast<decltype(info.m_stat.st_mtime)>(file.Time);
  // Octal: a regular file, readable by everyone, writable by no one.
  info.m_stat.st_mode = 0100444;
  return 1;
}

const KStringArray& GetRecordableCDDrives() {
  static KStringArray drives;
  static std::once_flag collected;
  std::call_once(collected, [] {
    CCDRecorder recorder;
    // A plain return completes the call_once, so the list then stays empty until the process ends.
    if (recorder.Init() == -1) return;
    for (CASPIManager::CUnit* unit = recorder.GetFirstUnit(); unit; unit = recorder.GetNextUnit())
      if (recorder.IsRecordableCDDrive(unit)) drives.Add(unit->GetTitle());
  });
  return drives;
}
