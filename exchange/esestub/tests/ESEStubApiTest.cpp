/*
 * Calls the library's functions in process against a scripted host on a named pipe, and checks
 * what the caller gets back as well as the request bytes the host received. A test hands Serve the
 * replies in order and makes one call per reply. The library's one connection finds the pipe by a
 * setting on the first forwarded call, so Serve has to come before that call, and the teardown has
 * to unload the connection.
 */
#include "exchange/esestub/ESEStubApi.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommand.h"
#include "exchange/esestub/tests/ScriptedHost.h"
#include "exchange/tests/RequestBuilder.h"
#include "testing/TestHome.h"

namespace {

using B = CRequestBuilder;

// Low byte first, with one two-byte terminator: "SG" becomes the six bytes S 0 G 0 0 0. This holds
// for ASCII input only.
std::string Utf16(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes + std::string(2, '\0');
}

// The library's one connection goes to a scripted host; it is closed after
// each test so that the next one connects afresh.
class ESEStubApiTest : public ov::test::TestHome {
 protected:
  void Serve(std::vector<CScriptedHost::Step> steps) {
    // Made here, after the fixture has set the home of the pipe folder.
    host_ = std::make_unique<CScriptedHost>();
    SetBridgeSetting("CustomBackupApiPipeName", host_->Name());
    host_->Serve(std::move(steps));
  }
  void TearDown() override {
    // The client's end closes first, then the host goes, and the home that holds the pipe folder
    // is torn down last.
    esestub::Unload();
    host_.reset();
    ov::test::TestHome::TearDown();
  }

  std::unique_ptr<CScriptedHost> host_;
  // A handle is passed as the address of eight bytes, which need no terminator; the library sends
  // the bytes, not the address.
  char context_[8] = {'c', 'o', 'n', 't', 'e', 'x', 't', '!'};
  char file_[8] = {'f', 'i', 'l', 'e', '.', '.', '.', '1'};
};

TEST_F(ESEStubApiTest, AReadReplyLargerThanTheBufferGivesTwentyEightAndItsCount) {
  // All 100 announced bytes arrive, but the caller's limit is 10: the call fails, and `read` gives
  // the size that would have been enough.
  Serve({{CScriptedHost::Reply(0, B::Le(100, 4) + std::string(100, 'r'))}});
  char buffer[10] = {};
  DWORD read = 0;
  EXPECT_EQ(REMOTE_STATUS_BUFFER_TOO_SMALL, esestub::HrESEBackupReadFile(context_, file_, buffer, 10, &read));
  EXPECT_EQ(100u, read);
  EXPECT_EQ(std::string(10, '\0'), std::string(buffer, 10)) << "nothing copied";
}

TEST_F(ESEStubApiTest, ReadCountsAreZeroUnlessTheReadSucceeded) {
  // The first reply pairs a failing status with complete data, the second announces 5 bytes and
  // brings 3; only the third may set a count.
  Serve({{CScriptedHost::Reply(0xC8000001u, B::Le(5, 4) + "hello")},
         {CScriptedHost::Reply(0, B::Le(5, 4) + "hel")},
         {CScriptedHost::Reply(0, B::Le(5, 4) + "hello")}});
  char buffer[16] = {};
  DWORD read = 77;
  EXPECT_EQ(static_cast<ESE_RESULT>(0xC8000001u), esestub::HrESEBackupReadFile(context_, file_, buffer, 16, &read));
  EXPECT_EQ(0u, read);
  read = 77;
  EXPECT_EQ(REMOTE_STATUS_NO_MEMORY, esestub::HrESEBackupReadFile(context_, file_, buffer, 16, &read))
      << "fewer bytes than announced";
  EXPECT_EQ(0u, read);
  ASSERT_EQ(0, esestub::HrESEBackupReadFile(context_, file_, buffer, 16, &read));
  EXPECT_EQ(5u, read);
  EXPECT_EQ("hello", std::string(buffer, 5));
  host_->Join();
  // Each request carried the caller's handle bytes and the buffer size.
  CDynamicMemoryBlock body;
  B().Bytes(host_->Requests()[0]).Into(body);
  CRemoteCommandArguments args(&body);
  uint64_t context = 0, file = 0;
  DWORD size = 0;
  ASSERT_TRUE(args.GetHandle(0, REMOTE_RECORD_CONTEXT, context));
  ASSERT_TRUE(args.GetHandle(1, REMOTE_RECORD_FILE, file));
  ASSERT_TRUE(args.GetDword(2, size));
  EXPECT_EQ(0, memcmp(&context, context_, 8));
  EXPECT_EQ(0, memcmp(&file, file_, 8));
  EXPECT_EQ(16u, size);
}

// A read's bytes reach the caller's buffer whole, however the pipe splits
// them, and nothing past the count is touched.
TEST_F(ESEStubApiTest, ReadBytesLandWholeInTheCallersBuffer) {
  struct Row {
    DWORD count, size;
  } rows[] = {{0, 16}, {5, 5}, {7, 4096}, {300000, 300000}, {65536, 65536 + 100}};
  std::vector<CScriptedHost::Step> steps;
  std::vector<std::string> data;
  for (const Row& row : rows) {
    std::string bytes(row.count, '\0');
    // Neighbouring bytes differ and the pattern repeats only after 256, so a lost or shifted piece
    // shows unless its length is a multiple of 256. Count 5 gives 5, 36, 67, 98, 129.
    for (DWORD i = 0; i < row.count; ++i) bytes[i] = static_cast<char>(i * 31 + row.count);
    data.push_back(bytes);
    steps.push_back({CScriptedHost::Reply(0, B::Le(row.count, 4) + bytes)});
  }
  Serve(steps);
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].count);
    // Eight bytes beyond the size passed act as a guard: for count 7 and size 4096, the last check
    // expects 4097 untouched '#'.
    std::string buffer(rows[i].size + 8, '#');
    DWORD read = 77;
    ASSERT_EQ(0, esestub::HrESEBackupReadFile(context_, file_, buffer.data(), rows[i].size, &read));
    EXPECT_EQ(rows[i].count, read);
    EXPECT_TRUE(buffer.compare(0, rows[i].count, data[i]) == 0);
    EXPECT_EQ(std::string(buffer.size() - rows[i].count, '#'), buffer.substr(rows[i].count));
  }
}

