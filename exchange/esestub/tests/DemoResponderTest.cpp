/*
 * Runs ready-made requests through the demo responder in process, with no pipe or host, and checks
 * the status and the reply bytes. A request is built record by record, turned into a body and
 * handed to ExecuteDemoCommand; the handle from an open's reply then goes into later reads, writes
 * and closes. The responder keeps its file records between calls, so the order of calls in a test
 * decides what a read returns.
 */
#include "exchange/esestub/DemoResponder.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommand.h"
#include "exchange/tests/RequestBuilder.h"

namespace {

// The status is 0 for an answered command and 1 for a refused one; the body lives only for this
// call.
DWORD Demo(const CRequestBuilder& request, CDynamicMemoryBlock& reply) {
  CDynamicMemoryBlock body;
  request.Into(body);
  return ExecuteDemoCommand(body, reply);
}

// The 8 handle bytes of a demo file, as a file record takes them.
uint64_t OpenDemoFile(int command) {
  CDynamicMemoryBlock reply;
  CRequestBuilder request(command);
  request.Context().Text("file.edb").Dword(1);
  if (command == REMOTE_BACKUP_OPEN_FILE) request.Dword(1);
  EXPECT_EQ(0u, Demo(request, reply));
  uint64_t handle = 0;
  if (reply.GetSize() >= 8) memcpy(&handle, reply.GetData(), 8);
  return handle;
}

// n = count, then n bytes of 'A'; the count.
uint32_t Read(uint64_t file, uint32_t wanted) {
  CDynamicMemoryBlock reply;
  EXPECT_EQ(0u, Demo(CRequestBuilder(REMOTE_BACKUP_READ_FILE).Context().File(file).Dword(wanted), reply));
  // The largest read asked for here is 65536, so this value cannot be mistaken for a count; 0
  // already means the end of the file.
  if (reply.GetSize() < 4) return 0xFFFFFFFF;
  uint32_t n = GetU32(reply.GetData());
  EXPECT_EQ(4u + n, reply.GetSize());
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(reply.GetData()) + 4, reply.GetSize() - 4) == std::string(n, 'A'));
  return n;
}

