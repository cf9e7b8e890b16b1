/*
 * Drives one library session per call: a node lookup yields servers, each server is prepared for
 * backup, and the instances found are handed to a callback. Listing, GUID lookup and backup are
 * all callbacks run by EnumerateInstances, which carries their state through a request struct
 * passed as the user pointer. A nonzero callback answer stops the walk and becomes the method's
 * result, so it shares that channel with library errors. Restore runs its own open, add, copy,
 * save, complete and close sequence. Wide strings given to the library live in m_strings until the
 * object dies.
 */
#include "exchange/ExchangeBackupAPIv2.h"

#include <cstring>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileSystem.h"
#include "util/FileUtil.h"

namespace {

const char kAnnotation[] = "Microsoft Information Store";

// Builds the "<server>.<instance>" key that the callbacks compare with the caller's instance name,
// so list and lookup must format it alike.
KString FullName(const WCHAR* server, const WCHAR* instance) {
  KString name;
  name.Format("%s.%s", KString::GetStringFromUNICODE(server).operator const char*(), KString::GetStringFromUNICODE(instance).operator const char*());
  return name;
}

}  // namespace

// Copies each entry and steps over its terminator until it meets an empty one: "a\0bc\0\0" gives
// "a" and "bc". A null list gives an empty array.
KStringArray SplitWideMultiString(const WCHAR* list) {
  KStringArray entries;
  while (list && *list) {
    entries.Add(KString::GetStringFromUNICODE(list));
    list += std::char_traits<WCHAR>::length(list) + 1;
  }
  return entries;
}

CExchangeBackupAPIv2::CExchangeBackupAPIv2(ESEReportCallback report, void* reportUser, const TCHAR* libraryPath,
                                           ProgressCallback progress, void* progressUser)
    : CESEBackupAPI(report, reportUser, libraryPath), m_pProgress(progress), m_pProgressUser(progressUser) {}

// Keeps the copy in a std::list, whose nodes stay put when more are added. Earlier pointers
// therefore remain valid, which a vector would not ensure for short strings stored inside the
// string object. Null text becomes an empty string.
WCHAR* CExchangeBackupAPIv2::MakeWideString(const char* text) {
  m_strings.push_back(Utf8ToUtf16(text ? text : ""));
  return m_strings.back().data();
}

WCHAR* CExchangeBackupAPIv2::MakeWideMultiString(const KStringArray& entries) {
  std::u16string all;
  for (int i = 0; i < entries.GetSize(); ++i) {
    all += Utf8ToUtf16(entries[i].operator const char*());
    all += u'\0';
  }
  // Two further terminators make even an empty array a well-formed empty multi-string. One entry
  // "ab" ends up as a, b and three zeros.
  all.append(2, u'\0');
  m_strings.push_back(std::move(all));
  return m_strings.back().data();
}

// Returns the node lookup's error, or else the first nonzero answer from the callback, or 0 when
// all instances were visited. The instance and context handed to the callback are valid only
// during the call, because both are released before the next server.
int CExchangeBackupAPIv2::EnumerateInstances(const WCHAR* computer, InstanceCallback function, void* user) {
  ESE_NODE* tree = nullptr;
  int rc = HrESEBackupRestoreGetNodes(const_cast<WCHAR*>(computer), &tree);
  if (rc) return rc;
  int answer = 0;
  for (ESE_NODE* server = tree ? tree->pChildren : nullptr; server && !answer; server = server->pNextSibling) {
    Report(0, "EXCHANGE SERVER", KString::GetStringFromUNICODE(server->wszName));
    DWORD count = 0;
    ESE_REGISTERED* registered = nullptr;
    // Registration data is only reported, so a failure here does not keep the server from being
    // enumerated.
    if (HrESEBackupRestoreGetRegistered(server->wszName, nullptr, 1, &count, &registered) == 0) {
      for (DWORD i = 0; registered && i < count; ++i) {
        KString text;
        text.Format("Title %s. EndPoint %s", KString::GetStringFromUNICODE(registered[i].wszDisplayName).operator const char*(),
                    KString::GetStringFromUNICODE(registered[i].wszEndpointAnnotation).operator const char*());
        Report(0, "APPLICATION", text);
      }
      ESEBackupRestoreFreeRegisteredInfo(count, registered);
    }
    ESE_INSTANCE* instances = nullptr;
    HCCX context = nullptr;
    // The counter held the number of registered applications and must not carry over into the
    // instance count.
    count = 0;
    // A server that cannot be prepared is skipped and does not affect the result. Nothing is
    // released for it, since the matching free and end calls follow only a successful prepare.
    if (HrESEBackupPrepare(server->wszName, MakeWideString(kAnnotation), &count, &instances, &context) != 0) continue;
    for (DWORD i = 0; i < count && !answer; ++i) answer = function(server->wszName, &instances[i], context, user);
    // Released also when the caller stopped early.
    ESEBackupFreeInstanceInfo(count, instances);
    HrESEBackupEnd(context);
  }
  ESEBackupRestoreFreeNodes(tree);
  return answer;
}

