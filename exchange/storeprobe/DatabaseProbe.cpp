/*
 * Backs up ESE instances file by file into a local folder tree and restores one database from that
 * tree. BackupTest passes SaveBackupFile to the backup API together with the instance's folder;
 * called back with a file, it reads it in blocks into a partial file and renames that once
 * complete. RestoreTest finds its databases and logs by searching the same tree, so an earlier
 * backup must have filled it.
 */
#include "exchange/storeprobe/DatabaseProbe.h"

#include <cstdio>
#include <cstring>

#include "exchange/storeprobe/ProbeOutput.h"
#include "platform/win32/KnownFolders.h"
#include "util/DirectoryScanner.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/FileUtil.h"
#include "util/GuidText.h"
#include "util/RegUtil.h"
#include "util/CharEscapeText.h"

namespace {

constexpr DWORD kBlock = 65536;
constexpr ESE_RESULT kEndOfFile = 38;

// The ESE stand-in server's folder ("SimulatedServerRoot").
KString SimulatedServerRoot() {
  HKEY key = nullptr;
  KString root;
  if (ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 2, KEY_READ)) {
    char buffer[4096];
    if (ruGetValue(key, "SimulatedServerRoot", buffer, sizeof buffer)) root = buffer;
    RegCloseKey(key);
  }
  return root;
}

int AnswerZero(int, void*, int, void*) { return 0; }

// Entries that are not existing files are dropped. The sort keeps the result independent of the
// order of the scan, which matters because RestoreTest takes the log folder from the first entry.
KStringArray FilesBelow(const KString& folder, const char* mask) {
  CDirectoryScanner::CFileListCollector files;
  CDirectoryScanner::Enumerate(folder, mask, 1, files);
  KStringArray found;
  for (int i = 0; i < files.m_files.GetSize(); ++i)
    if (IsFileExist(files.m_files[i])) found.Add(files.m_files[i]);
  found.SortLines(1);
  return found;
}

}  // namespace

KString CDatabaseProbe::GetBackupRoot() {
  // Worked out on the first call and kept, so a later change of the common data folder is not seen
  // by this process.
  static const KString root = KString(OvindoCommonDataFolder().c_str()) + "/exch_backups";
  return root;
}

KString CDatabaseProbe::GetInstanceFolder(const char* instance) {
  KString folder;
  AppendPathComponent(GetBackupRoot(), EncodeSpecialCharFileName(instance).c_str(), folder);
  return folder;
}

int CDatabaseProbe::SaveBackupFile(CExchangeBackupAPIv2* api, HCCX context, const WCHAR*, const WCHAR* file,
                                   ESE_DATABASE*, void* user) {
  KString source = KString::GetStringFromUNICODE(file);
  KString sourceFolder = GetFileFolder(source);
  // The trailing separator is cut so that it is not encoded into the folder's name:
  // "/srv/a/priv1.edb" gives "/srv/a/" and then "/srv/a". The length test leaves a bare "/" as it
  // is.
  if (sourceFolder.GetLength() > 1) sourceFolder = sourceFolder.Left(sourceFolder.GetLength() - 1);
  KString folder, target;
  AppendPathComponent(static_cast<const char*>(user), EncodeSpecialCharFileName(sourceFolder).c_str(), folder);
  AppendPathComponent(folder, EncodeSpecialCharFileName(GetShortFileName(source)).c_str(), target);
  KString partial = target + ".partial";

  MakeFileFolder(partial);
  CAutoCloseFileHandle out(CFileAPI::open_wb(partial, 0x20, 0));
  if (out.IsFailed()) {
    // A result of 0 would count as success, so ERROR_WRITE_FAULT takes its place when errno yields
    // no code.
    int error = static_cast<int>(Win32ErrorFromErrno(out.GetError()));
    ProbeReport(error ? error : ERROR_WRITE_FAULT, "CreateFile", partial, nullptr);
    return error ? error : ERROR_WRITE_FAULT;
  }
  void* handle = nullptr;
  LARGE_INTEGER size{};
  int rc = api->HrESEBackupOpenFile(context, const_cast<WCHAR*>(file), kBlock, 1, &handle, &size);
  if (rc) {
    out.close();
    RemoveFile(partial);
    return rc;
  }
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    DWORD read = 0;
    int status = api->HrESEBackupReadFile(context, handle, buffer.get(), kBlock, &read);
    // End of file is no failure, but the count is still looked at: bytes that came with it are
    // written, and the loop ends when a read brings none.
    if (status == kEndOfFile) status = 0;
    if (status) {
      rc = status;
      break;
    }
    if (read == 0) break;
    // A write that fails ends the file as any other failure does.
    if (out.write(buffer.get(), read) != static_cast<int>(read)) {
      rc = static_cast<int>(Win32ErrorFromErrno(out.GetError()));
      if (!rc) rc = ERROR_WRITE_FAULT;
      ProbeReport(rc, "WriteFile", partial, nullptr);
      break;
    }
  }
  api->HrESEBackupCloseFile(context, handle);
  // close stands first in the condition so that it runs even after a failure; its own error is
  // taken up only when rc holds no earlier one.
  if (out.close() != 0 && !rc) {
    rc = static_cast<int>(Win32ErrorFromErrno(out.GetError()));
    if (!rc) rc = ERROR_WRITE_FAULT;
    ProbeReport(rc, "CloseFile", partial, nullptr);
  }
  // The rename waits for a close without error, so that an incomplete file does not get the final
  // name.
  if (!rc && !DoMoveFile(partial, target)) {
    rc = static_cast<int>(::GetLastError());
    if (!rc) rc = ERROR_WRITE_FAULT;
    ProbeReport(rc, "MoveFile", target, nullptr);
  }
  if (rc) RemoveFile(partial);
  return rc;
}

