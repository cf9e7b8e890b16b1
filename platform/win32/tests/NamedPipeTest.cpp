#include "platform/win32/NamedPipe.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/time.h>
#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "platform/win32/tests/ForkedChild.h"
#include "testing/TestHome.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDuplex = PIPE_ACCESS_DUPLEX;
constexpr DWORD kByteMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT;

// Every test has a pipe folder of its own under its OVINDO_HOME and a
// random pipe name in it.
class NamedPipeTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    name_ = "test_" + std::to_string(std::random_device{}());
    path_ = "\\\\.\\pipe\\" + name_;
  }
  void TearDown() override {
    for (HANDLE handle : {client_, server_})
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    ov::test::TestHome::TearDown();
  }

  HANDLE CreateServer() { return CreateNamedPipeA(path_.c_str(), kDuplex, kByteMode, 1, 4096, 4096, 0, nullptr); }
  HANDLE OpenClient() {
    return CreateFileA(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  std::string SocketFile() const { return NamedPipeFolder() + "/" + name_; }

  static bool Write(HANDLE handle, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  }
  // Reads until n bytes arrived or the peer is gone.
  static std::string Read(HANDLE handle, size_t n) {
    std::string bytes;
    char buffer[256];
    while (bytes.size() < n) {
      DWORD read = 0;
      if (!ReadFile(handle, buffer, static_cast<DWORD>(std::min(n - bytes.size(), sizeof buffer)), &read, nullptr) ||
          read == 0)
        break;
      bytes.append(buffer, read);
    }
    return bytes;
  }

  // The user that the forked children become.
  static bool NobodyIds(uid_t& uid, gid_t& gid) {
    const passwd* entry = getpwnam("nobody");
    if (!entry || geteuid() != 0) return false;
    uid = entry->pw_uid;
    gid = entry->pw_gid;
    return true;
  }

  std::string name_, path_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

TEST_F(NamedPipeTest, ServerAndClientExchangeBytesBothWays) {
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  struct stat st;
  ASSERT_EQ(0, stat(NamedPipeFolder().c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777) << "the pipe folder is the user's alone";

  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  // The client came before the wait: it counts as connected.
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));

  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  std::thread writer([&] { EXPECT_TRUE(Write(client_, big)); });
  EXPECT_TRUE(Read(server_, big.size()) == big);
  writer.join();
  ASSERT_TRUE(Write(server_, "reply"));
  EXPECT_EQ("reply", Read(client_, 5));

  // A second ConnectNamedPipe on a connected instance says so.
  EXPECT_FALSE(ConnectNamedPipe(server_, nullptr));
  EXPECT_EQ(ERROR_PIPE_CONNECTED, GetLastError());
}

TEST_F(NamedPipeTest, OnlyOneClientIsServedUntilTheServerDisconnectsIt) {
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  // A second client that came while the first was not yet accepted is
  // dropped with the name: it never gets a byte from the server.
  HANDLE early = OpenClient();
  ASSERT_NE(early, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));
  EXPECT_EQ("", Read(early, 1));
  CloseHandle(early);

  // While the first is connected the pipe is not to be found.
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenClient());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(WaitNamedPipeA(path_.c_str(), 1));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, GetLastError());

  ASSERT_TRUE(DisconnectNamedPipe(server_));
  EXPECT_EQ("", Read(client_, 1)) << "the dropped client sees the end";
  EXPECT_TRUE(WaitNamedPipeA(path_.c_str(), 1));
  HANDLE next = OpenClient();
  ASSERT_NE(next, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));
  EXPECT_TRUE(Write(next, "2nd"));
  EXPECT_EQ("2nd", Read(server_, 3));
  CloseHandle(next);
}

TEST_F(NamedPipeTest, ANameInUseOrMalformedCannotBeCreated) {
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateServer());
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());

  const struct {
    const char* path;
  } malformed[] = {
      {"\\\\.\\pipe\\"}, {"\\\\.\\pipe\\.."}, {"\\\\.\\pipe\\a/b"}, {"\\\\.\\pipes\\x"}, {"/tmp/x"},
  };
  for (const auto& row : malformed) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNamedPipeA(row.path, kDuplex, kByteMode, 1, 0, 0, 0, nullptr));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
  }
  std::string tooLong = "\\\\.\\pipe\\" + std::string(201, 'n');
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateNamedPipeA(tooLong.c_str(), kDuplex, kByteMode, 1, 0, 0, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            CreateNamedPipeA(path_.c_str(), kDuplex, PIPE_TYPE_MESSAGE, 1, 0, 0, 0, nullptr));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
}

// SIGPIPE as the program that uses the pipes left it: the default, which
// ends the process.
class CDefaultBrokenPipeSignal {
 public:
  CDefaultBrokenPipeSignal() {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fallback, &saved_);
  }
  ~CDefaultBrokenPipeSignal() { sigaction(SIGPIPE, &saved_, nullptr); }
  static bool IsDefault() {
    struct sigaction current {};
    return sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL;
  }

 private:
  struct sigaction saved_ {};
};

