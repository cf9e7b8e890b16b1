#include "util/AdmittingServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "testing/TestHome.h"
#include "util/ThreadManager.h"
#include "testing/LoopbackPort.h"
#include "util/tests/NetTestSupport.h"

using nettest::Utf8;

namespace {

DWORD LineServerProc(LPVOID socket) {
  CAdmittingServer::ServeAdmitted(socket);
  return 0;
}

KString NoCertificate(KString& error) {
  error = _T("no key here");
  return KString();
}

KString SomeCertificate(KString&) { return _T("/nonexistent/server.pem"); }

// Holds each connection until its client sends a line, answers the line,
// and lets at most `limit` connections in at once.
class CLineServer : public CAdmittingServer {
 public:
  explicit CLineServer(int limit) : m_nLimit(limit) { m_Listener.m_strAddress = _T("127.0.0.1"); }
  ~CLineServer() override { Stop(); }

  BOOL Start(unsigned port, KString (*makeCertificate)(KString&) = SomeCertificate) {
    Stop();
    return Listen(LineServerProc, port, makeCertificate);
  }
  void Stop() {
    StopListening();
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_nServed == 0; });
  }
  int Served() {
    std::lock_guard lock(m_lock);
    return m_nServed;
  }
  void Serve(SOCKET descriptor) override {
    CNetworkSocket socket(descriptor);
    socket.SetTimeouts(30000);
    KString line;
    if (socket.RecvLine(line)) socket.SendLine(line);
    Forget(descriptor);
    socket.Close();
  }

 private:
  bool Admit(SOCKET) override {
    if (m_nServed >= m_nLimit) return false;
    ++m_nServed;
    return true;
  }
  void Release(SOCKET) override { --m_nServed; }

  const int m_nLimit;
  int m_nServed = 0;
};

class AdmittingServerTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
  }
  void TearDown() override {
    EXPECT_TRUE(CThreadManager::WaitForAllAttachedThreads(30000));
    ov::test::TestHome::TearDown();
  }
  // A client connected to the server, or one that is not.
  std::unique_ptr<CNetworkSocket> Connect() {
    auto client = std::make_unique<CNetworkSocket>();
    client->Connect(_T("127.0.0.1"), static_cast<int>(port));
    client->SetTimeouts(30000);
    return client;
  }
  static std::string Ask(CNetworkSocket& client, const TCHAR* text) {
    if (!client.SendLine(text)) return "(not sent)";
    KString line;
    if (!client.RecvLine(line)) return "(no answer)";
    return Utf8(line);
  }
  // Waits, with a deadline, for the server to serve `count` connections.
  static bool WaitForServed(CLineServer& server, int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.Served() != count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return server.Served() == count;
  }

  // Starts `server` on a free port, which becomes `port`.
  bool StartOnFreePort(CLineServer& server) {
    port = ov::test::StartOnFreePort([&server](unsigned free) { return server.Start(free) != FALSE; });
    return port != 0;
  }

  unsigned port = 0;
};

TEST_F(AdmittingServerTest, AConnectionBeyondTheLimitIsClosedAndItsPlaceComesBack) {
  CLineServer server(1);
  ASSERT_TRUE(StartOnFreePort(server)) << Utf8(server.GetErrorText());
  auto first = Connect();
  ASSERT_TRUE(WaitForServed(server, 1));
  // Refused while the first is served: closed without an answer (as an
  // end of the stream or a reset, whichever the system reports first).
  auto second = Connect();
  const std::string refused = Ask(*second, _T("two"));
  EXPECT_TRUE(refused == "(no answer)" || refused.empty()) << refused;
  EXPECT_EQ(1, server.Served());
  EXPECT_EQ("one", Ask(*first, _T("one")));
  ASSERT_TRUE(WaitForServed(server, 0));
  // The first one's place is free again.
  auto third = Connect();
  EXPECT_EQ("three", Ask(*third, _T("three")));
}

TEST_F(AdmittingServerTest, StopRefusesNewConnectionsAndWaitsForThoseUnderWay) {
  CLineServer server(4);
  ASSERT_TRUE(StartOnFreePort(server)) << Utf8(server.GetErrorText());
  auto client = Connect();
  ASSERT_TRUE(WaitForServed(server, 1));
  auto stopped = std::async(std::launch::async, [&server] { server.Stop(); });
  // Still served while the server stops; the stop ends with it.
  EXPECT_EQ("last", Ask(*client, _T("last")));
  stopped.get();
  EXPECT_EQ(0, server.Served());
  CNetworkSocket late;
  EXPECT_FALSE(late.Connect(_T("127.0.0.1"), static_cast<int>(port)));
  // Started again, it takes connections again.
  ASSERT_TRUE(ov::test::StartAgainOnPort(port, [&server](unsigned same) { return server.Start(same) != FALSE; }))
      << Utf8(server.GetErrorText());
  auto again = Connect();
  EXPECT_EQ("again", Ask(*again, _T("again")));
}

TEST_F(AdmittingServerTest, AServerWithoutACertificateDoesNotListen) {
  struct CCase {
    const char* name;
    const TCHAR* file;  // set beforehand
    bool started;
    const char* error;
  };
  const CCase cases[] = {
      {"none can be made", _T(""), false, "no key here"},
      {"one was given", _T("/elsewhere/mine.pem"), true, ""},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.name);
    CLineServer server(1);
    server.SetCertificateFile(row.file);
    if (row.started) {
      port = ov::test::StartOnFreePort([&server](unsigned free) { return server.Start(free, NoCertificate) != FALSE; });
      EXPECT_NE(0u, port);
    } else {
      port = ov::test::FreeLoopbackPort();
      EXPECT_FALSE(server.Start(port, NoCertificate));
    }
    EXPECT_EQ(row.error, Utf8(server.GetErrorText()));
    EXPECT_EQ(Utf8(row.file), Utf8(server.GetCertificate()));
    CNetworkSocket client;
    EXPECT_EQ(row.started, client.Connect(_T("127.0.0.1"), static_cast<int>(port)) != 0);
  }
}

// A socket no server holds (it was let go before its thread took it up) is
// only closed.
TEST_F(AdmittingServerTest, ASocketNoServerAdmittedIsClosed) {
  int ends[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
  CAdmittingServer::ServeAdmitted(reinterpret_cast<LPVOID>(static_cast<uintptr_t>(ends[0])));
  char byte;
  EXPECT_EQ(0, read(ends[1], &byte, 1));
  close(ends[1]);
}

}  // namespace