// The context esehost gives comes back, byte for byte, in later requests.
TEST_F(ESEStubApiTest, AContextHandleCarriesTheHostsEightBytes) {
  // In order: the context's eight bytes, an instance count of 1, the 64-bit instance id 5, the
  // instance name, a database count of 1 and that database's own fields.
  std::string prepared = "HOSTCTX8" + B::Le(1, 4) + B::Le(5, 8) + Utf16("SG") + B::Le(1, 4) + B::Le(1, 4) +
                         Utf16("db") + Utf16("db.edb") + std::string(16, '\x22');
  Serve({{CScriptedHost::Reply(0, prepared)}, {CScriptedHost::Reply(0, "")}, {CScriptedHost::Reply(0, "")}});
  DWORD count = 0;
  ESE_INSTANCE* instances = nullptr;
  HCCX context = nullptr;
  ASSERT_EQ(0, esestub::HrESEBackupPrepare(nullptr, nullptr, &count, &instances, &context));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(5u, instances[0].hInstanceId);
  EXPECT_TRUE(std::u16string(instances[0].rgDatabase[0].wszDatabaseStreams) == u"db.edb");
  esestub::ESEBackupFreeInstanceInfo(count, instances);
  EXPECT_EQ(0, esestub::HrESEBackupEnd(context));
  // The eight bytes behind the handle must still be readable after the first end, since this call
  // sends them again.
  EXPECT_EQ(0, esestub::HrESEBackupEnd(context)) << "ending twice sends the same bytes";
  host_->Join();
  ASSERT_EQ(3u, host_->Requests().size());
  for (int i : {1, 2}) {
    CDynamicMemoryBlock body;
    B().Bytes(host_->Requests()[i]).Into(body);
    CRemoteCommandArguments args(&body);
    uint64_t sent = 0;
    ASSERT_TRUE(args.GetHandle(0, REMOTE_RECORD_CONTEXT, sent));
    EXPECT_EQ(0, memcmp(&sent, "HOSTCTX8", 8));
  }
}

TEST_F(ESEStubApiTest, AnInstanceWithoutDatabasesCannotBeDecoded) {
  std::string prepared = "HOSTCTX8" + B::Le(1, 4) + B::Le(5, 8) + Utf16("SG") + B::Le(0, 4);
  Serve({{CScriptedHost::Reply(0, prepared)}});
  DWORD count = 0;
  ESE_INSTANCE* instances = nullptr;
  HCCX context = nullptr;
  // The host's status is 0, yet the failed decoding gives an error of its own, and the instance
  // pointer stays null.
  EXPECT_EQ(REMOTE_STATUS_NO_MEMORY, esestub::HrESEBackupPrepare(nullptr, nullptr, &count, &instances, &context));
  EXPECT_EQ(nullptr, instances);
}

TEST_F(ESEStubApiTest, ALogListOfOnlyItsTerminatorIsNoList) {
  Serve({{CScriptedHost::Reply(0, std::string(2, '\0'))}, {CScriptedHost::Reply(0, Utf16("a.log") + "\0\0")}});
  // Starts as a non-null address that is not followed, so the null below proves that the call
  // cleared it.
  WCHAR* files = reinterpret_cast<WCHAR*>(this);
  EXPECT_EQ(0, esestub::HrESEBackupGetLogAndPatchFiles(context_, &files));
  EXPECT_EQ(nullptr, files);
  ASSERT_EQ(0, esestub::HrESEBackupGetLogAndPatchFiles(context_, &files));
  ASSERT_NE(nullptr, files);
  EXPECT_TRUE(std::u16string(files) == u"a.log");
  EXPECT_EQ(0, files[6]) << "two terminators close the list";
  esestub::ESEBackupFree(files);  // the sanitizer's leak check sees it freed
}

// No pipe name is set and no host runs, so the results come from the library alone. The starting
// values, 99 and a non-null pointer, show that the empty list is written out even though the
// result is 1.
TEST_F(ESEStubApiTest, FunctionsAnsweredHereNeedNoHost) {
  DWORD count = 99;
  ESE_REGISTERED* registered = reinterpret_cast<ESE_REGISTERED*>(this);
  EXPECT_EQ(1, esestub::HrESEBackupRestoreGetRegistered(nullptr, nullptr, 1, &count, &registered));
  EXPECT_EQ(nullptr, registered);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(1, esestub::HrESEBackupGetDependencyInfo(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(1, esestub::HrESERestoreGetEnvironment(nullptr, nullptr));
  EXPECT_EQ(1, esestub::HrESERestoreLoadEnvironment(nullptr, nullptr, nullptr));
  EXPECT_EQ(0, esestub::ESERestoreFreeEnvironment(nullptr));
}

}  // namespace
