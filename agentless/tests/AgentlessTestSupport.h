#pragma once
// Shared by the agent's tests: a private OVINDO_HOME with a PAM
// configuration that accepts the test account with one password, a client
// that speaks the agent's protocol, and the agent's server on a free
// loopback port.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agentless/AgentlessNetworkServer.h"
#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/PamLogon.h"
#include "testing/LoopbackPort.h"
#include "testing/ServerTestSupport.h"
#include "testing/TestHome.h"
#include "util/BlowFish.h"
#include "util/DynamicMemoryBlock.h"
#include "util/NetworkSocket.h"
#include "util/SystemUtil.h"

namespace agenttest {

constexpr const char* PASSWORD = "right password";
constexpr const char* COMPUTER = "TESTPC";

inline std::string Utf8(const KString& text) { return ov::test::ToUtf8(text); }
inline KString Text(const std::string& text) { return ov::test::FromUtf8(text); }

// OVINDO_HOME for one test, with "pam.d/ovindo-agentless" accepting the
// account of this process with PASSWORD only (read in place of the system's
// PAM configuration by this process and by the agent program built for
// tests), and a folder "data/".
class CAgentHome : public ov::test::TestHome {
 protected:
  void SetUp() override {
    ov::test::TestHome::SetUp();
    m_home = Home();
    std::filesystem::create_directories(m_home + "/pam.d");
    std::filesystem::create_directories(m_home + "/data");
    std::string checker = m_home + "/check-password";
    std::ofstream(checker) << "#!/bin/sh\n[ \"$(tr -d '\\000')\" = '" << PASSWORD << "' ]\n";
    std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
    std::ofstream(m_home + "/pam.d/ovindo-agentless")
        << "auth requisite pam_succeed_if.so quiet user = " << Utf8(GetUserNameW()) << "\n"
        << "auth required pam_exec.so quiet expose_authtok " << checker << "\n"
        << "account required pam_permit.so\n";
    SetPamConfigurationFolder((m_home + "/pam.d").c_str());
  }
  void TearDown() override {
    SetPamConfigurationFolder(nullptr);
    ov::test::TestHome::TearDown();
  }

  std::string Data(const std::string& name = "") const { return m_home + "/data/" + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Data(name)).parent_path());
    std::ofstream(Data(name), std::ios::binary) << bytes;
  }
  // The protocol's path of a local path.
  static std::string AgentPath(const std::string& local) { return std::string("\\\\") + COMPUTER + local; }

  std::string m_home;
};

// Bytes 0..n-1 of a recognisable pattern.
inline std::string Pattern(size_t n, unsigned seed = 1) {
  std::string bytes(n, '\0');
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}

struct CReply {
  std::vector<std::string> lines;
  std::string data;
  bool closed = false;  // the connection ended before a whole reply came
  const std::string& First() const {
    static const std::string none;
    return lines.empty() ? none : lines.front();
  }
  std::string Last() const { return lines.empty() ? std::string() : lines.back(); }
};

// The engine's side of a session.
class CAgentClient {
 public:
  explicit CAgentClient(const KString& account = GetUserNameW(), const KString& computer = Text(COMPUTER)) {
    SetBlowfishKeyFromText(m_cipher, MakeSessionKeyText(account, computer));
  }
  CNetworkSocket& Socket() { return m_socket; }
  bool Connect(unsigned port) { return m_socket.Connect(_T("127.0.0.1"), static_cast<int>(port)) != 0; }
  // Connects from `source`, a loopback address of its own (127.0.0.2 ...),
  // as another computer would: the agent counts failures per address.
  bool ConnectFrom(const std::string& source, unsigned port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{}, agent{};
    local.sin_family = agent.sin_family = AF_INET;
    agent.sin_port = htons(static_cast<uint16_t>(port));
    agent.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&agent), sizeof agent) != 0) {
      if (fd >= 0) close(fd);
      return false;
    }
    m_socket.Attach(static_cast<SOCKET>(fd));
    return true;
  }

  std::string Frame(const std::string& line) {
    std::u16string text = Utf8ToUtf16(line);
    std::string plain;
    for (char16_t unit : text) {
      plain += static_cast<char>(unit & 0xFF);
      plain += static_cast<char>(unit >> 8);
    }
    int padded = CBlowFish::GetPaddedLength(static_cast<int>(plain.size()));
    std::string cipher(static_cast<size_t>(padded), '\0');
    if (padded)
      m_cipher.EncryptBuffer(reinterpret_cast<const unsigned char*>(plain.data()),
                             reinterpret_cast<unsigned char*>(cipher.data()), static_cast<int>(plain.size()));
    uint32_t n = static_cast<uint32_t>(padded);
    std::string frame = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                         static_cast<char>(n >> 24)};
    return frame + cipher;
  }
  bool SendRaw(const std::string& bytes) {
    return m_socket.Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) ==
           static_cast<int>(bytes.size());
  }

  CReply ReadReply() {
    CReply reply;
    size_t raw = 0;
    for (;;) {
      KString line;
      if (!m_socket.RecvLine(line)) {
        reply.closed = true;
        return reply;
      }
      std::string text = Utf8(line);
      if (text.empty() && reply.lines.empty()) {
        // RecvLine gives "" once after the peer closed without a line end.
        reply.closed = true;
        return reply;
      }
      reply.lines.push_back(text);
      if (text.rfind("300 ", 0) == 0) raw = std::stoul(text.substr(4));
      if (text == "100 OK") break;
      if (text.rfind("500 ", 0) == 0) return reply;
    }
    if (raw) {
      CDynamicMemoryBlock block(0, 65536);
      if (!m_socket.RecvBlock(block, static_cast<unsigned>(raw)) || block.GetSize() != raw) {
        reply.closed = true;
        return reply;
      }
      reply.data.assign(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
    }
    return reply;
  }
  CReply Request(const std::string& line) {
    if (!SendRaw(Frame(line))) {
      CReply reply;
      reply.closed = true;
      return reply;
    }
    return ReadReply();
  }
  // True when the agent closed the connection: nothing more comes.
  bool IsClosedByPeer() {
    char byte;
    return m_socket.Recv(&byte, 1) <= 0;
  }

 private:
  CBlowFish m_cipher;
  CNetworkSocket m_socket;
};

