/*
 * Answers remote commands with fixed sample data, without calling a backup library.
 * ExecuteDemoCommand checks that the expected arguments are present with the right types, appends
 * a reply through the small writers above it and returns 0, or returns 1 with an empty reply.
 * Files opened by one command are kept in a process-wide list, where later read, write and close
 * commands find them by their 8 handle bytes.
 */
#include "exchange/esestub/DemoResponder.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "util/DynamicMemoryBlock.h"

namespace {

// One file opened through the demo; its 8 handle bytes are its serial
// number as eight hexadecimal digits.
struct CDemoFileInfo {
  // Not terminated: eight digits fill it exactly, so it is copied and compared by length and not
  // as a string.
  char handle[8];
  // Bytes that reads can still deliver. Only the read command lowers it.
  int64_t remaining;
};

// Entries are not removed, not even by a close command. Serial numbers come from the list's size,
// so removing one would hand out a handle twice. The unique_ptr keeps each entry at its address
// when the vector grows.
struct CDemoFiles {
  std::mutex lock;
  std::vector<std::unique_ptr<CDemoFileInfo>> files;
};

// Built on first use, which C++ makes safe between threads.
CDemoFiles& DemoFiles() {
  static CDemoFiles files;
  return files;
}

CDemoFileInfo* NewDemoFile(int64_t size) {
  CDemoFiles& files = DemoFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  auto file = std::make_unique<CDemoFileInfo>();
  char text[16];
  // The first file gets "00000001", the tenth "0000000A". The number is taken under the lock, so
  // two threads cannot get the same one.
  snprintf(text, sizeof text, "%08X", static_cast<unsigned>(files.files.size() + 1));
  memcpy(file->handle, text, 8);
  file->remaining = size;
  files.files.push_back(std::move(file));
  return files.files.back().get();
}

// Returns null both for a missing or wrongly typed argument and for an unknown handle. The pointer
// outlives the lock because entries stay in the list.
CDemoFileInfo* FindDemoFile(const CRemoteCommandArguments& args, int n) {
  uint32_t length;
  const unsigned char* bytes = args.GetArgument(n, REMOTE_RECORD_FILE, &length);
  if (!bytes) return nullptr;
  CDemoFiles& files = DemoFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  for (auto& file : files.files)
    if (memcmp(file->handle, bytes, 8) == 0) return file.get();
  return nullptr;
}

void U32(CDynamicMemoryBlock& reply, uint32_t value) {
  unsigned char bytes[4];
  PutU32(bytes, value);
  reply.Append(bytes, 4);
}

// The low half goes first: 0x0000000100000002 is written as 2 and then 1.
void U64(CDynamicMemoryBlock& reply, uint64_t value) {
  U32(reply, static_cast<uint32_t>(value));
  U32(reply, static_cast<uint32_t>(value >> 32));
}

// Lengths are in bytes, two for each UTF-16 unit, so a two-letter text appends 4 bytes before its
// terminator.
void Text(CDynamicMemoryBlock& reply, const char16_t* text) {
  reply.Append(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::char_traits<char16_t>::length(text) * 2));
  reply.AppendNull();
}

// At most 16 bytes may be asked for, the size of the array.
void Zero(CDynamicMemoryBlock& reply, unsigned n) {
  static const unsigned char zeros[16] = {};
  reply.Append(zeros, n);
}

// The leading 2 matches the two pairs of texts after it. The GUID is 16 bytes of value 1, the same
// for each database.
void Database(CDynamicMemoryBlock& reply, const char16_t* n1, const char16_t* s1, const char16_t* n2,
              const char16_t* s2) {
  U32(reply, 2);
  Text(reply, n1);
  Text(reply, s1);
  Text(reply, n2);
  Text(reply, s2);
  unsigned char guid[16];
  memset(guid, 1, sizeof guid);
  reply.Append(guid, 16);
}

}  // namespace

