#pragma once
// The messages an engine process sends to its controller
// (IProcessMessageController::ProcessMessage(type, data)), with what `data`
// carries for each type and what the answer means. The numbers are shared
// with every window that runs a process; never renumber them.

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class KStringArray;
class CSecurityInfo;

enum : int {
  PM_STATUS_TEXT = 0,          // data: language text number; answer 1
  PM_CONTINUE = 1,             // no data; answer 0 = stop, 1 = go on
  PM_ADD_FILE = 2,             // data: uint64_t* size of one more file to handle
  PM_FILE_DONE = 3,            // no data: one more file handled
  PM_BYTES_DONE = 4,           // data: the value itself, a signed 32-bit byte count
  PM_QUESTION_YES_NO = 5,      // data: language text number; 1 yes, 0 no
  PM_INFORMATION = 6,          // data: language text number; answer 1
  PM_ASK_RESTORE_PATH = 9,     // data: CRestorePathQuestion*; 4 = path replaced, 3 = refused
  PM_RESET_PROCESSED = 10,     // no data: processed files and bytes := 0
  PM_PROCESSED_TO_TOTALS = 11, // no data: totals := processed; processed := 0
  PM_RESET_COUNTERS = 12,      // no data: all counters := 0
  PM_DEVICE_ERRORS = 13,       // data: KStringArray* error lines; 1 retry, 0 give up
  PM_ASK_SECURITY = 14,        // data: CSecurityQuestion*; 1 = key given, 0 = none
  PM_STATUS_STRING = 15,       // data: const TCHAR* status line
  PM_FULL_BACKUP_FTP_MOVE = 18,// no data; whether a full backup may ask about the earlier backups
                               // that wait to be sent: 0 = do not ask (they are sent), 1 = ask
  PM_PROGRESS = 19,            // data: CProgressPair* {total, done}
  PM_ACTION = 20,              // data: language text number, or a percentage while a tree is built
  PM_STATUS_BAR_STEP = 21,     // data: int (0 start, -1 end, else position)
  PM_ACTION_FILE = 22,         // data: const TCHAR* argument of language text 2472
  PM_INFORMATION_VALUE = 23,   // data: value for language text 2458
  PM_ASK_OVERWRITE = 26,       // data: COverwriteQuestion*; answer: EOverwriteAnswer
  PM_OBJECT_TEXT = 27,         // data: language text number
  PM_RESTORE_ERROR = 29,       // data: CRestoreErrorQuestion*; 0 go on, 1 cancel file, 2 stop
  PM_SEND_FAILED = 30,         // data: CSendFailedQuestion*, whose SendFirst the controller sets to 1
                               // when every backup sends what waits before it starts; answer: the
                               // choice (0 try again now, 1 keep for the next run, 2 send before the
                               // next backup starts, 3 do not send), -1 = stop the run
  PM_POSITION = 35,            // data: CPositionPair* {previous, current}; previous := current
  PM_QUESTION_LIST = 36,       // data: KStringArray* registry keys a restore replaces; 1 yes, 0 no
  PM_FTP_REDIRECT = 37,        // data: const TCHAR* folder the FTP server's redirection names; 2 = use it, 1 = no
  PM_SEND_LOGS = 40,           // no data; 1 = no log receiver, 2 = send
  PM_COMPRESSED_LOGS = 41,     // no data; 2 = send compressed, 1 = plain
  PM_OK_CANCEL = 42,           // data: const TCHAR* text (a backup may not fit); 1 OK, 0 cancel, 2 silent
  PM_SHOW_REGISTRY_BACKUP = 43,// data: record whose second field is a file path
  PM_HIVE_FILES = 44,          // data: KStringArray* hive files
  PM_TREE_TOTAL = 45,          // data: the value itself, items to count
  PM_TREE_ITEM = 46,           // no data: one more item counted
  PM_CDP_BACKUP_NOW = 48,      // data: CCDPBackupQuestion* or null; 1 = back up now, 2 = leave it out this time
  PM_FILE_NAME = 49,           // data: const TCHAR* name of the file just saved or restored; answer 1
  PM_KEEP_RUN = 50,            // no data: the process is about to keep what it made (a backup's
                               // catalogs are written next, a restore has written its last file);
                               // 0 = stop now (a backup then keeps nothing), 1 = keep it: a stop asked
                               // for after this answer no longer changes the run
  PM_CATALOGS_FETCHED = 51,    // data: CCatalogsFetched* how far a catalog download is; answer 1
};

// Status texts (language text numbers) the engine's processes send with
// PM_STATUS_TEXT; windows pick their animations by them.
enum : int {
  PROCESS_STATUS_SEARCHING = 700,    // collecting the files to back up
  PROCESS_STATUS_COMPRESSING = 703,  // writing the archive
  PROCESS_STATUS_EXTRACTING = 1280,  // restoring files from archives
  PROCESS_STATUS_SENDING = 1854,     // sending files to a storage
  PROCESS_STATUS_RECEIVING = 2439,   // fetching files from a storage
};

