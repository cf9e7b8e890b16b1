/*
 * Answers requests that arrive over a pipe by calling the matching function of the backup library
 * and packing its results into a flat reply. A request is read whole into one memory block, its
 * arguments are taken out by position and checked, the library is called, and the reply body is
 * built in a second block that is sent behind its size and status. Both blocks are emptied at the
 * start of their step, so a caller can reuse them. Lists that the library allocates are copied
 * into the reply and given back to the library's own free functions before the command returns.
 */
#include "exchange/RemoteDispatcher.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "exchange/ESEBackupAPI.h"
#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "util/DynamicMemoryBlock.h"

namespace {

// Each return of this status comes before the library is called and before anything is added to
// the reply, so a refused request changes nothing and has an empty body.
constexpr DWORD kBad = REMOTE_STATUS_BAD_REQUEST;

WCHAR* Text(std::u16string& text) { return text.data(); }

void AppendU32(CDynamicMemoryBlock& reply, uint32_t value) {
  unsigned char bytes[4];
  PutU32(bytes, value);
  reply.Append(bytes, 4);
}

// The low half goes first: 0x100000002 is sent as 2 and then 1.
void AppendU64(CDynamicMemoryBlock& reply, uint64_t value) {
  AppendU32(reply, static_cast<uint32_t>(value));
  AppendU32(reply, static_cast<uint32_t>(value >> 32));
}

// Handles travel as 64-bit numbers whatever the pointer width; Handle() turns them back when a
// later request brings them.
void AppendHandle(CDynamicMemoryBlock& reply, void* handle) {
  AppendU64(reply, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)));
}

// A null text is sent as an empty one, so the fields behind it keep their place in the reply.
void AppendText(CDynamicMemoryBlock& reply, const WCHAR* text) {
  if (text) reply.AppendUNICODEString(text);
  reply.AppendNull();
}

// Every entry of a multi-string with its terminator; the caller adds the
// closing terminator.
void AppendEntries(CDynamicMemoryBlock& reply, const WCHAR* list) {
  // A null or empty list adds nothing. With the entries "a" and "b", the inner loop stops at the
  // terminator of "a" and the step past it lands on "b"; after "b" it lands on the closing
  // terminator, which ends the outer loop.
  while (list && *list) {
    AppendText(reply, list);
    while (*list) ++list;
    ++list;
  }
}

// Entry k of a multi-string, null when it has fewer entries.
const WCHAR* Entry(const WCHAR* list, int k) {
  // Entries count from 0, and each call walks from the start: with the entries "a" and "b", k = 1
  // gives "b" and k = 2 gives null. AppendInstances counts entries by that null.
  for (int i = 0; list && *list; ++i) {
    if (i == k) return list;
    while (*list) ++list;
    ++list;
  }
  return nullptr;
}

void* Handle(uint64_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// Each count goes in front of what it counts, because nothing else in the reply marks where a list
// ends. One instance with one database of two streams gives 1, the id, the name, 1, 2, two pairs
// of texts and the GUID.
void AppendInstances(CDynamicMemoryBlock& reply, DWORD count, const ESE_INSTANCE* instances) {
  AppendU32(reply, count);
  for (DWORD i = 0; i < count; ++i) {
    const ESE_INSTANCE& instance = instances[i];
    AppendU64(reply, instance.hInstanceId);
    AppendText(reply, instance.wszInstanceName);
    // Without a database array the count is sent as 0, whatever cDatabase says, so the loop never
    // indexes a null pointer.
    DWORD databases = instance.rgDatabase ? instance.cDatabase : 0;
    AppendU32(reply, databases);
    for (DWORD d = 0; d < databases; ++d) {
      const ESE_DATABASE& database = instance.rgDatabase[d];
      // The stream list alone sets the number of pairs: with three display names and two streams,
      // two pairs are sent.
      uint32_t streams = 0;
      while (Entry(database.wszDatabaseStreams, static_cast<int>(streams))) ++streams;
      AppendU32(reply, streams);
      for (uint32_t k = 0; k < streams; ++k) {
        // The first name part is the display name; later parts are the
        // display name's further entries where it has them, else empty.
        AppendText(reply, Entry(database.wszDatabaseDisplayName, static_cast<int>(k)));
        AppendText(reply, Entry(database.wszDatabaseStreams, static_cast<int>(k)));
      }
      // The GUID goes out as its bytes lie in memory, with no terminator or length.
      reply.Append(reinterpret_cast<const unsigned char*>(&database.guidDatabase), sizeof(GUID));
    }
  }
}

}  // namespace