// Only the number given to B is sent; `command` serves the trace and the choice of the expected
// status, so a new row must keep the two equal. Some lacking requests miss their last argument,
// others have a record of the wrong kind in its place, such as command 7 with a Dword where its
// Int64 belongs, so both presence and kind are checked.
TEST(DemoResponder, AnswersEveryCommandWithItsArgumentsAndRefusesWithoutThem) {
  using B = CRequestBuilder;
  const struct {
    int command;
    CRequestBuilder complete;
    CRequestBuilder lacking;
  } rows[] = {
      {REMOTE_GET_NODES, B(1).Text("pc"), B(1)},
      {REMOTE_BACKUP_PREPARE, B(2).Text("s").Text("a"), B(2).Text("s")},
      {REMOTE_BACKUP_END, B(3).Context(), B(3).Dword(0)},
      {REMOTE_GET_LOG_AND_PATCH_FILES, B(4).Context(), B(4)},
      {REMOTE_GET_TRUNCATE_LOG_FILES, B(5).Context(), B(5).File()},
      {REMOTE_TRUNCATE_LOGS, B(6).Context(), B(6)},
      {REMOTE_BACKUP_SETUP, B(7).Context().Int64(2).Dword(1), B(7).Context().Dword(2).Dword(1)},
      {REMOTE_BACKUP_INSTANCE_END, B(8).Context().Dword(1), B(8).Context()},
      {REMOTE_BACKUP_OPEN_FILE, B(9).Context().Text("f").Dword(1).Dword(1), B(9).Context().Text("f").Dword(1)},
      {REMOTE_RESTORE_OPEN, B(12).Text("a").Text("b").Text("c").Text("d"), B(12).Text("a").Text("b").Text("c")},
      {REMOTE_RESTORE_REOPEN, B(13).Text("a").Text("b").Text("c"), B(13).Text("a").Text("b")},
      {REMOTE_RESTORE_COMPLETE, B(14).Context().Text("a").Text("b").Text("c").Dword(1),
       B(14).Context().Text("a").Text("b").Text("c")},
      {REMOTE_RESTORE_CLOSE, B(15).Context().Dword(0), B(15).Dword(0)},
      {REMOTE_RESTORE_SAVE_ENVIRONMENT, B(16).Context(), B(16)},
      {REMOTE_RESTORE_ADD_DATABASE, B(17).Context().Text("d").Guid().Text("s"), B(17).Context().Text("d").Text("s")},
      {REMOTE_RESTORE_ADD_DATABASE_NS, B(18).Context().Text("d").Guid().Text("s").Text("t"),
       B(18).Context().Text("d").Guid().Text("s")},
      {REMOTE_RESTORE_OPEN_FILE, B(19).Context().Text("f").Dword(1), B(19).Context().Text("f")},
      {0, B(0).Context(), B().Bytes(std::string(20, '\0'))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    CDynamicMemoryBlock reply;
    // Command 0 is refused even in its complete form, so both requests of that row give 1.
    EXPECT_EQ(row.command ? 0u : 1u, Demo(row.complete, reply));
    EXPECT_EQ(1u, Demo(row.lacking, reply));
  }
}

TEST(DemoResponder, TheStorageGroupDecodesAsTwoDatabasesOfTwoStreams) {
  CRemoteCommand call(REMOTE_BACKUP_PREPARE);
  call.AddString(u"server");
  call.AddString(u"annotation");
  ASSERT_EQ(0u, ExecuteDemoCommand(call.Request(), call.Reply()));
  // The context comes first in the reply, so its 8 bytes must be taken before the instance list is
  // decoded.
  const unsigned char* context = call.TakeReplyBytes(8);
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(std::string(8, '\0'), std::string(reinterpret_cast<const char*>(context), 8));
  DWORD count = 0;
  ESE_INSTANCE* instances = call.ReadInstances(&count);
  ASSERT_NE(nullptr, instances);
  ASSERT_EQ(1u, count);
  EXPECT_EQ(2u, instances[0].hInstanceId);
  EXPECT_TRUE(std::u16string(instances[0].wszInstanceName) == u"Second Storage Group");
  ASSERT_EQ(2u, instances[0].cDatabase);
  const ESE_DATABASE& second = instances[0].rgDatabase[1];
  // A caller reading the display name as a plain text sees the first part.
  EXPECT_TRUE(std::u16string(second.wszDatabaseDisplayName) == u"NAME 1");
  const WCHAR* streams = second.wszDatabaseStreams;
  EXPECT_TRUE(std::u16string(streams) == u"STREAM 1.edb");
  // The streams lie one after another, each with its own terminator: "STREAM 1.edb" is 12
  // characters, so the next starts at index 13.
  streams += std::char_traits<WCHAR>::length(streams) + 1;
  EXPECT_TRUE(std::u16string(streams) == u"STREAM 2.edb");
  EXPECT_EQ(0x01010101u, second.guidDatabase.Data1);
  FreeInstances(instances, count);
}

TEST(DemoResponder, ReadsEndWhenTheFileIsUsedUpAndAClosedFileStillReads) {
  uint64_t file = OpenDemoFile(REMOTE_RESTORE_OPEN_FILE);  // 10000 bytes
  EXPECT_EQ(6000u, Read(file, 6000));
  // Of 10000 bytes 6000 are gone, so asking for 20000 gives the 4000 left, and the next read gives
  // 0 with status 0 rather than an error.
  EXPECT_EQ(4000u, Read(file, 20000));
  EXPECT_EQ(0u, Read(file, 20000));
  CDynamicMemoryBlock reply;
  EXPECT_EQ(0u, Demo(CRequestBuilder(REMOTE_BACKUP_CLOSE_FILE).Context().File(file), reply));
  EXPECT_EQ(0u, Read(file, 1)) << "the record stays after a close";

  // A backup file holds a whole number of 10000-byte blocks, at least one.
  uint64_t backup = OpenDemoFile(REMOTE_BACKUP_OPEN_FILE);
  uint32_t total = 0;
  // The second condition ends the loop on a malformed reply, which would otherwise be added to the
  // total and asked for again.
  for (uint32_t n; (n = Read(backup, 65536)) != 0 && n != 0xFFFFFFFF;) total += n;
  EXPECT_GE(total, 10000u);
  EXPECT_EQ(0u, total % 10000);
}

TEST(DemoResponder, AFileHandleNoDemoFileHasIsRefused) {
  const uint64_t stranger = 0x7766554433221100ULL;
  const CRequestBuilder rows[] = {
      CRequestBuilder(REMOTE_BACKUP_READ_FILE).Context().File(stranger).Dword(10),
      CRequestBuilder(REMOTE_BACKUP_CLOSE_FILE).Context().File(stranger),
      CRequestBuilder(REMOTE_RESTORE_WRITE_FILE).Context().File(stranger).Record(REMOTE_RECORD_RAW, "x"),
      CRequestBuilder(REMOTE_RESTORE_CLOSE_FILE).Context().File(stranger),
  };
  for (const CRequestBuilder& request : rows) {
    CDynamicMemoryBlock reply;
    EXPECT_EQ(1u, Demo(request, reply));
  }
  // The same write with a handle from an open succeeds, which shows that the refusal above came
  // from the handle and not from the shape of the request.
  uint64_t known = OpenDemoFile(REMOTE_RESTORE_OPEN_FILE);
  CDynamicMemoryBlock reply;
  EXPECT_EQ(0u, Demo(CRequestBuilder(REMOTE_RESTORE_WRITE_FILE).Context().File(known).Record(REMOTE_RECORD_RAW, "x"),
                     reply));
  EXPECT_EQ(1u, Demo(CRequestBuilder(REMOTE_RESTORE_WRITE_FILE).Context().File(known), reply)) << "no data";
}

}  // namespace