// Fields of an OPEN reply "200 id,metadata,inline".
struct COpenReply {
  std::string id;
  unsigned long metadata = 0;
  unsigned long inlineSize = 0;
};
inline COpenReply ParseOpen(const CReply& reply) {
  COpenReply open;
  const std::string& line = reply.First();
  if (line.rfind("200 ", 0) != 0) return open;
  size_t comma = line.find(',');
  size_t comma2 = line.find(',', comma + 1);
  open.id = line.substr(4, comma - 4);
  open.metadata = std::stoul(line.substr(comma + 1, comma2 - comma - 1));
  open.inlineSize = std::stoul(line.substr(comma2 + 1));
  return open;
}

// Password guessers: `count` threads, each connected from a loopback
// address of its own (127.0.0.10, 127.0.0.11, ...), sending wrong passwords
// to the agent on `port` until they are stopped. A guesser whose attempt is
// refused tries again after a short pause, as a patient one polls; one whose
// connection ends connects again.
class CGuessers {
 public:
  CGuessers(unsigned port, int count, const KString& computer = Text(COMPUTER))
      : m_computer(computer), m_answers(static_cast<size_t>(count)) {
    for (int i = 0; i < count; ++i) m_threads.emplace_back([this, port, i] { Guess(port, i); });
  }
  ~CGuessers() {
    {
      std::lock_guard lock(m_lock);
      m_stop = true;
      for (CAgentClient* client : m_clients) client->Socket().Close();
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }
  CGuessers(const CGuessers&) = delete;
  CGuessers& operator=(const CGuessers&) = delete;
  // Waits until every guesser had `each` answers to wrong passwords (checked
  // and failed); false when that did not happen within `timeout`.
  bool WaitForFailures(int each, std::chrono::seconds timeout) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
      for (int answers : m_answers)
        if (answers < each) return false;
      return true;
    });
  }

 private:
  void Guess(unsigned port, int index) {
    const std::string source = "127.0.0." + std::to_string(10 + index);
    for (int attempt = 0;; ++attempt) {
      CAgentClient client(GetUserNameW(), m_computer);
      {
        std::lock_guard lock(m_lock);
        if (m_stop) return;
        m_clients.push_back(&client);
      }
      if (client.ConnectFrom(source, port)) {
        for (CReply reply; !(reply = client.Request("LIST guess " + std::to_string(attempt++))).closed;) {
          std::unique_lock lock(m_lock);
          if (m_stop) break;
          if (reply.Last() == "500 The user name or password is incorrect. (1326)") {
            ++m_answers[static_cast<size_t>(index)];
            m_changed.notify_all();
          } else {
            m_changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_stop; });
          }
        }
      }
      std::lock_guard lock(m_lock);
      m_clients.erase(std::find(m_clients.begin(), m_clients.end(), &client));
      if (m_stop) return;
    }
  }

  const KString m_computer;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_stop = false;
  std::vector<int> m_answers;
  std::vector<CAgentClient*> m_clients;
  std::vector<std::thread> m_threads;
};

// A home with the agent's server started on a free port.
class CAgentServerHome : public CAgentHome {
 protected:
  // Starts the server on a free port (another one while another program
  // takes the port first).
  bool Start() {
    m_settings.strComputerName = Text(COMPUTER);
    m_settings.strAccountName = GetUserNameW();
    m_settings.strLogPath = Text(m_home + "/agent.log");
    return ov::test::StartOnFreePort([this](unsigned port) {
             m_settings.nPort = port;
             m_server = std::make_unique<CAgentlessNetworkServer>(m_settings);
             return m_server->Start() != FALSE;
           }) != 0;
  }
  void TearDown() override {
    if (m_server) m_server->Stop();
    m_server.reset();
    CAgentHome::TearDown();
  }
  CAgentlessSettings m_settings;
  std::unique_ptr<CAgentlessNetworkServer> m_server;
};

// The agent's server with TLS, and the engine's key and certificate in one
// PEM file (m_pem), as the engine's record of the computer keeps them.
class CAgentTlsServerHome : public CAgentServerHome {
 protected:
  void SetUp() override {
    CAgentServerHome::SetUp();
    std::string key, certificate;
    ASSERT_TRUE(servertest::MakeServerCertificate(m_home, key, certificate));
    m_pem = m_home + "/engine.pem";
    std::ifstream keyFile(key), certificateFile(certificate);
    std::ofstream(m_pem) << keyFile.rdbuf() << certificateFile.rdbuf();
    m_settings.nSSLFlags = 1;
    ASSERT_TRUE(Start());
  }
  std::string m_pem;
};

}  // namespace agenttest