TEST_F(NamedPipeTest, APeerThatWentAwayEndsReadsAndFailsWrites) {
  CDefaultBrokenPipeSignal defaultSignal;
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;

  DWORD read = 1;
  char byte;
  EXPECT_TRUE(ReadFile(client_, &byte, 1, &read, nullptr));
  EXPECT_EQ(0u, read);
  // The process lives on (no SIGPIPE) and the writes report the broken
  // pipe; the process's handling of the signal was not changed for that.
  DWORD written = 0;
  EXPECT_FALSE(WriteFile(client_, "x", 1, &written, nullptr));
  EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());
  EXPECT_FALSE(WriteNamedPipeParts(client_, "x", 1, "y", 1));
  EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());
  EXPECT_TRUE(CDefaultBrokenPipeSignal::IsDefault());
  // The name went with the server.
  EXPECT_FALSE(fs::exists(SocketFile()));
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenClient());
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(NamedPipeTest, WholeTransfersTakeBothPartsOrSayWhyNot) {
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsConnectedNamedPipe(server_)) << "no client yet";
  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));
  EXPECT_TRUE(IsConnectedNamedPipe(server_));
  EXPECT_TRUE(IsConnectedNamedPipe(client_));

  // Far more than the socket holds at once, so both sides go in pieces.
  std::string head = "HEAD", body(2 << 20, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 13);
  std::thread writer([&] {
    EXPECT_TRUE(WriteNamedPipeParts(client_, head.data(), 4, body.data(), static_cast<DWORD>(body.size())));
  });
  std::string gotHead(4, '\0'), gotBody(body.size(), '\0');
  EXPECT_TRUE(ReadNamedPipeParts(server_, gotHead.data(), 4, gotBody.data(), static_cast<DWORD>(body.size())));
  writer.join();
  EXPECT_EQ(head, gotHead);
  EXPECT_TRUE(gotBody == body);

  // A peer that goes before the count is complete ends the read.
  ASSERT_TRUE(Write(client_, "abc"));
  CloseHandle(client_);
  client_ = INVALID_HANDLE_VALUE;
  char bytes[8];
  EXPECT_FALSE(ReadNamedPipeParts(server_, bytes, 2, bytes + 2, 6));
  EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());
  EXPECT_FALSE(WriteNamedPipeParts(server_, "a", 1, "b", 1));
  EXPECT_EQ(ERROR_BROKEN_PIPE, GetLastError());

  // Other handles are refused, not read as files.
  HANDLE file = CreateFileA((std::string(getenv("OVINDO_HOME")) + "/plain").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  EXPECT_FALSE(IsConnectedNamedPipe(file));
  EXPECT_FALSE(WriteNamedPipeParts(file, "a", 1, "b", 1));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(ReadNamedPipeParts(file, bytes, 1, bytes + 1, 1));
  EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
  CloseHandle(file);
}

TEST_F(NamedPipeTest, WaitingForAPipeThatNeverComesTimesOut) {
  EXPECT_FALSE(WaitNamedPipeA(path_.c_str(), 20));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, GetLastError());
  EXPECT_FALSE(WaitNamedPipeA(path_.c_str(), NMPWAIT_USE_DEFAULT_WAIT));
  EXPECT_EQ(ERROR_SEM_TIMEOUT, GetLastError());
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WaitNamedPipeA(path_.c_str(), 20));
}

// Even with the folder opened to everybody by mistake, the server takes no
// client of another user and goes on waiting for its own.
TEST_F(NamedPipeTest, TheServerDropsAClientOfAnotherUser) {
  uid_t uid;
  gid_t gid;
  if (!NobodyIds(uid, gid)) GTEST_SKIP() << "needs root and the user nobody";
  server_ = CreateServer();
  ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  std::string socketFile = SocketFile();
  for (fs::path folder = fs::path(socketFile).parent_path(); folder.string().size() >= Home().size();
       folder = folder.parent_path())
    ASSERT_EQ(0, chmod(folder.c_str(), 0711));
  ASSERT_EQ(0, chmod(socketFile.c_str(), 0777));

  BOOL connected = FALSE;
  std::thread serving([&] { connected = ConnectNamedPipe(server_, nullptr); });
  ForkedChild stranger([&](const ForkedChild::ChildSide&) {
    if (setgid(gid) != 0 || setuid(uid) != 0) return 10;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", socketFile.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 11;
    // Were the stranger served, no byte would come either: the guard keeps
    // that fault from hanging the test.
    timeval guard{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    char byte;
    // The server drops the connection: the end, not a byte.
    ssize_t n = read(fd, &byte, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 12;
  });
  ASSERT_TRUE(stranger.Started());
  EXPECT_EQ(0, stranger.Wait());

  client_ = OpenClient();
  ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  serving.join();
  ASSERT_TRUE(connected);
  ASSERT_TRUE(Write(server_, "ours"));
  EXPECT_EQ("ours", Read(client_, 4));
}

// The client side checks the server's user in the same way.
TEST_F(NamedPipeTest, AClientRefusesAServerOfAnotherUser) {
  uid_t uid;
  gid_t gid;
  if (!NobodyIds(uid, gid)) GTEST_SKIP() << "needs root and the user nobody";
  char pattern[] = "/tmp/ovpipeXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  std::string open = pattern;
  ASSERT_EQ(0, chmod(open.c_str(), 0777));
  std::string foreign = open + "/sock";
  ForkedChild stranger([&](const ForkedChild::ChildSide& side) {
    if (setgid(gid) != 0 || setuid(uid) != 0) return 10;
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", foreign.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) return 11;
    side.Report('l');
    side.NextOrder();
    return 0;
  });
  ASSERT_TRUE(stranger.Started());
  ASSERT_EQ('l', stranger.NextReport());
  // A name in our folder that leads to the stranger's socket.
  ASSERT_EQ(0, symlink(foreign.c_str(), SocketFile().c_str()));
  EXPECT_EQ(INVALID_HANDLE_VALUE, OpenClient());
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  stranger.Order('q');
  EXPECT_EQ(0, stranger.Wait());
  fs::remove_all(open);
}

}  // namespace
