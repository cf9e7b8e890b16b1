/*
 * Runs a CNetworkServerInfo through starting, serving, stopping and restarting, with real loopback
 * clients. The fixture shares one server and one port number: StartOnFreePort or the test itself
 * sets the port, and Echo and StartAgain then use it, so they must come later. Each accepted
 * connection is handled by the procedure passed to Start, here mostly an echo of one line.
 * Failures are told apart by the start of GetErrorText.
 */
#include "util/NetworkServerInfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "util/ThreadManager.h"
#include "testing/LoopbackPort.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

using nettest::Utf8;

namespace {

// Answers one line with the same line, then closes.
DWORD EchoConnection(LPVOID argument) {
  // The socket handle travels in the pointer value itself, so there is nothing to dereference or
  // free.
  CNetworkSocket socket(static_cast<SOCKET>(reinterpret_cast<UINT_PTR>(argument)));
  KString line;
  if (socket.RecvLine(line)) socket.SendLine(line);
  return 0;
}

bool StartsWith(const KString& text, const char* prefix) { return Utf8(text).rfind(prefix, 0) == 0; }

class NetworkServerInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The port locks live under this folder, apart from any real server.
    const char* old = getenv("OVINDO_HOME");
    // The value is copied before setenv, which may invalidate the pointer getenv returned. hadHome
    // keeps an unset variable apart from an empty one.
    if (old) oldHome = old;
    hadHome = old != nullptr;
    setenv("OVINDO_HOME", home.Native().c_str(), 1);
    server.m_strAddress = _T("127.0.0.1");
  }
  void TearDown() override {
    // Stopping comes first, because idle workers would otherwise go on waiting for connections,
    // and the environment is put back only after the threads have ended. Some tests get here with
    // the server already stopped or never started.
    server.Stop();
    EXPECT_TRUE(CThreadManager::WaitForAllAttachedThreads(30000));
    if (hadHome) {
      setenv("OVINDO_HOME", oldHome.c_str(), 1);
    } else {
      unsetenv("OVINDO_HOME");
    }
  }

  // Failures come back as bracketed texts, so a failed comparison shows which step went wrong. An
  // unsuccessful send shows up as a missing reply.
  std::string Echo(const TCHAR* text) {
    CNetworkSocket client;
    if (!client.Connect(_T("127.0.0.1"), static_cast<int>(port))) return "(no connection)";
    client.SendLine(text);
    KString line;
    if (!client.RecvLine(line)) return "(no reply)";
    return Utf8(line);
  }

  ov::test::TempFolder home;
  std::string oldHome;
  bool hadHome = false;
  // Starts `listener` on a free port, which becomes `port`.
  HANDLE StartOnFreePort(LPTHREAD_START_ROUTINE procedure, CNetworkServerInfo& listener) {
    HANDLE thread = nullptr;
    // The lambda may run several times, once per offered port; thread keeps the handle of the last
    // attempt, which is null if none succeeded.
    port = ov::test::StartOnFreePort([&](unsigned free) { return (thread = listener.Start(procedure, free)) != nullptr; });
    return thread;
  }
  HANDLE StartOnFreePort(LPTHREAD_START_ROUTINE procedure) { return StartOnFreePort(procedure, server); }
  // Starts `listener` again on `port`, which another program's connection
  // may hold for a moment.
  bool StartAgain(LPTHREAD_START_ROUTINE procedure, CNetworkServerInfo& listener) {
    return ov::test::StartAgainOnPort(port, [&](unsigned same) { return listener.Start(procedure, same) != nullptr; });
  }
  bool StartAgain(LPTHREAD_START_ROUTINE procedure) { return StartAgain(procedure, server); }

  unsigned port = 0;
  CNetworkServerInfo server;
};

TEST_F(NetworkServerInfoTest, ServesEachConnectionOnAWorkerAndStops) {
  HANDLE thread = StartOnFreePort(EchoConnection);
  ASSERT_NE(thread, nullptr) << Utf8(server.GetErrorText());
  EXPECT_TRUE(server.GetErrorText().IsEmpty());
  EXPECT_TRUE(CThreadManager::IsThreadWorking(thread));
  EXPECT_EQ(Echo(_T("one")), "one");
  EXPECT_EQ(Echo(_T("two")), "two");
  server.Stop();
  // Checked right after Stop, without waiting: Stop must return only when the listen thread has
  // ended.
  EXPECT_FALSE(CThreadManager::IsThreadWorking(thread));
  // A requested stop leaves a text too, so a text that is not empty does not by itself mean an
  // error.
  EXPECT_EQ(Utf8(server.GetErrorText()), "Listen thread was stopped.");
  EXPECT_EQ(Echo(_T("three")), "(no connection)");

  // The port is free again.
  ASSERT_TRUE(StartAgain(EchoConnection)) << Utf8(server.GetErrorText());
  EXPECT_EQ(Echo(_T("again")), "again");
}

