/*
 * Turns calls on the backup client interface into requests to esehost, and the replies into the
 * caller's out parameters. A forwarded function adds its arguments to a CRemoteCommand in a fixed
 * order, executes it and decodes the reply only when the status is 0, taking the fields in the
 * order they arrive. Helpers at the top cover the argument shapes that several calls share.
 * Decoded lists and trees are heap memory that the caller gives back through the matching free
 * function, while handles are blocks that no function here releases. A few functions answer
 * locally without sending a request.
 */
#include "exchange/esestub/ESEStubApi.h"

#include <cstdlib>
#include <cstring>

#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommand.h"
#include "exchange/esestub/RemoteCommandServer.h"

namespace esestub {

namespace {

ESE_RESULT Result(DWORD status) { return static_cast<ESE_RESULT>(status); }

// Calls that take only a context.
ESE_RESULT ContextCall(int command, HCCX context) {
  CRemoteCommand call(command);
  // A null context adds no record at all, so the request then goes out one record shorter instead
  // of carrying a zero handle.
  call.AddContextHandle(context);
  return Result(call.Execute());
}

ESE_RESULT ContextFlagsCall(int command, HCCX context, DWORD flags) {
  CRemoteCommand call(command);
  call.AddContextHandle(context);
  call.AddDword(flags);
  return Result(call.Execute());
}

ESE_RESULT ContextFileCall(int command, HCCX context, void* file) {
  CRemoteCommand call(command);
  call.AddContextHandle(context);
  call.AddFileHandle(file);
  return Result(call.Execute());
}

ESE_RESULT FileListCall(int command, HCCX context, WCHAR** files) {
  CRemoteCommand call(command);
  call.AddContextHandle(context);
  DWORD status = call.Execute();
  // The list is stored only on success, and even then it can be null: ReadMultiString gives null
  // when the reply holds 5 bytes or fewer.
  if (status == 0 && files) *files = call.ReadMultiString();
  return Result(status);
}

// Shared end of the calls that open a restore. The caller must have added all its records already,
// since the request is executed here. With a null context the handle in the reply is left unread
// and the status is returned as it is.
ESE_RESULT ContextOut(CRemoteCommand& call, HCCX* context) {
  DWORD status = call.Execute();
  if (status == 0 && context) {
    *context = call.ReadHandle(8);
    // ReadHandle gives null both for a reply shorter than 8 bytes and for a failed allocation, so
    // success is turned into an error before the caller can use a null context.
    if (!*context) status = REMOTE_STATUS_NO_MEMORY;
  }
  return Result(status);
}

}  // namespace

ESE_RESULT HrESEBackupRestoreGetNodes(WCHAR* computer, ESE_NODE** tree) {
  CRemoteCommand call(REMOTE_GET_NODES);
  call.AddString(computer);
  DWORD status = call.Execute();
  if (status != 0) return Result(status);
  ESE_NODE* root = call.ReadNodeTree();
  // A reply without a readable root node ends here too, not just a failed allocation.
  if (!root) return REMOTE_STATUS_NO_MEMORY;
  if (tree) *tree = root;
  else FreeNodeTree(root);
  return 0;
}

// Takes the root from HrESEBackupRestoreGetNodes and releases the whole tree with its names; null
// is accepted.
void ESEBackupRestoreFreeNodes(ESE_NODE* tree) { FreeNodeTree(tree); }

ESE_RESULT HrESEBackupPrepare(WCHAR* server, WCHAR* annotation, DWORD* count, ESE_INSTANCE** instances,
                              HCCX* context) {
  CRemoteCommand call(REMOTE_BACKUP_PREPARE);
  call.AddString(server);
  call.AddString(annotation);
  DWORD status = call.Execute();
  if (status != 0) return Result(status);
  // The handle comes before the instances in the reply, so it must be read first to leave the
  // cursor at the instance count. It is stored before the instances are decoded, so the caller has
  // the context even if decoding then fails.
  void* handle = call.ReadHandle(8);
  if (context) *context = handle;
  DWORD n = 0;
  ESE_INSTANCE* decoded = handle ? call.ReadInstances(&n) : nullptr;
  if (!decoded) return REMOTE_STATUS_NO_MEMORY;
  // The array can be released only together with its length, so unless both pointers were given
  // neither is set and the array is freed here.
  if (instances && count) {
    *instances = decoded;
    *count = n;
  } else {
    FreeInstances(decoded, n);
  }
  return 0;
}

// Ends the backup on esehost's side only; the 8-byte block behind the context stays allocated, so
// the pointer can still be read afterwards.
ESE_RESULT HrESEBackupEnd(HCCX context) { return ContextCall(REMOTE_BACKUP_END, context); }
// The count must be the one returned with the array, because it bounds the loop that frees the
// names and databases inside it.
void ESEBackupFreeInstanceInfo(DWORD count, ESE_INSTANCE* instances) { FreeInstances(instances, count); }
// Multi-strings handed out by this library come from calloc.
void ESEBackupFree(void* buffer) { free(buffer); }

ESE_RESULT HrESEBackupGetLogAndPatchFiles(HCCX context, WCHAR** files) {
  return FileListCall(REMOTE_GET_LOG_AND_PATCH_FILES, context, files);
}
ESE_RESULT HrESEBackupGetTruncateLogFiles(HCCX context, WCHAR** files) {
  return FileListCall(REMOTE_GET_TRUNCATE_LOG_FILES, context, files);
}
ESE_RESULT HrESEBackupTruncateLogs(HCCX context) { return ContextCall(REMOTE_TRUNCATE_LOGS, context); }
ESE_RESULT HrESEBackupGetDependencyInfo(WCHAR*, WCHAR**, DWORD*, void**) { return 1; }

ESE_RESULT HrESEBackupSetup(HCCX context, uint64_t instanceId, DWORD backupType) {
  CRemoteCommand call(REMOTE_BACKUP_SETUP);
  call.AddContextHandle(context);
  call.AddInt64(instanceId);
  call.AddDword(backupType);
  return Result(call.Execute());
}

ESE_RESULT HrESEBackupInstanceEnd(HCCX context, DWORD flags) {
  return ContextFlagsCall(REMOTE_BACKUP_INSTANCE_END, context, flags);
}

ESE_RESULT HrESEBackupOpenFile(HCCX context, WCHAR* fileName, DWORD readHintSize, DWORD sections, void** files,
                               LARGE_INTEGER* sectionSizes) {
  CRemoteCommand call(REMOTE_BACKUP_OPEN_FILE);
  call.AddContextHandle(context);
  call.AddString(fileName);
  call.AddDword(readHintSize);
  call.AddDword(sections);
  DWORD status = call.Execute();
  if (status != 0) return Result(status);
  void* file = call.ReadHandle(8);
  if (!file) return REMOTE_STATUS_NO_MEMORY;
  // One handle and one size come back per call, so only the first element of either array is
  // written, whatever number of sections was asked for.
  if (files) files[0] = file;
  uint64_t size = call.ReadInt64();
  if (sectionSizes) sectionSizes[0].QuadPart = static_cast<LONGLONG>(size);
  return 0;
}

// The reply is a 4-byte count followed by the bytes. Naming the caller's buffer as the target lets
// Receive put the bytes there directly; the path through the reply block remains for demo answers
// and for a count that disagrees with the reply's length.
ESE_RESULT HrESEBackupReadFile(HCCX context, void* file, void* buffer, DWORD size, DWORD* read) {
  if (read) *read = 0;
  CRemoteCommand call(REMOTE_BACKUP_READ_FILE);
  call.AddContextHandle(context);
  call.AddFileHandle(file);
  call.AddDword(size);
  CRemoteCommandServer::CReadTarget target;
  target.buffer = buffer;
  target.size = size;
  DWORD status = call.Execute(nullptr, &target);
  if (status != 0) return Result(status);
  DWORD count = call.ReadDword();
  // The bytes are already in the buffer and the reply block holds just the count, so ReadBytes
  // must not run on this path.
  if (target.received) {
    if (read) *read = count;
    return 0;
  }
  // The needed count is reported along with the error. With size 4096, a reply of 4100 bytes whose
  // count says 5000 is not marked received and ends here with *read at 5000.
  if (count > size) {
    if (read) *read = count;
    return REMOTE_STATUS_BUFFER_TOO_SMALL;
  }
  // A count of 0 passes even with a null buffer. Otherwise this fails when there is nowhere to
  // copy to or when the reply holds fewer bytes than its count claims.
  if ((count && !buffer) || !call.ReadBytes(buffer, count)) return REMOTE_STATUS_NO_MEMORY;
  if (read) *read = count;
  return 0;
}

ESE_RESULT HrESEBackupCloseFile(HCCX context, void* file) {
  return ContextFileCall(REMOTE_BACKUP_CLOSE_FILE, context, file);
}

ESE_RESULT HrESERestoreOpen(WCHAR* server, WCHAR* annotation, WCHAR* sourceInstance, WCHAR* logPath, HCCX* context) {
  CRemoteCommand call(REMOTE_RESTORE_OPEN);
  call.AddString(server);
  call.AddString(annotation);
  call.AddString(sourceInstance);
  call.AddString(logPath);
  return ContextOut(call, context);
}

ESE_RESULT HrESERestoreReopen(WCHAR* server, WCHAR* annotation, WCHAR* logPath, HCCX* context) {
  CRemoteCommand call(REMOTE_RESTORE_REOPEN);
  call.AddString(server);
  call.AddString(annotation);
  call.AddString(logPath);
  return ContextOut(call, context);
}

ESE_RESULT HrESERestoreComplete(HCCX context, WCHAR* checkpointPath, WCHAR* logPath, WCHAR* targetInstance,
                                DWORD flags) {
  CRemoteCommand call(REMOTE_RESTORE_COMPLETE);
  call.AddContextHandle(context);
  call.AddString(checkpointPath);
  call.AddString(logPath);
  call.AddString(targetInstance);
  call.AddDword(flags);
  return Result(call.Execute());
}

ESE_RESULT HrESERestoreClose(HCCX context, DWORD flags) { return ContextFlagsCall(REMOTE_RESTORE_CLOSE, context, flags); }
void ESERestoreFree(void* buffer) { free(buffer); }
ESE_RESULT HrESERestoreSaveEnvironment(HCCX context) { return ContextCall(REMOTE_RESTORE_SAVE_ENVIRONMENT, context); }

ESE_RESULT HrESERestoreAddDatabase(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                   WCHAR** destinationStreams) {
  CRemoteCommand call(REMOTE_RESTORE_ADD_DATABASE);
  call.AddContextHandle(context);
  call.AddString(name);
  call.AddGuid(guid);
  call.AddMultiString(sourceStreams);
  DWORD status = call.Execute();
  // Here the destination streams come back from the server as a new multi-string;
  // HrESERestoreAddDatabaseNS instead sends the caller's own list and reads nothing back.
  if (status == 0 && destinationStreams) *destinationStreams = call.ReadMultiString();
  return Result(status);
}

ESE_RESULT HrESERestoreAddDatabaseNS(HCCX context, WCHAR* name, GUID guid, WCHAR* sourceStreams,
                                     WCHAR* destinationStreams) {
  CRemoteCommand call(REMOTE_RESTORE_ADD_DATABASE_NS);
  call.AddContextHandle(context);
  call.AddString(name);
  call.AddGuid(guid);
  call.AddMultiString(sourceStreams);
  call.AddMultiString(destinationStreams);
  return Result(call.Execute());
}

ESE_RESULT HrESERestoreOpenFile(HCCX context, WCHAR* fileName, DWORD count, void** files) {
  CRemoteCommand call(REMOTE_RESTORE_OPEN_FILE);
  call.AddContextHandle(context);
  call.AddString(fileName);
  call.AddDword(count);
  DWORD status = call.Execute();
  if (status != 0) return Result(status);
  void* file = call.ReadHandle(8);
  if (!file) return REMOTE_STATUS_NO_MEMORY;
  if (files) files[0] = file;
  return 0;
}

ESE_RESULT HrESERestoreWriteFile(HCCX context, void* file, void* buffer, DWORD size) {
  CRemoteCommand call(REMOTE_RESTORE_WRITE_FILE);
  call.AddContextHandle(context);
  call.AddFileHandle(file);
  // The data travels inside the request as one raw record. A null buffer or a size of 0 adds no
  // such record, yet the request is still sent.
  call.AddRaw(buffer, size);
  return Result(call.Execute());
}

ESE_RESULT HrESERestoreCloseFile(HCCX context, void* file) {
  return ContextFileCall(REMOTE_RESTORE_CLOSE_FILE, context, file);
}

ESE_RESULT HrESEBackupRestoreGetRegistered(WCHAR*, WCHAR*, DWORD, DWORD* count, ESE_REGISTERED** registered) {
  // Both outputs are cleared before the fixed refusal, so a caller that goes on regardless finds
  // an empty list.
  if (registered) *registered = nullptr;
  if (count) *count = 0;
  return 1;
}

void ESEBackupRestoreFreeRegisteredInfo(DWORD, ESE_REGISTERED* registered) { free(registered); }
ESE_RESULT HrESERestoreGetEnvironment(HCCX, void**) { return 1; }
ESE_RESULT HrESERestoreLoadEnvironment(WCHAR*, WCHAR*, void**) { return 1; }
ESE_RESULT ESERestoreFreeEnvironment(void*) { return 0; }

// The server object itself survives this, and a later call would find the pipe closed and connect
// again.
void Unload() { TheRemoteCommandServer().Close(); }

}  // namespace esestub