namespace {

// State shared by the three lookups below. The callbacks capture nothing, as they must convert to
// plain function pointers, so inputs and outputs travel here; fields a lookup does not use are
// null.
struct CListRequest {
  KStringArray* out;
  const char* instance;
  const char* database;
  GUID* guid;
  bool found;
};

}  // namespace

int CExchangeBackupAPIv2::GetInstanceList(const WCHAR* computer, KStringArray& instances) {
  CListRequest request{&instances, nullptr, nullptr, nullptr, false};
  return EnumerateInstances(
      computer,
      [](const WCHAR* server, ESE_INSTANCE* instance, HCCX, void* user) {
        auto* r = static_cast<CListRequest*>(user);
        KString name = FullName(server, instance->wszInstanceName);
        // Adds a name only once, even if the enumeration meets it again.
        if (r->out->Find(name, 0) < 0) r->out->Add(name);
        return 0;
      },
      &request);
}

int CExchangeBackupAPIv2::GetDatabaseList(const WCHAR* computer, const TCHAR* instance, KStringArray& databases) {
  CListRequest request{&databases, instance, nullptr, nullptr, false};
  return EnumerateInstances(
      computer,
      [](const WCHAR* server, ESE_INSTANCE* instance, HCCX, void* user) {
        auto* r = static_cast<CListRequest*>(user);
        // Answering 0 for a foreign instance continues the walk. An instance that is never found
        // thus leaves the array unchanged and still gives 0.
        if (FullName(server, instance->wszInstanceName) != r->instance) return 0;
        for (DWORD d = 0; d < instance->cDatabase; ++d)
          r->out->Add(KString::GetStringFromUNICODE(instance->rgDatabase[d].wszDatabaseDisplayName));
        return 0;
      },
      &request);
}

// Unlike the other lookups, returns 1 for success and 0 for failure. The GUID is zeroed first, and
// a zero Data1 at the end counts as not found. The walk does not stop at a match, so with
// duplicate names the last one wins.
int CExchangeBackupAPIv2::GetDatabaseGuid(const TCHAR* computer, const TCHAR* instance, const TCHAR* database,
                                          GUID* guid) {
  memset(guid, 0, sizeof *guid);
  CListRequest request{nullptr, instance, database, guid, false};
  int rc = EnumerateInstances(
      MakeWideString(computer),
      [](const WCHAR* server, ESE_INSTANCE* instance, HCCX, void* user) {
        auto* r = static_cast<CListRequest*>(user);
        if (FullName(server, instance->wszInstanceName) != r->instance) return 0;
        for (DWORD d = 0; d < instance->cDatabase; ++d)
          if (KString::GetStringFromUNICODE(instance->rgDatabase[d].wszDatabaseDisplayName) == r->database)
            *r->guid = instance->rgDatabase[d].guidDatabase;
        return 0;
      },
      &request);
  return rc == 0 && guid->Data1 != 0;
}

namespace {

// Carries the caller's arguments into the enumeration callback, together with a plain function
// that forwards to the object's Progress.
struct CBackupRequest {
  CExchangeBackupAPIv2* api;
  const char* instance;
  const KStringArray* filter;
  DWORD type;
  CExchangeBackupAPIv2::FileCallback function;
  void* user;
  int (*progress)(CExchangeBackupAPIv2*, int, void*, int);
};

}  // namespace

