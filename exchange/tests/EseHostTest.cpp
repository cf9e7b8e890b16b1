// esehost, the program: its exit codes and one served connection.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/tests/RequestBuilder.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/NamedPipe.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class EseHostTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    name_ = "esehost_test_" + std::to_string(std::random_device{}());
    library_ = std::string(GetProgramFolder()) + "esebcli2.so";
  }
  void TearDown() override {
    if (pid_ > 0) Wait();
    ov::test::TestHome::TearDown();
  }

  void Start(const std::vector<std::string>& arguments) {
    std::string program = std::string(GetProgramFolder()) + "esehost";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ASSERT_EQ(0, posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ));
  }
  int Wait() {
    int status = 0;
    pid_t pid = pid_;
    pid_ = -1;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  int Run(const std::vector<std::string>& arguments) {
    Start(arguments);
    return Wait();
  }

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
  static int64_t Exchange(HANDLE pipe, const std::string& body) {
    unsigned char header[8];
    PutU32(header, static_cast<uint32_t>(body.size()));
    if (!WritePipe(pipe, header, 4) || !WritePipe(pipe, body.data(), static_cast<DWORD>(body.size()))) return -1;
    if (!ReadPipe(pipe, header, 8)) return -1;
    std::string reply(GetU32(header), '\0');
    if (!reply.empty() && !ReadPipe(pipe, reply.data(), static_cast<DWORD>(reply.size()))) return -1;
    return GetU32(header + 4);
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

  EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, Exchange(pipe, CRequestBuilder(22).Context().Data()));
  // No server root is configured: the library's own error, not 8 (no
  // library) and not 1 (bad request).
  int64_t status = Exchange(pipe, CRequestBuilder(REMOTE_GET_NODES).Text("").Data());
  EXPECT_NE(REMOTE_STATUS_NO_MEMORY, status);
  EXPECT_NE(REMOTE_STATUS_BAD_REQUEST, status);
  EXPECT_NE(0, status);

  unsigned char header[4];
  PutU32(header, REMOTE_MAX_REQUEST + 1);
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
  EXPECT_EQ(REMOTE_STATUS_BAD_REQUEST, Exchange(pipe, std::string(20, '\0')));
  CloseHandle(pipe);
  EXPECT_EQ(0, Wait());
  EXPECT_FALSE(fs::exists(NamedPipeFolder() + "/" + name_));
}

}  // namespace