bool ReadRemoteRequest(HANDLE pipe, CDynamicMemoryBlock& request) {
  request.SetSize(0);
  unsigned char header[4];
  if (!ReadPipe(pipe, header, 4)) return false;
  uint32_t length = GetU32(header);
  // The announced length is judged before memory is taken for it. A length of 0 passes and gives
  // an empty request.
  if (length > REMOTE_MAX_REQUEST) return false;
  if (request.GetAllocatedSize() < length && !request.Alloc(length)) return false;
  if (length && !ReadPipe(pipe, request.GetData(), length)) return false;
  // The size is set last, when the whole body has arrived.
  request.SetSize(length);
  return true;
}

// The frame goes out in one write: a reader woken for the header alone
// would wait a second time for the body, once per exchange. The body is
// gathered from the reply where it lies (a read's is as long as the read).
bool WriteRemoteReply(HANDLE pipe, DWORD status, const CDynamicMemoryBlock& reply) {
  unsigned char header[8];
  // The size covers the body alone: for a body of 12 bytes the header says 12, and 20 bytes go
  // out.
  PutU32(header, reply.GetSize());
  PutU32(header + 4, status);
  WritePipeFrame(pipe, header, 8, reply.GetData(), reply.GetSize());
  return true;
}

// The library's result is passed on unchanged as the status. Result fields are added only when it
// is 0, so a reader has to look at the status before it parses the body.
DWORD DispatchRemoteCommand(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply, CESEBackupAPI* api) {
  reply.SetSize(0);
  if (!api) return REMOTE_STATUS_NO_MEMORY;
  CRemoteCommandArguments args(&request);
  std::u16string t1, t2, t3, t4, t5;
  uint64_t context = 0, file = 0, value64 = 0;
  DWORD value = 0;
  GUID guid{};
  // Commands that work on an open context carry it as argument 0, and those that work on an open
  // file carry that as argument 1.
  auto ctx = [&] { return args.GetHandle(0, REMOTE_RECORD_CONTEXT, context); };
  auto fileArg = [&] { return args.GetHandle(1, REMOTE_RECORD_FILE, file); };
  ESE_RESULT rc;
  switch (args.GetCommand()) {
    case REMOTE_GET_NODES: {
      if (!args.GetText(0, t1)) return kBad;
      ESE_NODE* tree = nullptr;
      rc = api->HrESEBackupRestoreGetNodes(Text(t1), &tree);
      // The root is sent as level 1 and its direct children as level 2; deeper nodes are not
      // visited. There is no node count, so the end of the body ends the list.
      if (rc == 0 && tree) {
        AppendU32(reply, 1);
        AppendU32(reply, tree->fFlags);
        AppendText(reply, tree->wszName);
        for (ESE_NODE* child = tree->pChildren; child; child = child->pNextSibling) {
          AppendU32(reply, 2);
          AppendU32(reply, child->fFlags);
          AppendText(reply, child->wszName);
        }
      }
      if (tree) api->ESEBackupRestoreFreeNodes(tree);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_BACKUP_PREPARE: {
      if (!args.GetText(0, t1) || !args.GetText(1, t2)) return kBad;
      DWORD count = 0;
      ESE_INSTANCE* instances = nullptr;
      HCCX handle = nullptr;
      rc = api->HrESEBackupPrepare(Text(t1), Text(t2), &count, &instances, &handle);
      if (rc == 0) {
        AppendHandle(reply, handle);
        AppendInstances(reply, instances ? count : 0, instances);
      }
      // An array is given back whatever the result was, with the count the library reported.
      if (instances) api->ESEBackupFreeInstanceInfo(count, instances);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_BACKUP_END:
      if (!ctx()) return kBad;
      return static_cast<DWORD>(api->HrESEBackupEnd(Handle(context)));
    case REMOTE_GET_LOG_AND_PATCH_FILES:
    case REMOTE_GET_TRUNCATE_LOG_FILES: {
      if (!ctx()) return kBad;
      WCHAR* list = nullptr;
      rc = args.GetCommand() == REMOTE_GET_LOG_AND_PATCH_FILES
               ? api->HrESEBackupGetLogAndPatchFiles(Handle(context), &list)
               : api->HrESEBackupGetTruncateLogFiles(Handle(context), &list);
      if (rc == 0) AppendEntries(reply, list);
      if (list) api->ESEBackupFree(list);
      // The closing terminator is added after a failure too, so the body then reads as an empty
      // list.
      reply.AppendNull();
      return static_cast<DWORD>(rc);
    }
    case REMOTE_TRUNCATE_LOGS:
      if (!ctx()) return kBad;
      return static_cast<DWORD>(api->HrESEBackupTruncateLogs(Handle(context)));
    case REMOTE_BACKUP_SETUP:
      if (!ctx() || !args.GetInt64(1, value64) || !args.GetDword(2, value)) return kBad;
      return static_cast<DWORD>(api->HrESEBackupSetup(Handle(context), value64, value));
    case REMOTE_BACKUP_INSTANCE_END:
      if (!ctx() || !args.GetDword(1, value)) return kBad;
      return static_cast<DWORD>(api->HrESEBackupInstanceEnd(Handle(context), value));
    case REMOTE_BACKUP_OPEN_FILE: {
      DWORD sections = 0;
      if (!ctx() || !args.GetText(1, t1) || !args.GetDword(2, value) || !args.GetDword(3, sections)) return kBad;
      // Room for every section asked for; the first one is answered.
      DWORD slots = sections ? sections : 1;
      // The limit bounds both arrays below. A request for 0 sections still gets one slot, because
      // the first elements are read after the call, while the library is given the original count.
      if (slots > 1024) return kBad;
      std::unique_ptr<void*[]> files(new (std::nothrow) void*[slots]());
      std::unique_ptr<LARGE_INTEGER[]> sizes(new (std::nothrow) LARGE_INTEGER[slots]());
      if (!files || !sizes) return REMOTE_STATUS_NO_MEMORY;
      rc = api->HrESEBackupOpenFile(Handle(context), Text(t1), value, sections, files.get(), sizes.get());
      if (rc == 0) {
        AppendHandle(reply, files[0]);
        AppendU64(reply, static_cast<uint64_t>(sizes[0].QuadPart));
      }
      return static_cast<DWORD>(rc);
    }
    case REMOTE_BACKUP_READ_FILE: {
      if (!ctx() || !fileArg() || !args.GetDword(2, value)) return kBad;
      // The bytes are read straight into the reply, behind their count. The
      // size is judged before anything is added to it: a count near 2^32
      // would wrap and pass for a small one.
      const uint64_t needed = static_cast<uint64_t>(value) + 4;
      // A read of 100 bytes needs 104, four of them for the count. A refusal still sends a count
      // of 0, so the body has the same form as that of a read.
      if (value > REMOTE_MAX_REQUEST ||
          (reply.GetAllocatedSize() < needed && !reply.Realloc(static_cast<unsigned>(needed)))) {
        AppendU32(reply, 0);
        return REMOTE_STATUS_NO_MEMORY;
      }
      DWORD read = 0;
      // The data pointer is fetched only here, after Realloc, which may have moved the buffer.
      rc = api->HrESEBackupReadFile(Handle(context), Handle(file), reply.GetData() + 4, value, &read);
      // A failed read, or a count above what was asked for, is sent as 0, which keeps the size set
      // below within the buffer.
      if (rc != 0 || read > value) read = 0;
      PutU32(reply.GetData(), read);
      reply.SetSize(4 + read);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_BACKUP_CLOSE_FILE:
      if (!ctx() || !fileArg()) return kBad;
      return static_cast<DWORD>(api->HrESEBackupCloseFile(Handle(context), Handle(file)));
    case REMOTE_RESTORE_OPEN: {
      if (!args.GetText(0, t1) || !args.GetText(1, t2) || !args.GetText(2, t3) || !args.GetText(3, t4)) return kBad;
      HCCX handle = nullptr;
      rc = api->HrESERestoreOpen(Text(t1), Text(t2), Text(t3), Text(t4), &handle);
      if (rc == 0) AppendHandle(reply, handle);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_RESTORE_REOPEN: {
      if (!args.GetText(0, t1) || !args.GetText(1, t2) || !args.GetText(2, t3)) return kBad;
      HCCX handle = nullptr;
      rc = api->HrESERestoreReopen(Text(t1), Text(t2), Text(t3), &handle);
      if (rc == 0) AppendHandle(reply, handle);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_RESTORE_COMPLETE:
      if (!ctx() || !args.GetText(1, t1) || !args.GetText(2, t2) || !args.GetText(3, t3) || !args.GetDword(4, value))
        return kBad;
      return static_cast<DWORD>(api->HrESERestoreComplete(Handle(context), Text(t1), Text(t2), Text(t3), value));
    case REMOTE_RESTORE_CLOSE:
      if (!ctx() || !args.GetDword(1, value)) return kBad;
      return static_cast<DWORD>(api->HrESERestoreClose(Handle(context), value));
    case REMOTE_RESTORE_SAVE_ENVIRONMENT:
      if (!ctx()) return kBad;
      return static_cast<DWORD>(api->HrESERestoreSaveEnvironment(Handle(context)));
    case REMOTE_RESTORE_ADD_DATABASE: {
      if (!ctx() || !args.GetText(1, t1) || !args.GetGuid(2, guid) || !args.GetText(3, t2)) return kBad;
      WCHAR* list = nullptr;
      rc = api->HrESERestoreAddDatabase(Handle(context), Text(t1), guid, Text(t2), &list);
      if (rc == 0) AppendEntries(reply, list);
      if (list) api->ESERestoreFree(list);
      reply.AppendNull();
      return static_cast<DWORD>(rc);
    }
    case REMOTE_RESTORE_ADD_DATABASE_NS:
      if (!ctx() || !args.GetText(1, t1) || !args.GetGuid(2, guid) || !args.GetText(3, t2) || !args.GetText(4, t3))
        return kBad;
      return static_cast<DWORD>(api->HrESERestoreAddDatabaseNS(Handle(context), Text(t1), guid, Text(t2), Text(t3)));
    case REMOTE_RESTORE_OPEN_FILE: {
      if (!ctx() || !args.GetText(1, t1) || !args.GetDword(2, value)) return kBad;
      DWORD slots = value ? value : 1;
      // The same bound and the same minimum of one slot as for opening a backup file.
      if (slots > 1024) return kBad;
      std::unique_ptr<void*[]> files(new (std::nothrow) void*[slots]());
      if (!files) return REMOTE_STATUS_NO_MEMORY;
      rc = api->HrESERestoreOpenFile(Handle(context), Text(t1), value, files.get());
      if (rc == 0) AppendHandle(reply, files[0]);
      return static_cast<DWORD>(rc);
    }
    case REMOTE_RESTORE_WRITE_FILE: {
      uint32_t length = 0;
      // The length is set by the same call that finds the bytes. They go on to the library without
      // a copy made here; the cast only fits its parameter type.
      const unsigned char* data = args.GetArgument(2, REMOTE_RECORD_RAW, &length);
      if (!ctx() || !fileArg() || !data) return kBad;
      return static_cast<DWORD>(
          api->HrESERestoreWriteFile(Handle(context), Handle(file), const_cast<unsigned char*>(data), length));
    }
    case REMOTE_RESTORE_CLOSE_FILE:
      if (!ctx() || !fileArg()) return kBad;
      return static_cast<DWORD>(api->HrESERestoreCloseFile(Handle(context), Handle(file)));
    default:
      return kBad;
  }
}
