// esehost, the program: its exit codes and one served connection.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exchange/ESEBackupAPI.h"
#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/tests/FileBytes.h"
#include "exchange/tests/RequestBuilder.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/NamedPipe.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"
#include "util/RegUtil.h"

// Start hands this to posix_spawn unchanged, so the host runs with the environment the test
// process has at that moment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs one esehost child at a time: Start records it in pid_, and Wait reaps it and sets pid_ back
// to -1. Wait has no time limit, so the serving tests close their pipe end before they wait.
class EseHostTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    // A random number per test keeps the pipe names of test programs running side by side apart.
    name_ = "esehost_test_" + std::to_string(std::random_device{}());
    library_ = std::string(GetProgramFolder()) + "esebcli2.so";
  }
  void TearDown() override {
    // Reaps a child that a failed assertion left behind; after a normal Wait, pid_ is -1 and
    // nothing is waited for.
    if (pid_ > 0) Wait();
    ov::test::TestHome::TearDown();
  }

  void Start(const std::vector<std::string>& arguments) {
    std::string program = std::string(GetProgramFolder()) + "esehost";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = arguments;
    // argv points into the strings of copies, so that vector must be complete before the first
    // pointer is taken and must live until the spawn.
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ASSERT_EQ(0, posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ));
  }
  // The exit code, or -1 when waitpid fails or a signal ended the child, so a crash matches none
  // of the expected codes.
  int Wait() {
    int status = 0;
    pid_t pid = pid_;
    // Cleared before waiting, so that TearDown does not wait for the same child again.
    pid_ = -1;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  int Run(const std::vector<std::string>& arguments) {
    Start(arguments);
    return Wait();
  }

  // Tries again because the child may not have created its pipe yet. 300 attempts with a wait of
  // up to 100 ms each give it at most about 30 seconds.
  HANDLE Connect() {
    std::string path = "\\\\.\\pipe\\" + name_;
    for (int attempt = 0; attempt < 300; ++attempt) {
      HANDLE pipe = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (pipe != INVALID_HANDLE_VALUE) return pipe;
      WaitNamedPipeA(path.c_str(), 100);
    }
    return INVALID_HANDLE_VALUE;
  }
  // One exchange; the reply status, or -1 when no reply came.
  static int64_t Exchange(HANDLE pipe, const std::string& body, std::string* replyBody = nullptr) {
    // A request is a 4-byte length and the body; a reply begins with 8 bytes, the body length and
    // then the status.
    unsigned char header[8];
    PutU32(header, static_cast<uint32_t>(body.size()));
    if (!WritePipe(pipe, header, 4) || !WritePipe(pipe, body.data(), static_cast<DWORD>(body.size()))) return -1;
    if (!ReadPipe(pipe, header, 8)) return -1;
    std::string reply(GetU32(header), '\0');
    if (!reply.empty() && !ReadPipe(pipe, reply.data(), static_cast<DWORD>(reply.size()))) return -1;
    if (replyBody) *replyBody = reply;
    // Widened from 32 unsigned bits, so a status of 0xFFFFFFFF comes back as 4294967295 and cannot
    // be mistaken for the -1 of a missing reply.
    return GetU32(header + 4);
  }
  // Builds the little-endian value from its highest byte down: 01 02 and six zeros give 0x0201,
  // which is 513. A reply that is too short makes at() throw instead of reading past the end.
  static uint64_t U64At(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
  }

  std::string name_, library_;
  pid_t pid_ = -1;
};

TEST_F(EseHostTest, ExitCodesForItsCommandLine) {
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int code;
  } rows[] = {
      {"nothing", {}, 1},
      {"one word", {name_}, 1},
      {"a leading blank", {"", name_, library_}, 1},
      {"no such library", {name_, Home() + "/none.so"}, 2},
      {"a pipe name that is no file name", {"a/b", library_}, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.code, Run(row.arguments));
  }
  // Covers name_, which the rows with one word, a leading blank and no such library pass to the
  // host.
  EXPECT_FALSE(fs::exists(NamedPipeFolder() + "/" + name_)) << "no pipe left behind";
}

