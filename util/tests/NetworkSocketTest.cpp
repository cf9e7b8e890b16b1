/*
 * Drives CNetworkSocket over real loopback connections: line and block transfer, time limits,
 * closing, file sending and TLS. The base fixture keeps one listener, and Pair turns it into a
 * connected client and server for each case. Large transfers and TLS handshakes need both ends
 * active at once, so one end runs on another thread and is joined or awaited before its result is
 * judged. The TLS fixture adds certificates on top, and a last group runs without OpenSSL in a
 * process of its own.
 */
#include "util/NetworkSocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/win32/OpenSsl.h"
#include "util/DynamicMemoryBlock.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"
#include "testing/RequiredInCI.h"

using nettest::Text;
using nettest::Utf8;

namespace {

std::string Bytes(const CDynamicMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

// Bytes depend on their position, so lost, repeated or shifted pieces show in a comparison. The i
// / 7 term stops the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is 36.
std::string Pattern(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return data;
}

// Sends the bytes as they are, without the line end SendLine adds; zero bytes go out too, since
// the length comes from the string's size.
int SendRaw(CNetworkSocket& socket, const std::string& bytes) {
  return socket.Send(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

class NetworkSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.Listen(0, 8, _T("127.0.0.1")));
    // Listening on port 0 lets the system choose; the chosen number is read back for Pair to
    // connect to.
    ASSERT_TRUE(listener.GetAddress(address, &port, 0));
  }

  // A connected pair: the client connects, the server side is accepted.
  void Pair(CNetworkSocket& client, CNetworkSocket& server, const TCHAR* host = _T("127.0.0.1")) {
    KString target(host);
    // Connecting before accepting works on one thread, because the system completes the connection
    // and queues it in the listener's backlog.
    ASSERT_TRUE(client.Connect(target, port)) << GetSocketError();
    SOCKET accepted = listener.Accept(nullptr, 10000);
    ASSERT_NE(accepted, INVALID_SOCKET);
    server.Attach(accepted);
  }

  CNetworkSocket listener;
  char address[CNetworkSocket::ADDRESS_LENGTH] = "";
  int port = 0;
};

TEST_F(NetworkSocketTest, LinesTravelBothWays) {
  CNetworkSocket client, server;
  Pair(client, server);
  EXPECT_FALSE(client.IsSSL());
  // The result counts the line end: 5 characters plus CR LF make 7. Likewise "250 OK" below gives
  // 6 + 2 = 8.
  ASSERT_EQ(client.SendLine(_T("hello")), 7);
  KString line;
  ASSERT_EQ(server.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "hello");
  ASSERT_EQ(SendFormattedLine(server, 1, _T("%d %s"), 250, _T("OK")), 8);
  ASSERT_EQ(client.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "250 OK");

  KString peer;
  int peerPort = 0;
  // A last argument of 1 asks for the other end's address, 0 for the socket's own.
  ASSERT_TRUE(server.GetAddress(peer, &peerPort, 1));
  EXPECT_EQ(Utf8(peer), "127.0.0.1");
  EXPECT_GT(peerPort, 0);
}

TEST_F(NetworkSocketTest, ConnectsByNameAndOverIPv6) {
  CNetworkSocket v6listener;
  if (!v6listener.Listen(0, 4, _T("::1"))) GTEST_SKIP() << "no IPv6 loopback here";
  int v6port = 0;
  char text[CNetworkSocket::ADDRESS_LENGTH];
  ASSERT_TRUE(v6listener.GetAddress(text, &v6port, 0));
  EXPECT_STREQ(text, "::1");
  CNetworkSocket client;
  ASSERT_TRUE(client.Connect(_T("::1"), v6port));
  CNetworkSocket server(v6listener.Accept(nullptr, 10000));
  ASSERT_TRUE(server.IsOpen());
  ASSERT_EQ(client.SendLine(_T("six")), 5);
  KString line;
  ASSERT_EQ(server.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "six");

  CNetworkSocket byName;
  // The fixture listens on IPv4 only. Where localhost also resolves to ::1, Connect has to go on
  // to the next address when the first one refuses.
  ASSERT_TRUE(byName.Connect(_T("localhost"), port));
}

TEST_F(NetworkSocketTest, RecvLineSplitsJoinsAndLimits) {
  // Two bytes per character show that the limit counts characters: 9999 of them are 19998 bytes
  // and pass, while a line of 10000 one-byte characters is refused.
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < CNetworkSocket::MAX_LINE_LENGTH; ++i) s += "\xC3\xA4";  // 9999 x U+00E4
    return s;
  }();
  struct Row {
    const char* name;
    std::string sent;
    bool closeAfter;
    std::vector<std::pair<int, std::string>> expected;  // result and line per call
  } rows[] = {
      {"two lines in one packet", "ab\r\ncd\r\n", false, {{1, "ab"}, {1, "cd"}}},
      {"peer closes without line end", "abc", true, {{1, "abc"}, {1, ""}}},
      {"empty line", "\r\nx\r\n", false, {{1, ""}, {1, "x"}}},
      {"zero byte left out", std::string("a\0b\r\n", 5), false, {{1, "ab"}}},
      {"lone carriage return kept", "a\rb\r\n", false, {{1, "a\rb"}}},
      {"longest line, split over receives", umlauts + "\r\n", false, {{1, umlauts}}},
      {"over-long line is refused, the next one read",
       std::string(20000, 'x') + "\r\nnext\r\n", false, {{0, ""}, {1, "next"}}},
      {"one character too many", std::string(CNetworkSocket::MAX_LINE_LENGTH + 1, 'y') + "\r\nz\r\n", false,
       {{0, ""}, {1, "z"}}},
      {"over-long line without end, peer closes", std::string(30000, 'q'), true, {{0, ""}, {1, ""}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CNetworkSocket client, server;
    Pair(client, server);
    // The sender runs beside the reader: a long line does not fit into the
    // socket buffers at once.
    std::thread sender([&] {
      SendRaw(client, row.sent);
      if (row.closeAfter) client.Close();
    });
    for (const auto& [result, text] : row.expected) {
      // Filled beforehand, so that a call which returns without setting the line is noticed; a
      // refused line and an ended stream must both leave it empty.
      KString line(_T("stale"));
      // The end of the stream also gives 1 with an empty line, just like a line that really is
      // empty, so the result alone does not tell them apart. 0 stands for a refused line, whose
      // rest is skipped up to its line end.
      int got = server.RecvLine(line);
      EXPECT_EQ(got, result);
      if (result == 0) {
        EXPECT_EQ(GetSocketError(), WSAEMSGSIZE);
      }
      EXPECT_EQ(Utf8(line), text);
    }
    sender.join();
  }
}

TEST_F(NetworkSocketTest, BytesReadAheadForALineGoToTheNextReceive) {
  CNetworkSocket client, server;
  Pair(client, server);
  const std::string body = Pattern(40000);
  std::thread sender([&] { SendRaw(client, "HEADER\r\n" + body + "tail"); });
  KString line;
  ASSERT_EQ(server.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "HEADER");
  CDynamicMemoryBlock block;
  // RecvLine may have taken part of the body from the connection along with the header; RecvBlock
  // must deliver those bytes first, then read on.
  ASSERT_EQ(server.RecvBlock(block, 40000), 1);
  EXPECT_EQ(Bytes(block), body);
  char tail[4];
  int got = 0;
  // Recv may return fewer bytes than asked for, so the four are collected in a loop.
  while (got < 4) {
    int n = server.Recv(tail + got, 4 - got);
    ASSERT_GT(n, 0);
    got += n;
  }
  EXPECT_EQ(std::string(tail, 4), "tail");
  sender.join();
}

TEST_F(NetworkSocketTest, RecvBlockUntilCloseAndShortBlocks) {
  CNetworkSocket client, server;
  Pair(client, server);
  const std::string data = Pattern(300000);
  std::thread sender([&] {
    SendRaw(client, data);
    client.Close();
  });
  CDynamicMemoryBlock block;
  // A request for 0 bytes succeeds and takes nothing from the stream: the next call still receives
  // the data from its first byte.
  EXPECT_EQ(server.RecvBlock(block, 0), 1);
  EXPECT_EQ(block.GetSize(), 0u);
  // The largest size serves as "until the peer closes"; the block ends up with the size of what
  // came, here 300000 bytes.
  ASSERT_EQ(server.RecvBlock(block, 0xFFFFFFFFu), 1);
  EXPECT_EQ(Bytes(block), data);
  // More was asked for than came before the close: success, fewer bytes.
  CDynamicMemoryBlock more;
  EXPECT_EQ(server.RecvBlock(more, 10), 1);
  EXPECT_EQ(more.GetSize(), 0u);
  sender.join();
}

TEST_F(NetworkSocketTest, HalfClosedConnectionStillSendsTheOtherWay) {
  CNetworkSocket client, server;
  Pair(client, server);
  ASSERT_EQ(client.SendLine(_T("last words")), 12);
  // Only the sending direction is shut, on the raw descriptor. The server then reads an end of
  // stream, yet the client can still receive.
  ASSERT_EQ(shutdown(static_cast<int>(client.GetSocket()), SHUT_WR), 0);
  KString line;
  ASSERT_EQ(server.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "last words");
  char byte;
  EXPECT_EQ(server.Recv(&byte, 1), 0);
  ASSERT_EQ(server.SendLine(_T("reply")), 7);
  ASSERT_EQ(client.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "reply");
}

// On Linux, writing to a connection the peer has closed raises SIGPIPE, which by default ends the
// process. Reaching the checks shows that the failure arrives as a result instead.
TEST_F(NetworkSocketTest, SendToAClosedPeerFailsWithoutEndingTheProcess) {
  CNetworkSocket client, server;
  Pair(client, server);
  server.Close();
  const std::string chunk(65536, 'z');
  int result = 0;
  // The first sends can still succeed into the socket buffers, so sending is repeated until one
  // fails, for at most 1000 chunks of 64 KiB.
  for (int i = 0; i < 1000 && result >= 0; ++i) result = SendRaw(client, chunk);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(GetSocketError(), WSAECONNRESET);
  EXPECT_EQ(SendRaw(server, "x"), -1);
  char byte;
  EXPECT_EQ(server.Recv(&byte, 1), -1);
}

TEST_F(NetworkSocketTest, RefusedConnectionAndTimeOuts) {
  CNetworkSocket probe;
  ASSERT_TRUE(probe.Listen(0, 1, _T("127.0.0.1")));
  int freePort = 0;
  char text[CNetworkSocket::ADDRESS_LENGTH];
  ASSERT_TRUE(probe.GetAddress(text, &freePort, 0));
  // Closing the probe leaves a port number on which nobody listens, so that the connection is
  // refused.
  probe.Close();
  CNetworkSocket refused;
  EXPECT_EQ(refused.Connect(_T("127.0.0.1"), freePort), 0);
  EXPECT_EQ(GetSocketError(), WSAECONNREFUSED);
  EXPECT_FALSE(refused.IsOpen());

  // A limit of 0 only looks: with no connection waiting, it reports a time-out at once.
  EXPECT_EQ(listener.Accept(nullptr, 0), INVALID_SOCKET);
  EXPECT_EQ(GetSocketError(), WSAETIMEDOUT);

  CNetworkSocket client, server;
  Pair(client, server);
  ASSERT_TRUE(client.SetTimeouts(100));
  char byte;
  EXPECT_EQ(client.Recv(&byte, 1), -1);
  EXPECT_EQ(GetSocketError(), WSAETIMEDOUT);
  KString line;
  // A time-out gives 0, unlike a closed peer, which gives 1 with an empty line.
  EXPECT_EQ(client.RecvLine(line), 0);

  timeval none{0, 0};
  int readable = -1;
  // Select returns 1 for success even when nothing is ready; the flag carries the answer. It
  // starts at -1 to show that it is written.
  ASSERT_EQ(client.Select(&none, &readable, nullptr, nullptr), 1);
  EXPECT_EQ(readable, 0);
  ASSERT_EQ(server.SendLine(_T("now")), 5);
  timeval wait{10, 0};
  ASSERT_EQ(client.Select(&wait, &readable, nullptr, nullptr), 1);
  EXPECT_EQ(readable, 1);
}

TEST_F(NetworkSocketTest, NoDelayIsSwitchedOnTheConnectionAndFailsWhenClosed) {
  CNetworkSocket client, server;
  Pair(client, server);
  // Asks the system for the option itself, so the check does not rely on what the class remembers.
  auto noDelay = [&] {
    int value = -1;
    socklen_t size = sizeof(value);
    EXPECT_EQ(getsockopt(static_cast<int>(server.GetSocket()), IPPROTO_TCP, TCP_NODELAY, &value, &size), 0);
    return value != 0;
  };
  EXPECT_FALSE(noDelay());
  ASSERT_TRUE(server.SetNoDelay(1));
  EXPECT_TRUE(noDelay());
  ASSERT_TRUE(server.SetNoDelay(0));
  EXPECT_FALSE(noDelay());
  // Data still flows both ways with it on.
  ASSERT_TRUE(server.SetNoDelay(1));
  ASSERT_EQ(server.SendLine(_T("reply")), 7);
  KString line;
  ASSERT_EQ(client.RecvLine(line), 1);
  EXPECT_EQ(Utf8(line), "reply");
  server.Close();
  EXPECT_FALSE(server.SetNoDelay(1));
  EXPECT_EQ(GetSocketError(), WSAENOTSOCK);
}

TEST_F(NetworkSocketTest, CloseFromAnotherThreadEndsBlockedCalls) {
  CNetworkSocket client, server;
  Pair(client, server);
  auto receive = std::async(std::launch::async, [&] {
    char byte;
    return server.Recv(&byte, 1);
  });
  // Without a time limit and with no client coming, only the Close below can end this call. If
  // Close did not wake it, get() would wait for ever.
  auto accept = std::async(std::launch::async, [&] { return listener.Accept(nullptr, -1); });
  server.Close();
  listener.Close();
  // Close may come before or during the receive, so both an end of stream and an error are
  // accepted.
  EXPECT_LE(receive.get(), 0);
  EXPECT_EQ(accept.get(), INVALID_SOCKET);
  server.Close();  // twice is harmless
  char byte;
  EXPECT_EQ(server.Recv(&byte, 1), -1);
}

TEST_F(NetworkSocketTest, SendFileAndStream) {
  ov::test::TempFolder folder;
  const std::string data = Pattern(1 << 20);
  const std::string path = folder.Native("payload.bin");
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  CNetworkSocket client, server;
  Pair(client, server);
  std::thread sender([&] {
    // The payload is 1 MiB and goes out twice, by path and by stream. That is sent from its own
    // thread, so that a full socket buffer cannot block the reader.
    EXPECT_EQ(client.SendFile(Text(path)), 1);
    FILE* stream = fopen(path.c_str(), "rb");
    EXPECT_EQ(client.SendStream(stream), 1);
    // SendStream leaves the stream open; closing it remains the caller's task.
    fclose(stream);
  });
  CDynamicMemoryBlock block;
  ASSERT_EQ(server.RecvBlock(block, static_cast<unsigned>(2 * data.size())), 1);
  EXPECT_EQ(Bytes(block), data + data);
  sender.join();
  EXPECT_EQ(client.SendFile(Text(folder.Native("missing.bin"))), 0);
  // A file that cannot be opened is reported through GetLastError, not through GetSocketError.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

class NetworkSocketTlsTest : public NetworkSocketTest {
 protected:
  void SetUp() override {
    if (!CNetworkSocket::IsSSLEnabled()) OV_SKIP_UNLESS_CI() << "OpenSSL 3 is not installed";
    NetworkSocketTest::SetUp();
    ASSERT_TRUE(nettest::MakeCertificate(folder, "server", serverCert));
    ASSERT_TRUE(nettest::MakeCertificate(folder, "client", clientCert));
    // As well formed as the other two, so a check against it fails only because it is not the
    // pinned certificate.
    ASSERT_TRUE(nettest::MakeCertificate(folder, "other", otherCert));
  }
  ov::test::TempFolder folder;
  nettest::CertificatePair serverCert, clientCert, otherCert;
};

TEST_F(NetworkSocketTlsTest, BothRoleOrdersCarryData) {
  // Which side connected and which side is the TLS client are independent; both combinations must
  // work.
  for (bool connectorIsClient : {true, false}) {
    SCOPED_TRACE(connectorIsClient ? "connecting side is the TLS client" : "accepting side is the TLS client");
    CNetworkSocket connector, acceptor;
    Pair(connector, acceptor);
    CNetworkSocket& tlsClient = connectorIsClient ? connector : acceptor;
    CNetworkSocket& tlsServer = connectorIsClient ? acceptor : connector;
    // Each side of a handshake waits for the other's messages, so one runs on another thread; on a
    // single thread the first call would block.
    auto server = std::async(std::launch::async, [&] {
      return tlsServer.SetSSLServerMode(Text(serverCert.key), Text(serverCert.certificate));
    });
    ASSERT_EQ(tlsClient.SetSSLClientMode(), 1) << Utf8(CNetworkSocket::GetSSLErrorText());
    ASSERT_EQ(server.get(), 1);
    EXPECT_TRUE(tlsClient.IsSSL());
    // No certificate was pinned: the connection is encrypted, but nothing was proved about who the
    // peer is.
    EXPECT_FALSE(tlsClient.IsPeerVerified());
    const std::string data = Pattern(200000);
    std::thread sender([&] { SendRaw(tlsServer, "line\r\n" + data); });
    KString line;
    ASSERT_EQ(tlsClient.RecvLine(line), 1);
    EXPECT_EQ(Utf8(line), "line");
    CDynamicMemoryBlock block;
    ASSERT_EQ(tlsClient.RecvBlock(block, static_cast<unsigned>(data.size())), 1);
    EXPECT_EQ(Bytes(block), data);
    sender.join();
    // A clean close reaches the peer as the end of the stream.
    tlsServer.Close();
    char byte;
    EXPECT_EQ(tlsClient.Recv(&byte, 1), 0);
  }
}

TEST_F(NetworkSocketTlsTest, SslSuffixOfTheHostMakesATlsClient) {
  CNetworkSocket client;
  auto server = std::async(std::launch::async, [&] {
    CNetworkSocket accepted(listener.Accept(nullptr, 10000));
    // The handshake has to run here, because Connect with the (ssl) suffix returns only after both
    // the connection and the handshake. "!" marks a failure on this side.
    if (!accepted.SetSSLServerMode(Text(serverCert.key), Text(serverCert.certificate))) return std::string("!");
    KString line;
    accepted.RecvLine(line);
    return Utf8(line);
  });
  ASSERT_EQ(client.Connect(_T("127.0.0.1(ssl)"), port), 1) << Utf8(CNetworkSocket::GetSSLErrorText());
  EXPECT_TRUE(client.IsSSL());
  client.SendLine(_T("secret-free hello"));
  EXPECT_EQ(server.get(), "secret-free hello");
}

TEST_F(NetworkSocketTlsTest, PinnedCertificatesAreChecked) {
  struct Row {
    const char* name;
    const nettest::CertificatePair* serverPinsClient;  // null: no client certificate asked for
    const nettest::CertificatePair* clientPresents;
    const nettest::CertificatePair* clientPinsServer;
    bool succeeds;
  } rows[] = {
      {"client pins the right server", nullptr, nullptr, &serverCert, true},
      {"client pins another certificate", nullptr, nullptr, &otherCert, false},
      {"server pins the client's certificate", &clientCert, &clientCert, &serverCert, true},
      {"client presents no certificate", &clientCert, nullptr, nullptr, false},
      {"client presents another certificate", &clientCert, &otherCert, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CNetworkSocket client, server;
    Pair(client, server);
    auto serverResult = std::async(std::launch::async, [&] {
      // The text is kept in a named variable, because the pointer passed below points into it and
      // must stay valid during the call. A null pointer, not an empty path, means that nothing is
      // pinned.
      KString pin = row.serverPinsClient ? Text(row.serverPinsClient->certificate) : KString();
      int ok = server.SetSSLServerMode(Text(serverCert.key), Text(serverCert.certificate),
                                       row.serverPinsClient ? static_cast<const TCHAR*>(pin) : nullptr);
      // A failed side closes, so that the other never waits for it.
      if (!ok) server.Close();
      return ok;
    });
    KString pin = row.clientPinsServer ? Text(row.clientPinsServer->certificate) : KString();
    KString key = row.clientPresents ? Text(row.clientPresents->key) : KString();
    KString certificate = row.clientPresents ? Text(row.clientPresents->certificate) : KString();
    int clientOk = client.SetSSLClientMode(row.clientPinsServer ? static_cast<const TCHAR*>(pin) : nullptr,
                                           row.clientPresents ? static_cast<const TCHAR*>(key) : nullptr,
                                           row.clientPresents ? static_cast<const TCHAR*>(certificate) : nullptr);
    // Fetched right after the handshake and before any other socket call, on the thread that made
    // it.
    KString why = CNetworkSocket::GetSSLErrorText();
    if (!clientOk) client.Close();
    int serverOk = serverResult.get();
    if (row.succeeds) {
      EXPECT_EQ(clientOk, 1) << Utf8(why);
      EXPECT_EQ(serverOk, 1);
      EXPECT_EQ(client.IsPeerVerified(), row.clientPinsServer != nullptr);
      EXPECT_EQ(server.IsPeerVerified(), row.serverPinsClient != nullptr);
    } else {
      // Only one side may notice the failure: in TLS 1.3 a client can finish its handshake before
      // the server has judged the client's certificate. So it is required only that not both
      // succeed.
      EXPECT_FALSE(clientOk && serverOk);
      EXPECT_FALSE(client.IsPeerVerified());
      EXPECT_FALSE(server.IsPeerVerified());
    }
  }
}

TEST_F(NetworkSocketTlsTest, HandshakeFailuresAreReported) {
  CNetworkSocket client, server;
  Pair(client, server);
  // The peer speaks no TLS and goes away.
  auto plain = std::async(std::launch::async, [&] {
    char buffer[512];
    // Waiting for the client's first bytes puts the close in the middle of the handshake.
    server.Recv(buffer, sizeof(buffer));
    server.Close();
  });
  EXPECT_EQ(client.SetSSLClientMode(), 0);
  EXPECT_FALSE(client.IsSSL());
  EXPECT_FALSE(Utf8(CNetworkSocket::GetSSLErrorText()).empty());
  plain.get();

  CNetworkSocket unused;
  // A socket that was never connected cannot start TLS.
  EXPECT_EQ(unused.SetSSLServerMode(Text(serverCert.key), Text(serverCert.certificate)), 0);
  CNetworkSocket a, b;
  Pair(a, b);
  // Nobody answers a handshake on the other end, so this call returns only because the missing key
  // file is found before the handshake begins.
  EXPECT_EQ(b.SetSSLServerMode(Text(folder.Native("no-key.pem")), Text(serverCert.certificate)), 0);
  EXPECT_NE(Utf8(CNetworkSocket::GetSSLErrorText()).find("no-key.pem"), std::string::npos);
}

// A key file enciphered with a pass phrase is used with the password it was
// given and refused without it or with another; the password never shows in
// the reason. A password given for a plain key changes nothing.
TEST_F(NetworkSocketTlsTest, AnEncipheredKeyNeedsItsPassword) {
  const std::string phrase = "c0nsole pass & phrase";
  nettest::CertificatePair enciphered;
  ASSERT_TRUE(nettest::MakeCertificate(folder, "enciphered", enciphered, phrase));
  // Makes sure the file really is enciphered; with a plain key the row with the right password
  // would succeed without testing anything.
  ASSERT_NE(folder.Read("enciphered-key.pem").find("ENCRYPTED PRIVATE KEY"), std::string::npos);
  struct Row {
    const char* name;
    const nettest::CertificatePair* pair;
    std::string password;
    bool succeeds;
  } rows[] = {
      {"the right password", &enciphered, phrase, true},
      {"no password", &enciphered, "", false},
      {"another password", &enciphered, "c0nsole pass & phrasE", false},
      {"a password that is too long for any key", &enciphered, std::string(5000, 'p'), false},
      {"a password for a plain key", &serverCert, "unused", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CNetworkSocket client, server;
    Pair(client, server);
    // Must come before SetSSLServerMode, which reads the key file. The empty text in the second
    // row stands for no password.
    server.SetKeyPassword(Text(row.password));
    auto serverResult = std::async(std::launch::async, [&] {
      const int ok = server.SetSSLServerMode(Text(row.pair->key), Text(row.pair->certificate));
      const std::string why = Utf8(CNetworkSocket::GetSSLErrorText());
      // A failed side closes, so that the other never waits for it.
      if (!ok) server.Close();
      return std::make_pair(ok, why);
    });
    // Pinning the server's own certificate lets the successful rows also check IsPeerVerified.
    const int clientOk = client.SetSSLClientMode(Text(row.pair->certificate));
    if (!clientOk) client.Close();
    const auto [serverOk, why] = serverResult.get();
    EXPECT_EQ(serverOk == 1, row.succeeds) << why;
    EXPECT_EQ(clientOk == 1, row.succeeds);
    if (!row.succeeds) {
      EXPECT_NE(why.find(row.pair->key), std::string::npos) << why;
      // An empty password is left out, because an empty string is found at position 0 of any text
      // and the check would fail.
      if (!row.password.empty()) EXPECT_EQ(why.find(row.password), std::string::npos) << why;
    } else {
      EXPECT_TRUE(client.IsPeerVerified());
      ASSERT_EQ(server.SendLine(_T("keyed")), 7);
      KString line;
      ASSERT_EQ(client.RecvLine(line), 1);
      EXPECT_EQ(Utf8(line), "keyed");
    }
  }
}

// Runs in a fresh process, so that OpenSSL was never bound there.
void RunWithoutOpenSsl() {
  // Must run before anything binds OpenSSL in this process. Each later step that goes wrong ends
  // with its own exit code, 2 to 6, so the test's message shows which one it was.
  OpenSslUseLibraryFiles("libssl-absent.so.3", "libcrypto-absent.so.3");
  if (CNetworkSocket::IsSSLEnabled()) _exit(2);
  CNetworkSocket listener;
  int port = 0;
  char address[CNetworkSocket::ADDRESS_LENGTH];
  if (!listener.Listen(0, 2, _T("127.0.0.1")) || !listener.GetAddress(address, &port, 0)) _exit(3);
  CNetworkSocket plain;
  if (!plain.Connect(_T("127.0.0.1"), port)) _exit(4);
  CNetworkSocket tls;
  // Nobody accepts or answers on the listener, so TLS has to fail because of the absent library,
  // before a handshake is waited for.
  if (tls.Connect(_T("127.0.0.1(ssl)"), port)) _exit(5);
  if (Utf8(CNetworkSocket::GetSSLErrorText()).find("libssl-absent.so.3") == std::string::npos) _exit(6);
  _exit(0);
}

TEST(NetworkSocketWithoutOpenSsl, PlainSocketsWorkAndTlsSaysWhy) {
  // This style starts the test program anew for the child instead of only forking, so a library
  // bound by earlier tests is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunWithoutOpenSsl(), ::testing::ExitedWithCode(0), "");
}

TEST(NetworkSocketNames, HostNameIsKnown) {
  EXPECT_FALSE(GetHostName().IsEmpty());
  EXPECT_FALSE(GetLocalComputerName(ComputerNameDnsFullyQualified).IsEmpty());
  KString netbios = GetLocalComputerName(ComputerNameNetBIOS);
  // NetBIOS computer names have at most 15 characters, so a longer host name has to be shortened.
  EXPECT_LE(netbios.GetLength(), 15);
}

}  // namespace