void CDatabaseProbe::BackupTest() {
  CExchangeBackupAPIv2 api(ProbeReport, nullptr, nullptr, nullptr, nullptr);
  KStringArray instances;
  int rc = api.GetInstanceList(nullptr, instances);
  if (rc) ProbePrint("Cannot get list of instances - %08X\n", static_cast<unsigned>(rc));
  for (int i = 0; i < instances.GetSize(); ++i) {
    const KString& instance = instances[i];
    ProbePrint("instance - %s\n", instance.operator const char*());
    // Made before the question is asked, so the folder exists even for an instance that is then
    // refused.
    KString folder = GetInstanceFolder(instance);
    MakeDirectory(folder);
    KStringArray databases;
    rc = api.GetDatabaseList(nullptr, instance, databases);
    if (rc) ProbePrint("Cannot get list of database for %s - %08X\n", instance.operator const char*(), static_cast<unsigned>(rc));
    for (int d = 0; d < databases.GetSize(); ++d) ProbePrint("    database - %s\n", databases[d].operator const char*());
    ProbePrint("Try to backup %s? : \n", instance.operator const char*());
    char answer[1000] = {};
    if (!fgets(answer, sizeof answer, stdin)) answer[0] = 0;
    RemoveLineEnd(answer);
    // End of input leaves the answer empty, which skips the instance just as "n" does.
    if (strcmp(answer, "Y") != 0) continue;
    api.BackupInstance(nullptr, instance, &databases, ESE_BACKUP_TYPE_FULL, SaveBackupFile,
                       const_cast<char*>(folder.operator const char*()));
  }
}

void CDatabaseProbe::RestoreTest() {
  KString backup = GetInstanceFolder(RESTORE_TEST_SERVER "." RESTORE_TEST_GROUP);
  KString root = SimulatedServerRoot();
  auto* database = new CExchangeBackupAPIv2::CDatabaseInfo;
  database->name = "Public Folder Database";
  StringToGUID("110F6974-92FF-4117-8019-6E214A05D23C", &database->guid);
  database->files = FilesBelow(backup, "*.edb");
  // Only the short name is taken from the backup; the target folder comes from the constants. With
  // the root "/x", pub1.edb yields "/x/EXTEST/Second Storage Group/Public Folder
  // Database/pub1.edb".
  for (int i = 0; i < database->files.GetSize(); ++i) {
    KString stream;
    stream.Format("%s/" RESTORE_TEST_SERVER "/" RESTORE_TEST_GROUP "/Public Folder Database/%s",
                  root.operator const char*(), GetShortFileName(database->files[i]));
    database->streams.Add(stream);
  }
  KStringArray logs = FilesBelow(backup, "*.log");
  // The logs are replayed from the folder they were backed up into.
  KString logPath = logs.GetSize() ? GetFileFolder(logs[0]) : backup;
  if (logPath.GetLength() > 1 && logPath[logPath.GetLength() - 1] == '/') logPath = logPath.Left(logPath.GetLength() - 1);
  ClassLinkList2<CExchangeBackupAPIv2::CDatabaseInfo> list(1);
  list.InsertAfter(database);
  CExchangeBackupAPIv2 api(ProbeReport, nullptr, nullptr, AnswerZero, nullptr);
  KStringArray instances;
  api.GetInstanceList(nullptr, instances);
  api.Restore(RESTORE_TEST_SERVER, RESTORE_TEST_GROUP, logPath, list, logs);
}