// Hands the caller's function the database streams first, then the logs, for the instance whose
// full name matches. Once setup has succeeded, each way out calls HrESEBackupInstanceEnd, with 0
// after a failure and the success flag at the end. An instance that is not found gives 0 without
// any file call.
int CExchangeBackupAPIv2::BackupInstance(const WCHAR* computer, const TCHAR* instance, const KStringArray* filter,
                                         DWORD backupType, FileCallback function, void* user) {
  CBackupRequest request{this, instance, filter, backupType, function, user,
                         [](CExchangeBackupAPIv2* api, int code, void* item, int error) {
                           return api->Progress(code, item, error);
                         }};
  return EnumerateInstances(
      computer,
      [](const WCHAR* server, ESE_INSTANCE* instance, HCCX context, void* user) -> int {
        auto* r = static_cast<CBackupRequest*>(user);
        if (FullName(server, instance->wszInstanceName) != r->instance) return 0;
        CExchangeBackupAPIv2* api = r->api;
        int rc = api->HrESEBackupSetup(context, instance->hInstanceId, r->type);
        if (rc) {
          // Setup failed, so no instance backup is open and there is none to end.
          r->progress(api, PROGRESS_SETUP_FAILED, instance->wszInstanceName, rc);
          return rc;
        }
        if (r->type != ESE_BACKUP_TYPE_LOGS_ONLY) {
          for (DWORD d = 0; d < instance->cDatabase; ++d) {
            ESE_DATABASE& database = instance->rgDatabase[d];
            // A null or empty filter selects every database. The filter does not touch the log
            // files, which are handed over in any case.
            if (r->filter && r->filter->GetSize() && r->filter->Find(KString::GetStringFromUNICODE(database.wszDatabaseDisplayName), 0) < 0)
              continue;
            for (const WCHAR* stream = database.wszDatabaseStreams; stream && *stream;
                 stream += std::char_traits<WCHAR>::length(stream) + 1) {
              // A nonzero answer abandons the whole backup before logs are truncated, and reaches
              // the caller as the return value.
              if ((rc = r->function(api, context, instance->wszInstanceName, stream, &database, r->user))) {
                api->HrESEBackupInstanceEnd(context, 0);
                return rc;
              }
            }
          }
        }
        WCHAR* logs = nullptr;
        if ((rc = api->HrESEBackupGetLogAndPatchFiles(context, &logs))) {
          r->progress(api, PROGRESS_LOG_LIST_FAILED, nullptr, rc);
          api->HrESEBackupInstanceEnd(context, 0);
          return rc;
        }
        for (const WCHAR* log = logs; log && *log; log += std::char_traits<WCHAR>::length(log) + 1) {
          if ((rc = r->function(api, context, instance->wszInstanceName, log, nullptr, r->user))) {
            api->ESEBackupFree(logs);
            api->HrESEBackupInstanceEnd(context, 0);
            return rc;
          }
        }
        api->ESEBackupFree(logs);
        // Truncation must wait until all logs have been handed over, since it discards logs that
        // the backup should already hold. Its failure is reported, but the files are complete, so
        // the instance still ends as a success.
        if ((rc = api->HrESEBackupTruncateLogs(context))) r->progress(api, PROGRESS_TRUNCATE_FAILED, nullptr, rc);
        api->HrESEBackupInstanceEnd(context, ESE_BACKUP_INSTANCE_END_SUCCESS);
        return 0;
      },
      &request);
}

// Asks the library to open the destination, closes it at once, then copies the backup file over it
// by path. The result is that of the open call, so ESE_RESTORE_AT_FILE_LEVEL can come back from a
// normal run. Copy errors go only to the progress callback, where 1 ends the attempts and another
// answer tries again.
int CExchangeBackupAPIv2::RestoreFile(HCCX context, const TCHAR* destination, const TCHAR* backupFile) {
  void* file = nullptr;
  int rc = HrESERestoreOpenFile(context, MakeWideString(destination), 1, &file);
  if (rc == 0) HrESERestoreCloseFile(context, file);
  else if (rc != ESE_RESTORE_AT_FILE_LEVEL) return rc;
  // Without a backup file the open and close are all that is wanted.
  if (!backupFile) return rc;
  while (!CopyFileA(backupFile, destination, FALSE)) {
    std::u16string wide = Utf8ToUtf16(destination);
    if (Progress(PROGRESS_COPY_FAILED, wide.data(), static_cast<int>(GetLastError())) == 1) break;
  }
  return rc;
}

