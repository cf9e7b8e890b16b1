/*
 * Runs the downloader against a real HTTP and HTTPS server that the fixture starts as a child
 * process before each test and ends after it. SetUp writes the Python script, makes a certificate,
 * spawns the server and reads its two port numbers from a pipe; the tests build addresses from
 * those ports. One test walks a table of good and failing replies with the block cleared first,
 * the other checks that a reply can be appended instead.
 */
#include "engine/http/MemoryWinInetDownloader.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/CharSet.h"
#include "testing/TempFolder.h"
#include "testing/RequiredInCI.h"

// Handed to posix_spawn, so the server runs with the test's own environment.
extern char** environ;

namespace {

// A small HTTP and HTTPS server on loopback ports (Python's standard
// library), started for the test and ended with it.
const char kServer[] = R"(
import http.server, ssl, sys, threading
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        p = self.path
        if p.startswith('/ok'):
            body = b'hello ' + p.encode()
        elif p == '/big':
            body = b'x' * (2 * 1024 * 1024)
        elif p == '/loop':
            self.send_response(302); self.send_header('Location', '/loop'); self.end_headers(); return
        elif p == '/hop':
            self.send_response(302); self.send_header('Location', '/ok-after-hop'); self.end_headers(); return
        elif p == '/to-http':
            self.send_response(302); self.send_header('Location', 'http://127.0.0.1:%d/ok' % plain.server_port); self.end_headers(); return
        else:
            self.send_response(404); self.end_headers(); return
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
plain = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
secure = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=secure.serve_forever, daemon=True).start()
print(plain.server_port, secure.server_port, flush=True)
plain.serve_forever()
)";

// Each test gets a fresh folder, certificate and server. The server binds port 0, so the system
// picks free ports and runs side by side do not collide.
class MemoryWinInetDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/python3", X_OK) != 0 || access("/usr/bin/openssl", X_OK) != 0)
      OV_SKIP_UNLESS_CI() << "needs python3 and openssl";
    ASSERT_TRUE(CMemoryWinInetDownloader::IsAvailable());
    m_Folder.Write("server.py", kServer);
    // The test server's own certificate, for 127.0.0.1.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                           m_Folder.Native("server.key") + " -out " + m_Folder.Native("server.crt") + " 2>/dev/null")
                              .c_str()),
              0);
    int out[2];
    // The child's standard output becomes the write end of this pipe; the script prints its two
    // ports there.
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child has no use for the read end, which belongs to the test.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // A reply cut short by the size limit makes the server complain.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string script = m_Folder.Native("server.py"), crt = m_Folder.Native("server.crt"),
                      key = m_Folder.Native("server.key");
    const char* argv[] = {"/usr/bin/python3", script.c_str(), crt.c_str(), key.c_str(), nullptr};
    ASSERT_EQ(posix_spawn(&m_Server, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The test must drop its own copy of the write end. If the server dies before printing, fscanf
    // then meets the end of the pipe and the assertion fails; with the copy open it would wait for
    // ever.
    close(out[1]);
    FILE* ports = fdopen(out[0], "r");
    // The script prints only after both sockets are listening, so a connection made right after
    // this line is accepted or queued. No waiting or retrying is needed.
    ASSERT_EQ(fscanf(ports, "%d %d", &m_nPlain, &m_nSecure), 2);
    fclose(ports);
  }
  void TearDown() override {
    // SetUp can end before the spawn, and TearDown still runs. With m_Server at 0, kill would
    // signal the test's whole process group.
    if (m_Server > 0) {
      kill(m_Server, SIGTERM);
      // Collects the ended child, so no zombie process stays behind for the next test.
      waitpid(m_Server, nullptr, 0);
    }
  }
  std::string Plain(const std::string& path) { return "http://127.0.0.1:" + std::to_string(m_nPlain) + path; }
  std::string Secure(const std::string& path) { return "https://127.0.0.1:" + std::to_string(m_nSecure) + path; }

  ov::test::TempFolder m_Folder;
  pid_t m_Server = 0;
  int m_nPlain = 0, m_nSecure = 0;
};

// Takes the size from the block, so the bytes need no terminating zero.
std::string Text(const CDynamicMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

TEST_F(MemoryWinInetDownloaderTest, RepliesArriveWholeOrNotAtAll) {
  // Each row gives the address, whether the test certificate is trusted, the expected result, and
  // then the exact body or a part of the error text. "rotocol" leaves out its first letter so that
  // either case of it matches.
  const struct {
    std::string address;
    bool trusted;
    bool ok;
    const char* body;   // when ok
    const char* error;  // part of the error text otherwise
  } rows[] = {
      {Plain("/ok?u=anna"), false, true, "hello /ok?u=anna", ""},
      {Plain("/hop"), false, true, "hello /ok-after-hop", ""},
      {Secure("/ok"), true, true, "hello /ok", ""},
      {Plain("/missing"), false, false, "", "404"},
      {Plain("/loop"), false, false, "", "redirect"},
      {Plain("/big"), false, false, "", "larger"},
      // The system's trust store does not know the test server.
      {Secure("/ok"), false, false, "", "certificate"},
      // What began as https does not go on over plain http.
      {Secure("/to-http"), true, false, "", "rotocol"},
      {"ftp://127.0.0.1/file", false, false, "", "only http"},
  };
  for (const auto& row : rows) {
    // Names the address in a failure's output, since the rows share the same checks.
    SCOPED_TRACE(row.address);
    CDynamicMemoryBlock block(10240);
    // Old content makes the clearing visible: a good reply must equal the body with no "old"
    // before it, and a failed one must leave the block empty.
    block.AppendANSIString("old");
    CMemoryWinInetDownloader download(KString::GetStringFromANSI(row.address.c_str()), block);
    // The limit is 1048576 bytes; /big sends 2097152 and must fail, while the other bodies are a
    // few bytes long.
    download.SetSizeLimit(1024 * 1024);
    // The server's certificate is self-signed, so the file it presents also serves as the trust
    // anchor.
    if (row.trusted) download.SetTrustFile(m_Folder.Path("server.crt"));
    const BOOL ok = download.Download(1);
    const std::string error = reinterpret_cast<const char*>(CImmutableANSIString(download.GetErrorText(), CP_UTF8).GetData());
    EXPECT_EQ(!!ok, row.ok) << error;
    if (row.ok) {
      EXPECT_EQ(Text(block), row.body);
    } else {
      // What arrived before a failure must not stay: /big passes the limit only after part of its
      // body could have been received.
      EXPECT_EQ(block.GetSize(), 0u);
      EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
  }
}

// The argument 0 keeps what the block already holds, where the other test passes 1 to have it
// emptied.
TEST_F(MemoryWinInetDownloaderTest, WithoutClearingTheReplyIsAppended) {
  CDynamicMemoryBlock block;
  block.AppendANSIString("before:");
  CMemoryWinInetDownloader download(KString::GetStringFromANSI(Plain("/ok").c_str()), block);
  ASSERT_TRUE(download.Download(0));
  EXPECT_EQ(Text(block), "before:hello /ok");
  EXPECT_EQ(download.GetStatusCode(), 200);
}

}  // namespace