// Questions (language text numbers) the engine's processes ask with
// PM_QUESTION_YES_NO.
enum : int {
  // A full backup to a remote storage while earlier backups wait to be
  // sent: send those as well? (No: they are left out.)
  PROCESS_QUESTION_SEND_EARLIER_BACKUPS = 42532,
};

// Answers to PM_ASK_OVERWRITE.
enum EOverwriteAnswer : int {
  OVERWRITE_SKIP = 0,
  OVERWRITE_SKIP_ALL = 1,
  OVERWRITE_REPLACE = 2,        // also "save as": the question's path was replaced
  OVERWRITE_REPLACE_ALL = 3,
  OVERWRITE_REPLACE_OLDER = 4,  // replace every file older than the backed-up version
  OVERWRITE_STOP = 5,
};

// PM_PROGRESS.
struct CProgressPair {
  uint64_t Total;
  uint64_t Done;
};

// PM_SEND_FAILED: why the storage took the backup's files not (its first
// error), told to the user with the question; SendFirst is the controller's
// to write.
struct CSendFailedQuestion {
  int SendFirst = 0;
  KString Reason;
};

// PM_CATALOGS_FETCHED: the catalogs of the storage fetched so far, of all,
// and their bytes; told before the first catalog and after each.
struct CCatalogsFetched {
  int Fetched = 0;
  int Count = 0;
  uint64_t BytesFetched = 0;
  uint64_t Bytes = 0;
};

// PM_POSITION: the controller adds current - previous to the processed bytes
// and writes current back into previous.
struct CPositionPair {
  int64_t Previous;
  int64_t Current;
};

// PM_ASK_OVERWRITE: the existing file, and the size and C time of the
// version that would replace it. The controller may replace Path ("save as").
struct COverwriteQuestion {
  KString Path;
  uint64_t Size = 0;
  int64_t Time = 0;
};

// Size and C time of the backed-up version a question is about.
struct CFileVersionDescription {
  uint64_t Size = 0;
  int64_t Time = 0;
};

// What the engine does with a file that could not be restored when the
// answer to PM_RESTORE_ERROR is 0 (go on). The engine preselects leaving it
// out, so that a controller that answers without choosing never makes the
// restore try the same file for ever.
enum : int {
  RESTORE_ERROR_TRY_AGAIN = 0,     // at the same place
  RESTORE_ERROR_TRY_NEW_NAME = 1,  // at Path, which stays below the restore folder
  RESTORE_ERROR_LEAVE_OUT = 2,
};

// PM_RESTORE_ERROR: one file that could not be restored. The answer is 0 go
// on (as Choice says), 1 leave the file out, 2 stop the restore.
struct CRestoreErrorQuestion {
  KString Path;
  const CFileVersionDescription* File = nullptr;
  // Nonzero: the file is written aside now and put in place at the next
  // start (at Path with RESTORE_ERROR_TRY_NEW_NAME).
  int RebootReplace = 0;
  int Choice = RESTORE_ERROR_LEAVE_OUT;  // preselected and returned
  KString ErrorText;
};

// PM_ASK_RESTORE_PATH. With the answer 4 the medium choice says where the
// engine looks next: in the folder Path names (RESTORE_MEDIUM_FOLDER), or on
// the set's own storage again, its tape unit or FTP server, after the user
// put the right tape in or the server is back (RESTORE_MEDIUM_STORAGE).
enum { RESTORE_MEDIUM_FOLDER = 0, RESTORE_MEDIUM_STORAGE = 1 };
struct CRestorePathQuestion {
  KString* Path;               // proposed; replaced when the answer is 4
  KStringArray* NeededArchives;
  int Medium = RESTORE_MEDIUM_FOLDER;  // returned with the answer 4
};

// PM_ASK_SECURITY: the key of an enciphered archive and the key's password;
// the controller fills Security when it answers 1. Security holds the key
// the engine tried (the set's, or the one given before); Text says why it
// asks: the key the archive needs, or what failed the last answer (a wrong
// password). The engine asks again after an answer that fails.
struct CSecurityQuestion {
  CSecurityInfo* Security;
  KString Path;
  KString Text;
};

// PM_CDP_BACKUP_NOW: a changed file that continuous protection is about to
// back up, and its newest backed-up version (null when it has none).
class CFileToBackupInfo;
class CBackedFileVersionInfo;
struct CCDPBackupQuestion {
  const CFileToBackupInfo* File = nullptr;
  const CBackedFileVersionInfo* LastVersion = nullptr;
};

// Carries an integer in the data pointer of the types whose data is "the
// value itself".
inline void* ProcessMessageValue(intptr_t value) { return reinterpret_cast<void*>(value); }
inline intptr_t ProcessMessageValue(void* data) { return reinterpret_cast<intptr_t>(data); }