int CExchangeBackupAPIv2::Restore(const TCHAR* server, const TCHAR* instance, const TCHAR* restoreLogPath,
                                  ClassLinkList2<CDatabaseInfo>& databases, const KStringArray& logFiles) {
  // A callback is required because it decides about retries; without one Progress answers 0, which
  // means try again. 87 is the Win32 code for an invalid parameter.
  if (!m_pProgress) return 87;
  HCCX context = nullptr;
  WCHAR* annotation = MakeWideString(kAnnotation);
  int rc = HrESERestoreOpen(MakeWideString(server), annotation, MakeWideString(instance),
                            MakeWideString(restoreLogPath), &context);
  if (rc) return rc;
  for (CDatabaseInfo* database = databases.GetFirst(); database; database = databases.GetNext()) {
    // Streams and files are paired by index, so their counts must agree before the database is
    // added.
    if (database->streams.GetSize() != database->files.GetSize()) {
      HrESERestoreClose(context, 0);
      return 87;
    }
    WCHAR* destinations = nullptr;
    int tries = 0;
    for (;;) {
      rc = HrESERestoreAddDatabase(context, MakeWideString(database->name), database->guid,
                                   MakeWideMultiString(database->streams), &destinations);
      if (rc == 0) break;
      // Only these three errors can be retried. Any other gives code 0 and goes straight to the
      // failure report.
      int code = rc == ESE_RESTORE_DATABASE_IN_USE ? PROGRESS_DATABASE_IN_USE
                 : rc == ESE_RESTORE_GUID_MISMATCH ? PROGRESS_GUID_MISMATCH
                 : rc == ESE_RESTORE_NOT_ALLOWED   ? PROGRESS_NOT_ALLOWED
                                                   : 0;
      // Fetches the GUID the server holds now, so that the next attempt uses it. The stored one
      // stays if the lookup finds nothing.
      if (code == PROGRESS_GUID_MISMATCH) {
        KString full;
        full.Format("%s.%s", server, instance);
        GUID guid;
        if (GetDatabaseGuid(server, full, database->name, &guid)) database->guid = guid;
      }
      // The order matters: the counter rises only for retryable errors, and the callback is not
      // asked once the limit is passed. Ten retries allow eleven attempts; the eleventh failure
      // makes tries 11 and ends the loop. The count covers all error kinds for one database.
      bool again = code && ++tries <= MAX_RESTORE_RETRIES && Progress(code, database, rc) != 1;
      // After a GUID mismatch the retry runs in a fresh context. The environment is saved before
      // closing so that the reopen can continue from it.
      if (again && code == PROGRESS_GUID_MISMATCH) {
        HrESERestoreSaveEnvironment(context);
        HrESERestoreClose(context, 0);
        context = nullptr;
        int reopen = HrESERestoreReopen(MakeWideString(server), annotation, MakeWideString(restoreLogPath), &context);
        if (reopen) return reopen;
      }
      if (!again) {
        std::u16string name = Utf8ToUtf16(database->name.operator const char*());
        Progress(PROGRESS_ADD_DATABASE_FAILED, name.data(), rc);
        HrESERestoreClose(context, 0);
        return rc;
      }
    }
    KStringArray targets = SplitWideMultiString(destinations);
    // Targets pair with backup files by position. A target beyond the last file is opened and
    // closed but receives no copy.
    for (int k = 0; k < targets.GetSize(); ++k)
      RestoreFile(context, targets[k], k < database->files.GetSize() ? database->files[k].operator const char*() : nullptr);
    ESEBackupFree(destinations);
  }
  // Log files pass null as the backup file, so nothing is copied for them here.
  for (int i = 0; i < logFiles.GetSize(); ++i) RestoreFile(context, logFiles[i], nullptr);
  HrESERestoreSaveEnvironment(context);
  WCHAR* logPath = MakeWideString(restoreLogPath);
  if ((rc = HrESERestoreComplete(context, logPath, logPath, MakeWideString(instance), ESE_RESTORE_COMPLETE_ATTACH_DBS)))
    Progress(PROGRESS_COMPLETE_FAILED, nullptr, rc);
  HrESERestoreClose(context, 0);
  return 0;
}