// Connections one after the other are served by the same waiting worker
// (starting a thread costs far more than accepting); it ends with the server.
TEST_F(NetworkServerInfoTest, IdleWorkersServeTheNextConnections) {
  // Static, because the procedure must convert to a plain function pointer and so cannot capture.
  // Each thread has its own counted flag and raises the total once, however many connections it
  // serves.
  static std::atomic<int> threads;
  static thread_local bool counted = false;
  threads = 0;
  counted = false;
  server.m_nIdleWorkers = 1;
  server.m_nIdleWorkerTimeout = 600000;  // however slowly the test goes on
  auto echo = [](LPVOID argument) -> DWORD {
    if (!counted) {
      counted = true;
      ++threads;
    }
    return EchoConnection(argument);
  };
  ASSERT_NE(StartOnFreePort(echo), nullptr) << Utf8(server.GetErrorText());
  for (const TCHAR* text : {_T("one"), _T("two"), _T("three")}) {
    EXPECT_EQ(Echo(text), Utf8(text));
    // The worker gives its answer before it returns to wait.
    while (server.GetIdleWorkers() == 0) std::this_thread::yield();
  }
  EXPECT_EQ(threads.load(), 1);
  server.Stop();
  EXPECT_TRUE(CThreadManager::WaitForAllAttachedThreads(30000)) << "the idle worker ended";

  // A worker left without connections ends by itself, the server running on.
  server.m_nIdleWorkerTimeout = 1;
  ASSERT_TRUE(StartAgain(echo)) << Utf8(server.GetErrorText());
  EXPECT_EQ(Echo(_T("last")), "last");
  EXPECT_TRUE(CThreadManager::WaitForAllAttachedThreads(30000));
}

TEST_F(NetworkServerInfoTest, PortZeroStartsNothing) {
  EXPECT_EQ(server.Start(EchoConnection, 0), nullptr);
  EXPECT_EQ(server.IsPortInUse(), 0);
}

TEST_F(NetworkServerInfoTest, OneServerPerPort) {
  ASSERT_NE(StartOnFreePort(EchoConnection), nullptr);
  CNetworkServerInfo second;
  second.m_strAddress = _T("127.0.0.1");
  EXPECT_EQ(second.Start(EchoConnection, port), nullptr);
  EXPECT_TRUE(StartsWith(second.GetErrorText(), "Another process uses the port.")) << Utf8(second.GetErrorText());
  // Asked of an object that is not listening itself: the answer is about the server that holds the
  // port.
  EXPECT_EQ(second.IsPortInUse(), 1);
  server.Stop();
  EXPECT_EQ(second.IsPortInUse(), 0);
  ASSERT_TRUE(StartAgain(EchoConnection, second)) << Utf8(second.GetErrorText());
  EXPECT_EQ(Echo(_T("second")), "second");
}

TEST_F(NetworkServerInfoTest, FailedStartupProcedureFreesThePort) {
  // Returning 0 makes the start fail. The code received is stored through m_pUserValue, so seen
  // ends up holding the last code passed.
  server.m_pStartupProc = [](void* user, int code) {
    *static_cast<int*>(user) = code;
    return 0;
  };
  int seen = 0;
  server.m_pUserValue = &seen;
  // Takes a port without the retrying helper, because this start is meant to fail and must be
  // tried once only.
  port = ov::test::FreeLoopbackPort();
  EXPECT_EQ(server.Start(EchoConnection, port), nullptr);
  EXPECT_EQ(seen, -1);
  EXPECT_TRUE(StartsWith(server.GetErrorText(), "Startup procedure failed")) << Utf8(server.GetErrorText());
  server.m_pStartupProc = nullptr;
  ASSERT_TRUE(StartAgain(EchoConnection)) << Utf8(server.GetErrorText());
  EXPECT_EQ(Echo(_T("after")), "after");
}

TEST_F(NetworkServerInfoTest, PortTakenByAnotherProgram) {
  CNetworkSocket squatter;
  port = static_cast<unsigned>(nettest::ListenOnAnyPort(squatter));
  ASSERT_NE(0u, port);
  EXPECT_EQ(server.Start(EchoConnection, port), nullptr);
  EXPECT_TRUE(StartsWith(server.GetErrorText(), "Can't listen socket [10048 - ")) << Utf8(server.GetErrorText());
  // The squatter is a bare socket without a port lock, so the port does not count as in use
  // although nothing else can listen there.
  EXPECT_EQ(server.IsPortInUse(), 0);
}

TEST_F(NetworkServerInfoTest, RefusedConnectionsAreClosedAndListeningGoesOn) {
  static std::atomic<int> offered{0};
  offered = 0;
  // fetch_add returns the count before adding: the first connection gets 0 and is refused, later
  // ones get 1 and are let in.
  server.m_pAcceptFilter = [](void*, SOCKET) { return offered.fetch_add(1) == 0 ? 0 : 1; };
  ASSERT_NE(StartOnFreePort(EchoConnection), nullptr);
  CNetworkSocket refused;
  ASSERT_TRUE(refused.Connect(_T("127.0.0.1"), static_cast<int>(port)));
  char byte;
  // Connecting succeeds because the system completes it before the filter is asked; the refusal
  // shows only here, as an end of stream (0) or an error (-1).
  EXPECT_LE(refused.Recv(&byte, 1), 0);
  EXPECT_EQ(Echo(_T("let in")), "let in");
  EXPECT_EQ(offered.load(), 2);
}

}  // namespace
