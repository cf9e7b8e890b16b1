// The managed computer's command server against peers that do not know the
// password: connections that never answer the TLS hello, or that drip
// their request, hold no slot beyond the logon deadline, and while they
// hold the slots the console's command still gets through.
#include "storage/NetworkClientServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/Socket.h"
#include "storage/tests/NetworkAdminTestSupport.h"
#include "util/tests/NetTestSupport.h"

using netadmintest::Narrow;
using netadmintest::Wide;

namespace {

// A plain TCP connection to the server from a loopback address of its own
// (every 127.x.y.z is this computer), so that a test can be many peers.
class CStranger {
 public:
  CStranger(const char* from, unsigned port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
      if (m_fd >= 0) close(m_fd);
      m_fd = -1;
    }
  }
  CStranger(const CStranger&) = delete;
  CStranger& operator=(const CStranger&) = delete;
  ~CStranger() {
    m_bStop = true;
    if (m_Drip.joinable()) m_Drip.join();
    if (m_pTls) m_pTls->Close();
    if (m_fd >= 0) close(m_fd);
  }
  bool IsOpen() const { return m_fd >= 0; }

  // Takes the console's part of TLS with a certificate of its own.
  bool ActAsConsole(const std::string& key, const std::string& certificate) {
    m_pTls = std::make_unique<CNetworkSocket>(dup(m_fd));
    m_pTls->SetTimeouts(20000);
    return m_pTls->SetSSLServerMode(Wide(key), Wide(certificate)) != 0;
  }
  // Sends the text two bytes at a time, one pair every half second, from
  // a thread of its own, until it is all out or the server closed.
  void Drip(const std::string& text) {
    m_Drip = std::thread([this, text] {
      for (size_t at = 0; at < text.size() && !m_bStop; at += 2) {
        const std::string pair = text.substr(at, 2);
        const int sent = m_pTls ? m_pTls->Send(reinterpret_cast<const unsigned char*>(pair.data()), static_cast<int>(pair.size()))
                                : static_cast<int>(::send(m_fd, pair.data(), pair.size(), MSG_NOSIGNAL));
        if (sent <= 0) return;
        for (int i = 0; i < 5 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  // Whether the server ended the connection within `bound` (what it sends
  // meanwhile, its TLS hello, is read and dropped).
  bool EndedWithin(std::chrono::seconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
      pollfd wait{m_fd, POLLIN, 0};
      if (poll(&wait, 1, 200) <= 0) continue;
      const ssize_t got = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
  }

 private:
  int m_fd = -1;
  std::unique_ptr<CNetworkSocket> m_pTls;
  std::thread m_Drip;
  std::atomic<bool> m_bStop{false};
};

// Strangers that never answer the TLS hello and come back the moment the
// server closes them: `count` threads, alternating between the addresses.
class CReturningStrangers {
 public:
  CReturningStrangers(const std::vector<std::string>& addresses, int count, unsigned port) {
    for (int i = 0; i < count; ++i)
      m_Threads.emplace_back([this, from = addresses[static_cast<size_t>(i) % addresses.size()], port] {
        while (!m_bStop) {
          CStranger stranger(from.c_str(), port);
          if (!stranger.IsOpen()) continue;
          ++m_nConnections;
          while (!m_bStop && !stranger.EndedWithin(std::chrono::seconds(1))) {
          }
        }
      });
  }
  CReturningStrangers(const CReturningStrangers&) = delete;
  CReturningStrangers& operator=(const CReturningStrangers&) = delete;
  ~CReturningStrangers() {
    m_bStop = true;
    for (std::thread& thread : m_Threads) thread.join();
  }
  long Connections() const { return m_nConnections; }

 private:
  std::atomic<bool> m_bStop{false};
  std::atomic<long> m_nConnections{0};
  std::vector<std::thread> m_Threads;
};

// A road from the console to the computer that holds each chunk, either
// way, for `delay` before passing it on: a console far away. It connects
// from 127.0.0.1, as the console does.
class CSlowRelay {
 public:
  CSlowRelay(unsigned target, std::chrono::milliseconds delay) : m_nTarget(target), m_Delay(delay) {
    m_nPort = static_cast<unsigned>(nettest::ListenOnAnyPort(m_Listener, 16));
    m_Accept = std::thread([this] {
      while (!m_bStop) {
        const SOCKET accepted = m_Listener.Accept(nullptr, 100);
        if (accepted == INVALID_SOCKET) continue;
        const SOCKET onward = SocketConnect("127.0.0.1", static_cast<int>(m_nTarget), 10000);
        if (onward == INVALID_SOCKET) {
          closesocket(accepted);
          continue;
        }
        std::lock_guard lock(m_Lock);
        m_Sockets.push_back(accepted);
        m_Sockets.push_back(onward);
        m_Pumps.emplace_back([this, accepted, onward] { Pump(accepted, onward); });
        m_Pumps.emplace_back([this, accepted, onward] { Pump(onward, accepted); });
      }
    });
  }
  CSlowRelay(const CSlowRelay&) = delete;
  CSlowRelay& operator=(const CSlowRelay&) = delete;
  ~CSlowRelay() {
    m_bStop = true;
    m_Accept.join();
    {
      std::lock_guard lock(m_Lock);
      for (SOCKET socket : m_Sockets) shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& pump : m_Pumps) pump.join();
    for (SOCKET socket : m_Sockets) closesocket(socket);
  }
  unsigned GetPort() const { return m_nPort; }

 private:
  void Pump(SOCKET from, SOCKET to) {
    char buffer[65536];
    ssize_t got;
    while ((got = recv(from, buffer, sizeof buffer, 0)) > 0) {
      std::this_thread::sleep_for(m_Delay);
      if (::send(to, buffer, static_cast<size_t>(got), MSG_NOSIGNAL) != got) break;
    }
    shutdown(to, SHUT_WR);
  }

  const unsigned m_nTarget;
  const std::chrono::milliseconds m_Delay;
  CNetworkSocket m_Listener;
  unsigned m_nPort = 0;
  std::atomic<bool> m_bStop{false};
  std::thread m_Accept;
  std::mutex m_Lock;
  std::vector<SOCKET> m_Sockets;
  std::vector<std::thread> m_Pumps;
};

class NetworkClientServerTest : public netadmintest::NetworkAdminTest {
 protected:
  // Waits, a bounded time, until the server holds `count` connections.
  bool Holds(int count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_pServer->GetConnectionCount() != count) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  static std::string Address(int last) { return "127.0.0." + std::to_string(last); }
};

TEST_F(NetworkClientServerTest, StrangersHoldingEverySlotDoNotKeepTheConsoleOut) {
  // Every slot taken by a stranger from an address of its own, none of
  // which answers the TLS hello.
  std::vector<std::unique_ptr<CStranger>> strangers;
  for (int i = 0; i < CNetworkClientServer::MAX_CONNECTIONS; ++i) {
    strangers.push_back(std::make_unique<CStranger>(Address(10 + i).c_str(), m_nPort));
    ASSERT_TRUE(strangers.back()->IsOpen());
  }
  ASSERT_TRUE(Holds(CNetworkClientServer::MAX_CONNECTIONS));
  // The console's connection takes the place of the oldest stranger.
  KString reply;
  EXPECT_EQ(Send(Command(3383), &reply), CNetworkAdminCommandSender::STATE_SUCCESS) << m_LastError;
  EXPECT_EQ(reply, KString(_T("OK")));
  EXPECT_TRUE(strangers[0]->EndedWithin(std::chrono::seconds(30)));

  // One address cannot fill the server: its ninth connection takes the
  // place of its own first, not of anyone else's.
  std::vector<std::unique_ptr<CStranger>> flood;
  for (int i = 0; i <= CNetworkClientServer::MAX_PER_ADDRESS; ++i) {
    flood.push_back(std::make_unique<CStranger>(Address(2).c_str(), m_nPort));
    ASSERT_TRUE(flood.back()->IsOpen());
  }
  EXPECT_TRUE(flood[0]->EndedWithin(std::chrono::seconds(30)));
  EXPECT_FALSE(flood[1]->EndedWithin(std::chrono::seconds(1)));
  EXPECT_EQ(Send(Command(3383), &reply), CNetworkAdminCommandSender::STATE_SUCCESS) << m_LastError;
}

// Sixteen strangers from two addresses fill every slot and come back the
// moment they are closed; the pinned console, far away, still has every
// command answered: the stranger its connection displaced displaces no one
// when it returns, and the console's connection, once its certificate is
// seen, is displaced by no one.
TEST_F(NetworkClientServerTest, StrangersThatComeBackAtOnceDoNotKeepTheConsoleOut) {
  // The console is pinned by its first command.
  ASSERT_EQ(SendReply(Command(3383)), KString(_T("OK"))) << m_LastError;
  CReturningStrangers strangers({Address(2), Address(3)}, CNetworkClientServer::MAX_CONNECTIONS, m_nPort);
  ASSERT_TRUE(Holds(CNetworkClientServer::MAX_CONNECTIONS));
  CSlowRelay relay(m_nPort, std::chrono::milliseconds(25));
  ASSERT_NE(0u, relay.GetPort());
  const unsigned server = m_nPort;
  m_nPort = relay.GetPort();
  int answered = 0;
  const int commands = 11;
  for (int i = 0; i < commands; ++i) {
    KString reply;
    if (Send(Command(3383), &reply) == CNetworkAdminCommandSender::STATE_SUCCESS && reply == KString(_T("OK")))
      ++answered;
    else
      ADD_FAILURE() << "command " << i << ": " << Narrow(reply) << " " << m_LastError;
  }
  m_nPort = server;
  EXPECT_EQ(commands, answered);
  EXPECT_GT(strangers.Connections(), CNetworkClientServer::MAX_CONNECTIONS) << "the strangers came back";
}

// The administrator looks at a new computer's certificate for longer than
// the computer waits for a logon (a person, or the one-at-a-time questions
// of a console that meets many computers): the computer closes the
// connection unread, and the command still goes, once, without a second
// question.
TEST_F(NetworkClientServerTest, ACommandThatWaitedForTheAdministratorOutlivesTheLogonDeadline) {
  m_LogonDeadline = std::chrono::seconds(1);
  ASSERT_TRUE(StartServer(m_Client.m_strAccessPassword));
  CNetworkAdminCommandSender sender(*m_pDatabase, Command(3383), m_Client, static_cast<int>(m_nPort),
                                    Wide(m_ConsoleCertificate), Wide(m_ConsoleKey));
  int asked = 0;
  sender.SetConfirmPeer([&](const KString&, const KString&) {
    ++asked;
    // The answer comes once the computer has given up on this logon.
    EXPECT_TRUE(Holds(0));
    return true;
  });
  EXPECT_EQ(sender.Run(), CNetworkAdminCommandSender::STATE_SUCCESS) << Narrow(sender.GetRequestError());
  EXPECT_EQ(Narrow(sender.GetReply()), "OK");
  EXPECT_EQ(asked, 1);
  // The reply can reach the console before the computer's thread has let
  // the command go: nothing is left under way once it has.
  EXPECT_TRUE(Holds(0));
  EXPECT_EQ(m_pServer->GetCommandCount(), 0);
}

TEST_F(NetworkClientServerTest, AStrangerIsClosedAtTheLogonDeadlineHoweverItSpacesItsBytes) {
  m_LogonDeadline = std::chrono::seconds(1);
  ASSERT_TRUE(StartServer(m_Client.m_strAccessPassword));
  const struct {
    const char* Name;
    bool Tls;
    std::string Drip;
  } rows[] = {
      {"never answers the TLS hello", false, ""},
      {"drips its TLS hello", false, std::string(4096, '\x16')},
      {"drips its request", true, "GET /cgi-bin/checklife.cgi?verify=on&password=x HTTP/1.0\r\n" + std::string(4096, 'x')},
      {"drips after its refusal", true,
       "GET /cgi-bin/checklife.cgi?password=wrong HTTP/1.0\r\nContent-Length: 9999\r\n\r\n" + std::string(4096, 'y')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    CStranger stranger(Address(5).c_str(), m_nPort);
    ASSERT_TRUE(stranger.IsOpen());
    if (row.Tls) ASSERT_TRUE(stranger.ActAsConsole(m_OtherKey, m_OtherCertificate));
    if (!row.Drip.empty()) stranger.Drip(row.Drip);
    // Bounded: far beyond the deadline, and below the minute that each
    // receive may wait without it.
    EXPECT_TRUE(stranger.EndedWithin(std::chrono::seconds(30)));
    EXPECT_TRUE(Holds(0)) << "the slot comes back";
  }
  // A console within the deadline is served as ever.
  EXPECT_EQ(SendReply(Command(3383)), KString(_T("OK")));
}

}  // namespace
