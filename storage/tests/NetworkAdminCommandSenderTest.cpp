// The console against a managed computer of the test's own that answers in
// bad faith: a reply dripped two bytes a second ends at the exchange's
// deadline, and a reply that holds line breaks and terminal escapes stays
// one entry of one reply line in the console log.
#include "storage/NetworkAdminCommandSender.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "storage/tests/NetworkAdminTestSupport.h"
#include "util/tests/NetTestSupport.h"

using netadmintest::Narrow;
using netadmintest::Wide;

namespace {

// One connection served as a managed computer would (the TLS client with a
// certificate of its own), but answering with `reply`, dripped two bytes
// every half second when asked.
class CHostileComputer {
 public:
  CHostileComputer(const std::string& pem, std::string reply, bool drip) : m_strReply(std::move(reply)), m_bDrip(drip) {
    m_nPort = static_cast<unsigned>(nettest::ListenOnAnyPort(m_Listener, 4));
    m_bListening = m_nPort != 0;
    m_Thread = std::thread([this, pem] { Serve(Wide(pem)); });
  }
  ~CHostileComputer() {
    m_bStop = true;
    m_Listener.Close();
    m_Thread.join();
  }
  unsigned GetPort() const { return m_nPort; }
  bool IsListening() const { return m_bListening; }

 private:
  void Serve(const KString& pem) {
    const SOCKET accepted = m_Listener.Accept(nullptr, 60000);
    if (accepted == INVALID_SOCKET) return;
    CNetworkSocket socket(accepted);
    socket.SetTimeouts(20000);
    if (!socket.SetSSLClientMode(nullptr, pem, pem)) return;
    // The request's header, up to its blank line.
    std::string header;
    char c;
    while (header.find("\r\n\r\n") == std::string::npos && socket.Recv(&c, 1) == 1) header += c;
    for (size_t at = 0; at < m_strReply.size() && !m_bStop; at += m_bDrip ? 2 : m_strReply.size()) {
      const std::string piece = m_strReply.substr(at, m_bDrip ? 2 : std::string::npos);
      if (socket.Send(reinterpret_cast<const unsigned char*>(piece.data()), static_cast<int>(piece.size())) <= 0) return;
      for (int i = 0; m_bDrip && i < 5 && !m_bStop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  CNetworkSocket m_Listener;
  unsigned m_nPort = 0;
  bool m_bListening = false;
  std::string m_strReply;
  bool m_bDrip;
  std::atomic<bool> m_bStop{false};
  std::thread m_Thread;
};

class NetworkAdminCommandSenderTest : public netadmintest::NetworkAdminTest {
 protected:
  int SendTo(CHostileComputer& computer, KString& reply, DWORD deadline = 0) {
    CNetworkAdminCommandSender sender(*m_pDatabase, Command(3383), m_Client, static_cast<int>(computer.GetPort()),
                                      Wide(m_ConsoleCertificate), Wide(m_ConsoleKey));
    sender.SetConfirmPeer([](const KString&, const KString&) { return true; });
    if (deadline) sender.SetDeadline(deadline);
    const int state = sender.Run();
    reply = sender.GetReply();
    m_LastError = Narrow(sender.GetRequestError());
    return state;
  }
  std::string Log() { return m_Files.Read("console/db/log.txt"); }
};

TEST_F(NetworkAdminCommandSenderTest, AReplyDrippedTwoBytesASecondEndsAtTheDeadline) {
  CHostileComputer computer(m_ComputerPem, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 400\r\n\r\n" +
                                               std::string(400, 'O'),
                            true);
  ASSERT_TRUE(computer.IsListening());
  const auto start = std::chrono::steady_clock::now();
  KString reply;
  EXPECT_EQ(SendTo(computer, reply, 2000), CNetworkAdminCommandSender::STATE_REPLY);
  // Bounded: far beyond the deadline, far below the reply's 100 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
  EXPECT_EQ(Narrow(reply), "The computer did not answer.");
  EXPECT_NE(m_LastError.find("took longer than it may"), std::string::npos) << m_LastError;
}

TEST_F(NetworkAdminCommandSenderTest, AReplyCannotForgeLogEntriesOrCarryTerminalEscapes) {
  const std::string body =
      "Refused\r\n\r\n***********************************************************************\n"
      "01.01.2030 [other-pc] : Update\n< OK\n\x1b[2J\x1b]0;owned\x07\xc2\x9b" "31m\\n done";
  CHostileComputer computer(m_ComputerPem,
                            "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, false);
  ASSERT_TRUE(computer.IsListening());
  KString reply;
  EXPECT_EQ(SendTo(computer, reply), CNetworkAdminCommandSender::STATE_REPLY) << m_LastError;
  EXPECT_EQ(Narrow(reply), body) << "the reply itself is kept whole for the window";
  const std::string log = Log();
  // One entry: one line that starts it, one reply line, the blank line.
  size_t entries = 0, lines = 0;
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1, ++lines)
    if (log[at] == '*') ++entries;
  EXPECT_EQ(entries, 1u) << log;
  EXPECT_EQ(lines, 4u) << log;
  const size_t replyLine = log.find("\n< ");
  ASSERT_NE(replyLine, std::string::npos) << log;
  EXPECT_EQ(log.substr(replyLine + 1),
            "< Refused\\r\\n\\r\\n***********************************************************************\\n"
            "01.01.2030 [other-pc] : Update\\n< OK\\n\\x1B[2J\\x1B]0;owned\\x07\\x9B31m\\\\n done\n\n");
  for (char c : log) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
}

TEST_F(NetworkAdminCommandSenderTest, LogTextEscapesEveryControlCharacter) {
  const struct {
    const char16_t* Text;
    const char* Escaped;
  } rows[] = {
      {u"plain text, ümlaut", "plain text, ümlaut"},
      {u"a\\b", "a\\\\b"},
      {u"tab\there", "tab\\there"},
      {u"\x01\x1f\x7f", "\\x01\\x1F\\x7F"},
      {u"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {u"", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Escaped);
    EXPECT_EQ(Narrow(CNetworkAdminCommandSender::EscapeLogText(row.Text)), row.Escaped);
  }
}

}  // namespace
