/*
 * Feeds valid and deliberately broken request bodies to the remote command parser and dispatcher.
 * CRequestBuilder puts a body together record by record; the tests then read it through
 * CRemoteCommandArguments or send it through the fixture's Dispatch. A body is a row of records,
 * each a 4-byte type, a 4-byte length and the data, starting with the marker and the command, so
 * the arguments begin at byte 24. The status separates the outcomes: 1 for a request that failed
 * the checks, 8 for one that reached the interface.
 */
#include "exchange/RemoteCommandArguments.h"

#include <gtest/gtest.h>

#include <random>

#include "exchange/ESEBackupAPI.h"
#include "exchange/RemoteDispatcher.h"
#include "exchange/tests/RequestBuilder.h"
#include "testing/TestHome.h"

namespace {

// An interface object without library: every call that gets through the
// request checks answers 8, so a 1 shows the request was refused first.
class RemoteCommandArgumentsTest : public ov::test::TestHome {
 protected:
  // The base class must be set up first, because the path of the absent library is built from
  // Home().
  void SetUp() override {
    ov::test::TestHome::SetUp();
    api_ = std::make_unique<CESEBackupAPI>(nullptr, nullptr, (Home() + "/no-library.so").c_str());
    ASSERT_FALSE(api_->IsLoaded());
  }
  // Uses a fresh body and reply for each call, so nothing is carried over from one request to the
  // next.
  DWORD Dispatch(const CRequestBuilder& request) {
    CDynamicMemoryBlock body, reply;
    request.Into(body);
    return DispatchRemoteCommand(body, reply, api_.get());
  }

