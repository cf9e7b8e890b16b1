#pragma once
// CLogSessionInformation: the summary of one backup process, read back from
// the SESSION entries of its log section (engine/catalog/ProcessLogger.h). A process
// writes them with these names:
//   TYPE            backup type: a text, or a language text number
//   STORAGE         description of the storage
//   TIME            C time the process began
//   DURATION        seconds it ran
//   TOTAL_FILES, TOTAL_BYTES   files and bytes the backup took
//   SENT_FILES, SENT_BYTES     what went to the storage: the archive written
//                              into a folder, or what was sent to a remote
//                              storage
//   FAILED_UPLOADS  archives still waiting to be sent
//   NEXT_TIME       C time of the next scheduled run (optional)
//   KEY             name of the encryption key, empty for none
// The backup's own section writes TIME, KEY and DURATION whatever way it
// ends (CProcessLogger::SetNextSessionSummary), so a run that failed or was
// cancelled before it counted anything is still a session of its own.

#include <cstdint>
#include <functional>

#include "util/FileHandle.h"
#include "util/KString.h"

class CLogSessionInformation {
 public:
  // The session names of the SESSION entries.
  static const TCHAR* const TYPE;
  static const TCHAR* const STORAGE;
  static const TCHAR* const TIME;
  static const TCHAR* const DURATION;
  static const TCHAR* const FILES;
  static const TCHAR* const BYTES;
  static const TCHAR* const SENT_FILES;
  static const TCHAR* const SENT_BYTES;
  static const TCHAR* const FAILED_UPLOADS;
  static const TCHAR* const NEXT_TIME;
  static const TCHAR* const KEY;

  using CTextCallback = std::function<KString(int id)>;

  CLogSessionInformation() = default;
  virtual ~CLogSessionInformation() = default;

  // Reads the section that starts at the file's position. Nonzero when it is
  // a finished backup section (it has SESSION entries and a result line);
  // the fields are then filled, else left as they were. Language texts (of
  // the result and of a numeric type) come from the callback.
  int ParseLogFile(CFileHandle& file, const CTextCallback& textCallback);

  // The fields, in the order the status page keeps them.
  int Result = 0;                // nonzero: ended without errors
  unsigned FailedUploads = 0;
  KString Storage;
  KString BackupType;
  KString LastDate;
  KString TotalFiles;
  KString TotalBytes;
  double SentMegabytes = 0;
  unsigned SentFiles = 0;
  KString NextDate;
  KString EncryptionKey;
  KString SessionTime;
  // The result number of the section (LOG_RESULT_*).
  int ResultNumber = 0;
  // What went wrong first: the first warning of a section that ended with
  // warnings, else the first error of one that did not end well (an entry
  // that ends with ':' heads a list and takes its first line along, and so
  // does that line when it ends with ':' too); empty after a success.
  KString Problem;
  // TOTAL_FILES as a number: 0 for a run that found nothing to save.
  uint64_t FileCount = 0;
  // No section of the log tells of a backup, yet the set keeps the date of
  // its last one (its log stayed on the computer that made it, as after a
  // repair restore): LastDate is that date and nothing else is known.
  int DateFromSetOnly = 0;
};
