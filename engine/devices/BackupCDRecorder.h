#pragma once
// CBackupCDRecorder: the recorder access with the listing of the files on
// the selected drive's disc (ResetFileSearcher, then FindNextFileW until
// it answers 0), as the device console shows them.
#include <vector>

#include "engine/devices/CDRecorder.h"
#include "util/FileSearcher.h"

class CBackupCDRecorder : public CCDRecorder {
 public:
  // Reads the disc's files (taking the drive when it is not held); FALSE
  // when they cannot be read. `flag` is kept for the callers' sake.
  BOOL ResetFileSearcher(int flag);
  // The next file: its path on the disc, size and time. 0 at the end.
  int FindNextFileW(CFileSearcher::CFileInfo& info);

 private:
  std::vector<CDiscFile> m_Files;
  size_t m_nNext = 0;
};

// The names of the recordable drives of this computer, collected once per
// process.
const KStringArray& GetRecordableCDDrives();