  std::unique_ptr<CESEBackupAPI> api_;
};

TEST_F(RemoteCommandArgumentsTest, MalformedRequestsAreRefusedWithStatusOne) {
  using B = CRequestBuilder;
  // The value bytes alone, so that rows can wrap them in a record of the wrong type or, written
  // twice, of the wrong width.
  const std::string marker = B::Le(REMOTE_REQUEST_MARKER, 4);
  // Two of the lengths need care. Marker and command take 12 bytes each, so a command record
  // without its value ends at byte 20. A length of 0xFFFFFFF9 plus the 8 header bytes wraps to 1
  // in 32 bits, so an end computed that way would seem to lie inside the body.
  const struct {
    const char* what;
    CRequestBuilder request;
    bool parses;  // the command code is read, an argument is what is wrong
  } rows[] = {
      {"empty body", B(), false},
      {"20 bytes: a command record without its value", B().Dword(REMOTE_REQUEST_MARKER).Header(5, 0), false},
      {"24 bytes: marker and command only", B(REMOTE_BACKUP_END), true},
      {"wrong marker value", B().Dword(0x43211235).Dword(REMOTE_BACKUP_END).Context(), false},
      {"marker of type 4", B().Record(4, marker).Dword(REMOTE_BACKUP_END).Context(), false},
      {"marker 8 bytes wide", B().Record(5, marker + marker).Dword(REMOTE_BACKUP_END).Context(), false},
      {"command of type 4", B().Dword(REMOTE_REQUEST_MARKER).Int64(REMOTE_BACKUP_END).Context(), false},
      {"command 2 bytes wide", B().Dword(REMOTE_REQUEST_MARKER).Record(5, std::string("\3\0", 2)).Context(), false},
      {"type 101 after valid arguments", B(REMOTE_BACKUP_END).Context().Record(101, "x"), false},
      {"length runs past the end", B(REMOTE_BACKUP_END).Context().Header(7, 5).Bytes("abcd"), false},
      {"length near 4 GiB", B(REMOTE_BACKUP_END).Context().Header(7, 0xFFFFFFF9u).Bytes("abcdefgh"), false},
      {"truncated record header", B(REMOTE_BACKUP_END).Context().Bytes(std::string("\1\0\0\0\2", 5)), false},
      {"command 0", B(0).Context(), true},
      {"command 22", B(22).Context(), true},
      {"command -1", B(0xFFFFFFFFu).Context(), false},
      {"context of 4 bytes", B(REMOTE_BACKUP_END).Record(REMOTE_RECORD_CONTEXT, "abcd"), true},
      {"context of 9 bytes", B(REMOTE_BACKUP_END).Record(REMOTE_RECORD_CONTEXT, "abcdefghi"), true},
      {"a DWORD where the context goes", B(REMOTE_BACKUP_END).Dword(1), true},
      {"absent context shifts the file", B(REMOTE_BACKUP_CLOSE_FILE).File(), true},
      {"GUID of 15 bytes", B(REMOTE_RESTORE_ADD_DATABASE).Context().Text("db").Record(6, std::string(15, 1)).Text("s"),
       true},
      {"64-bit id of 4 bytes", B(REMOTE_BACKUP_SETUP).Context().Record(4, "abcd").Dword(1), true},
      {"text of odd length", B(REMOTE_GET_NODES).Record(REMOTE_RECORD_TEXT, std::string("a\0b", 3)), true},
      {"text of one byte", B(REMOTE_GET_NODES).Record(REMOTE_RECORD_TEXT, std::string(1, '\0')), true},
      {"missing last argument", B(REMOTE_RESTORE_COMPLETE).Context().Text("a").Text("b").Text("c"), true},
      {"write without data", B(REMOTE_RESTORE_WRITE_FILE).Context().File(), true},
      {"read count as 64 bits", B(REMOTE_BACKUP_READ_FILE).Context().File().Int64(10), true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CDynamicMemoryBlock body;
    row.request.Into(body);
    CRemoteCommandArguments args(&body);
    // Both kinds of fault end in status 1, so GetCommand has to tell them apart. It returns -1 for
    // a body it cannot parse, which is why the row with command -1 counts as not parsed.
    if (row.parses) EXPECT_NE(-1, args.GetCommand());
    else EXPECT_EQ(-1, args.GetCommand());
    EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, Dispatch(row.request));
  }
}

TEST_F(RemoteCommandArgumentsTest, WellFormedRequestsReachTheInterface) {
  using B = CRequestBuilder;
  // Counterparts to the refused rows: a write needs at least one byte of data, and a text may lack
  // its terminator as long as its length is even.
  const struct {
    const char* what;
    CRequestBuilder request;
  } rows[] = {
      {"end", B(REMOTE_BACKUP_END).Context()},
      {"setup", B(REMOTE_BACKUP_SETUP).Context().Int64(7).Dword(1)},
      {"add database", B(REMOTE_RESTORE_ADD_DATABASE).Context().Text("db").Guid().Text("a")},
      {"write of one byte", B(REMOTE_RESTORE_WRITE_FILE).Context().File().Record(7, "z")},
      {"nodes with an unterminated text", B(REMOTE_GET_NODES).Record(REMOTE_RECORD_TEXT, std::string("a\0b\0", 4))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(REMOTE_STATUS_NO_MEMORY, Dispatch(row.request)) << "got past the checks to the missing library";
  }
}

// A text record without terminator, or a multi-string sent as a single
// terminator, is handed on with two terminators behind it.
TEST_F(RemoteCommandArgumentsTest, TextsAlwaysGetTheirTerminators) {
  // Two terminators are added whatever the data ends with: 4 bytes are 2 units and become 4, a
  // lone terminator becomes 3 units, and 10 bytes are 5 units and become 7.
  const struct {
    std::string data;
    std::u16string expected;
  } rows[] = {
      {std::string("a\0b\0", 4), std::u16string(u"ab\0\0", 4)},
      {std::string(2, '\0'), std::u16string(3, u'\0')},
      {std::string("x\0\0\0y\0\0\0\0\0", 10), std::u16string(u"x\0y\0\0\0\0", 7)},
  };
  for (const auto& row : rows) {
    CDynamicMemoryBlock body;
    CRequestBuilder(REMOTE_GET_NODES).Record(REMOTE_RECORD_TEXT, row.data).Into(body);
    CRemoteCommandArguments args(&body);
    std::u16string text;
    // Arguments are counted from 0 after the marker and the command.
    ASSERT_TRUE(args.GetText(0, text));
    EXPECT_TRUE(text == row.expected) << row.data.size();
  }
}

// Records follow each other without padding, so values sit at any address.
TEST_F(RemoteCommandArgumentsTest, ValuesAtOddAddressesReadWhole) {
  CDynamicMemoryBlock body;
  // The 3 raw bytes shift all that follows: they fill bytes 32 to 34, so the DWORD value starts at
  // 43, the 64-bit value at 55 and the GUID at 71, all odd.
  CRequestBuilder(99).Record(REMOTE_RECORD_RAW, "abc").Dword(0xA1B2C3D4).Int64(0x0102030405060708ULL).Guid(7)
      .Into(body);
  CRemoteCommandArguments args(&body);
  // The parser hands on a command number it does not know; refusing it is left to the dispatcher.
  ASSERT_EQ(99, args.GetCommand());
  uint32_t length = 0;
  const unsigned char* raw = args.GetArgument(0, REMOTE_RECORD_RAW, &length);
  ASSERT_NE(nullptr, raw);
  EXPECT_EQ(3u, length);
  EXPECT_EQ(nullptr, args.GetArgument(0, REMOTE_RECORD_TEXT, &length));
  // The length was 3 after the call before, so this shows that a type mismatch also resets it.
  EXPECT_EQ(0u, length);
  DWORD value = 0;
  uint64_t wide = 0;
  GUID guid{};
  ASSERT_TRUE(args.GetDword(1, value));
  EXPECT_EQ(0xA1B2C3D4u, value);
  ASSERT_TRUE(args.GetInt64(2, wide));
  EXPECT_EQ(0x0102030405060708ULL, wide);
  ASSERT_TRUE(args.GetGuid(3, guid));
  EXPECT_EQ(0x07070707u, guid.Data1);
  EXPECT_FALSE(args.GetDword(4, value)) << "no such argument";
  // Counted back from argument 0, -1 would be the command record, which is itself a DWORD, so a
  // type check alone would not refuse it.
  EXPECT_FALSE(args.GetDword(-1, value));
}

// Every prefix and many random corruptions of valid requests: each answer
// is a status, never a read past the body (the sanitizers watch).
TEST_F(RemoteCommandArgumentsTest, CorruptedRequestsNeverReadPastTheirEnd) {
  using B = CRequestBuilder;
  // Between them these hold contexts, texts, a GUID and DWORDs, so cuts and corruptions fall into
  // records of fixed and of free length.
  const CRequestBuilder valid[] = {
      B(REMOTE_RESTORE_COMPLETE).Context().Text("check").Text("log").Text("SG").Dword(1),
      B(REMOTE_RESTORE_ADD_DATABASE_NS).Context().Text("db").Guid().Text("a").Text("b"),
      B(REMOTE_BACKUP_OPEN_FILE).Context().Text("f.edb").Dword(65536).Dword(1),
  };
  // The fixed seed repeats the same corruptions in each run, so a failure can be reproduced.
  std::mt19937 random(20261213);
  for (const CRequestBuilder& request : valid) {
    const std::string& bytes = request.Data();
    // Stops one byte short of the whole request. Each prefix either cuts a record or, at a record
    // boundary, lacks at least the last argument, so status 1 is the only right answer.
    for (size_t n = 0; n < bytes.size(); ++n) {
      DWORD status = Dispatch(B().Bytes(bytes.substr(0, n)));
      EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, status) << "prefix of " << n << " bytes";
    }
    for (int round = 0; round < 2000; ++round) {
      std::string mutated = bytes;
      // Changes at most three bytes, since positions may repeat and a new value may equal the old
      // one.
      for (int k = 0; k < 3; ++k) mutated[random() % mutated.size()] = static_cast<char>(random());
      DWORD status = Dispatch(B().Bytes(mutated));
      // Both answers are allowed because a changed letter in a text leaves the request valid,
      // while a changed type or length usually does not.
      ASSERT_TRUE(status == REMOTE_STATUS_BAD_REQUEST || status == REMOTE_STATUS_NO_MEMORY) << status;
    }
  }
}

// Byte 20 follows from the layout: 8 header bytes and 4 of value for the marker, then the 8 header
// bytes of the command.
TEST_F(RemoteCommandArgumentsTest, TheLoggedCommandIsTheValueAtByteTwenty) {
  CDynamicMemoryBlock body;
  CRequestBuilder(REMOTE_RESTORE_CLOSE).Context().Dword(0).Into(body);
  EXPECT_EQ(static_cast<uint32_t>(REMOTE_RESTORE_CLOSE), RemoteRequestCommand(body));
  // A value at byte 20 needs 24 bytes, so a body of 23 has none and gives 0. The 0xFF filling
  // would show if the bytes present were read anyway.
  CRequestBuilder().Bytes(std::string(23, '\xff')).Into(body);
  EXPECT_EQ(0u, RemoteRequestCommand(body));
}

}  // namespace