// The library path is everything after the first blank, blanks included; a
// request above the size limit ends serving without a reply.
TEST_F(EseHostTest, ServesOneClientUntilAnOversizedRequest) {
  fs::path folder = fs::path(Home()) / "Program Files" / "Exchange Bin";
  fs::create_directories(folder);
  fs::copy_file(library_, folder / "esebcli2.so");
  Start({name_, (folder / "esebcli2.so").string()});
  HANDLE pipe = Connect();
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe);

  // Command 22 is refused, yet the next exchange uses the same pipe: a bad request does not end
  // the connection.
  EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, Exchange(pipe, CRequestBuilder(22).Context().Data()));
  // No server root is configured: the library's own error, not 8 (no
  // library) and not 1 (bad request).
  int64_t status = Exchange(pipe, CRequestBuilder(REMOTE_GET_NODES).Text("").Data());
  EXPECT_NE(REMOTE_STATUS_NO_MEMORY, status);
  EXPECT_NE(REMOTE_STATUS_BAD_REQUEST, status);
  EXPECT_NE(0, status);

  unsigned char header[4];
  PutU32(header, REMOTE_MAX_REQUEST + 1);
  // Only the length is sent, so the host has to refuse on the announced size without waiting for a
  // body.
  ASSERT_TRUE(WritePipe(pipe, header, 4));
  unsigned char reply[8];
  EXPECT_FALSE(ReadPipe(pipe, reply, 8)) << "no reply";
  CloseHandle(pipe);
  EXPECT_EQ(0, Wait());
}

TEST_F(EseHostTest, AClientThatGoesAwayEndsTheServer) {
  Start({name_, library_});
  HANDLE pipe = Connect();
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
  // Twenty zero bytes hold no valid marker. The answer proves that the host was serving before the
  // client leaves.
  EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, Exchange(pipe, std::string(20, '\0')));
  CloseHandle(pipe);
  EXPECT_EQ(0, Wait());
  EXPECT_FALSE(fs::exists(NamedPipeFolder() + "/" + name_));
}

// A read's size comes from the request: one near 2^32 must be refused as
// too large, not wrap into a small buffer and overrun it; reads larger than
// the first reply block still arrive whole.
TEST_F(EseHostTest, ReadSizesNearTheLimitOfTheirFieldAreRefused) {
  fs::path root = fs::path(Home()) / "exchange";
  fs::path database = root / "SRV1" / "SG1" / "Mailbox" / "mail.edb";
  std::string content(70000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
  esetest::WriteAll(database, content);
  HKEY key = nullptr;
  // Set before Start, because the host is a process of its own and needs the root in place when it
  // serves the requests below.
  ASSERT_TRUE(ruOpenKey(HKEY_LOCAL_MACHINE, EXCHANGE_IS_SERVICE_KEY, &key, 0, KEY_ALL_ACCESS));
  ASSERT_TRUE(ruSetValue(key, "SimulatedServerRoot", root.c_str()));
  RegCloseKey(key);

  Start({name_, library_});
  HANDLE pipe = Connect();
  ASSERT_NE(INVALID_HANDLE_VALUE, pipe);
  std::string reply;
  ASSERT_EQ(0, Exchange(pipe, CRequestBuilder(REMOTE_BACKUP_PREPARE).Text("SRV1").Text("").Data(), &reply));
  // The reply to the prepare request carries the context at byte 0 and the instance at byte 12;
  // the setup request needs both.
  const uint64_t context = U64At(reply, 0);
  const uint64_t instance = U64At(reply, 12);
  ASSERT_EQ(0, Exchange(pipe, CRequestBuilder(REMOTE_BACKUP_SETUP).Context(context).Int64(instance)
                                  .Dword(ESE_BACKUP_TYPE_FULL).Data()));
  ASSERT_EQ(0, Exchange(pipe, CRequestBuilder(REMOTE_BACKUP_OPEN_FILE).Context(context).Text(database.string())
                                  .Dword(65536).Dword(1).Data(), &reply));
  const uint64_t file = U64At(reply, 0);

  // A reply puts a 4-byte count before the data. In 32 bits, 0xFFFFFFFF + 4 wraps to 3 and
  // 0xFFFFFFFC + 4 to 0; the last size is merely one above the limit.
  const uint32_t sizes[] = {0xFFFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFF0u, REMOTE_MAX_REQUEST + 1};
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    EXPECT_EQ(REMOTE_STATUS_NO_MEMORY,
              Exchange(pipe, CRequestBuilder(REMOTE_BACKUP_READ_FILE).Context(context).File(file).Dword(size).Data(),
                       &reply));
    EXPECT_EQ(std::string(4, '\0'), reply) << "a count of 0 and no bytes";
  }
  // The refused reads must leave the file open and its position at the start: asking for 100000
  // bytes now returns all 70000, in a reply of 70004.
  ASSERT_EQ(0, Exchange(pipe, CRequestBuilder(REMOTE_BACKUP_READ_FILE).Context(context).File(file).Dword(100000)
                                  .Data(), &reply));
  ASSERT_EQ(4u + content.size(), reply.size());
  EXPECT_EQ(content.size(), GetU32(reinterpret_cast<const unsigned char*>(reply.data())));
  EXPECT_TRUE(reply.substr(4) == content);
  // The file and the backup context are still open here; the host has to exit with 0 all the same.
  CloseHandle(pipe);
  EXPECT_EQ(0, Wait()) << "served to the end";
}

}  // namespace