// Carries out one request. Arguments are tested before anything is appended, so a refused command
// leaves the reply empty.
DWORD ExecuteDemoCommand(const CDynamicMemoryBlock& request, CDynamicMemoryBlock& reply) {
  reply.SetSize(0);
  CRemoteCommandArguments args(&request);
  uint32_t len;
  // Tests presence and type only; the length goes into a shared variable that nothing reads.
  auto has = [&](int n, uint32_t type) { return args.GetArgument(n, type, &len) != nullptr; };
  // Accepts any context argument in first place. Its value is not compared with the handle given
  // out earlier.
  auto ctx = [&] { return has(0, REMOTE_RECORD_CONTEXT); };
  constexpr uint32_t T = REMOTE_RECORD_TEXT, D = REMOTE_RECORD_DWORD;
  switch (args.GetCommand()) {
    case REMOTE_GET_NODES:
      if (!has(0, T)) return 1;
      U32(reply, 1), U32(reply, 0), Text(reply, u"root server");
      U32(reply, 2), U32(reply, 1), Text(reply, u"DEMO-SERVER");
      U32(reply, 2), U32(reply, 1), Text(reply, u"server 2");
      return 0;
    case REMOTE_BACKUP_PREPARE:
      if (!has(0, T) || !has(1, T)) return 1;
      Zero(reply, 8);
      U32(reply, 1);
      U64(reply, 2);
      Text(reply, u"Second Storage Group");
      // Must agree with the number of Database calls below it.
      U32(reply, 2);
      Database(reply, u"name 1", u"stream 1.edb", u"name 2", u"stream 2.edb");
      Database(reply, u"NAME 1", u"STREAM 1.edb", u"NAME 2", u"STREAM 2.edb");
      return 0;
    case REMOTE_BACKUP_END:
    case REMOTE_TRUNCATE_LOGS:
    case REMOTE_RESTORE_SAVE_ENVIRONMENT:
      return ctx() ? 0 : 1;
    case REMOTE_GET_LOG_AND_PATCH_FILES:
    case REMOTE_GET_TRUNCATE_LOG_FILES: {
      if (!ctx()) return 1;
      // Both commands share one reply layout; the different names show which of the two was
      // answered.
      bool first = args.GetCommand() == REMOTE_GET_LOG_AND_PATCH_FILES;
      Text(reply, first ? u"LOG 10.log" : u"LOG 20.log");
      Text(reply, first ? u"LOG 11.log" : u"LOG 21.log");
      // One more terminator after the last name ends the list.
      reply.AppendNull();
      return 0;
    }
    case REMOTE_BACKUP_SETUP:
      return ctx() && has(1, REMOTE_RECORD_INT64) && has(2, D) ? 0 : 1;
    case REMOTE_BACKUP_INSTANCE_END:
    case REMOTE_RESTORE_CLOSE:
      return ctx() && has(1, D) ? 0 : 1;
    case REMOTE_BACKUP_OPEN_FILE: {
      if (!ctx() || !has(1, T) || !has(2, D) || !has(3, D)) return 1;
      static std::minstd_rand random(std::random_device{}());
      // The remainder gives 0 to 9, so the file holds between 10000 and 100000 bytes in steps of
      // 10000.
      CDemoFileInfo* file = NewDemoFile(static_cast<int64_t>(random() % 10 + 1) * 10000);
      reply.Append(reinterpret_cast<const unsigned char*>(file->handle), 8);
      U64(reply, 10000);
      return 0;
    }
    case REMOTE_BACKUP_READ_FILE: {
      CDemoFileInfo* file = ctx() ? FindDemoFile(args, 1) : nullptr;
      DWORD wanted = 0;
      if (!file || !args.GetDword(2, wanted)) return 1;
      // The wanted size is taken as signed, so a value above 0x7FFFFFFF turns negative and is
      // raised to 0 below. With 10000 bytes left, reads of 6000 return 6000, then 4000, then 0,
      // and the last still succeeds.
      int64_t n = std::min<int64_t>(static_cast<int32_t>(wanted), file->remaining);
      if (n < 0) n = 0;
      U32(reply, static_cast<uint32_t>(n));
      unsigned char letters[10240];
      memset(letters, 'A', sizeof letters);
      // Sends the letters in pieces of the array's size: 25000 bytes go out as 10240, 10240 and
      // 4520.
      for (int64_t left = n; left > 0; left -= sizeof letters)
        reply.Append(letters, static_cast<unsigned>(std::min<int64_t>(left, sizeof letters)));
      file->remaining -= n;
      return 0;
    }
    case REMOTE_BACKUP_CLOSE_FILE:
    case REMOTE_RESTORE_CLOSE_FILE:
      // Closing only checks that the handle is known; the entry stays listed.
      return ctx() && FindDemoFile(args, 1) ? 0 : 1;
    case REMOTE_RESTORE_OPEN:
      if (!has(0, T) || !has(1, T) || !has(2, T) || !has(3, T)) return 1;
      Zero(reply, 8);
      return 0;
    case REMOTE_RESTORE_REOPEN:
      if (!has(0, T) || !has(1, T) || !has(2, T)) return 1;
      Zero(reply, 8);
      return 0;
    case REMOTE_RESTORE_COMPLETE:
      return ctx() && has(1, T) && has(2, T) && has(3, T) && has(4, D) ? 0 : 1;
    // Replies with the stream names, whereas the variant below takes one more text and sends back
    // no data.
    case REMOTE_RESTORE_ADD_DATABASE:
      if (!ctx() || !has(1, T) || !has(2, REMOTE_RECORD_GUID) || !has(3, T)) return 1;
      Text(reply, u"stream 1.edb");
      Text(reply, u"stream 2.edb");
      reply.AppendNull();
      return 0;
    case REMOTE_RESTORE_ADD_DATABASE_NS:
      return ctx() && has(1, T) && has(2, REMOTE_RECORD_GUID) && has(3, T) && has(4, T) ? 0 : 1;
    case REMOTE_RESTORE_OPEN_FILE: {
      if (!ctx() || !has(1, T) || !has(2, D)) return 1;
      // The size plays no part in writing, as the write command does not look at it.
      CDemoFileInfo* file = NewDemoFile(10000);
      reply.Append(reinterpret_cast<const unsigned char*>(file->handle), 8);
      return 0;
    }
    case REMOTE_RESTORE_WRITE_FILE:
      // The data must be there but is not kept.
      return ctx() && FindDemoFile(args, 1) && has(2, REMOTE_RECORD_RAW) ? 0 : 1;
    default:
      return 1;
  }
}
