#pragma once
// A computer that speaks the tape-sharing protocol the way a test tells it,
// over TLS on loopback: LIST, UNITS and FILES each answer `lines` lines
// ("unit-0", "unit-1"... and their models; archive files), line after line
// until the client lets go, so that a count past the client's bounds makes
// a listing without end. What it does with UNITS is chosen: a computer of
// this program answers it, one of an older version refuses it, other
// programs refuse it otherwise, hang up, answer garbage or say nothing.
// LOGON and the rest are answered "OK". It serves one connection at a time
// and keeps the requests it was sent, in order.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/ServerTestSupport.h"
#include "util/CharSet.h"
#include "util/NetworkSocket.h"

namespace tapetest {

class CTapeSharingTestServer {
 public:
  enum class Units {
    Knows,            // "OK", then "unit-N TERNWAY%20LTO-6" lines
    RefusesAsOlder,   // "ERROR 1 Unknown request." (ERROR_INVALID_FUNCTION)
    RefusesOtherwise, // "ERROR 50 Not supported."
    HangsUp,          // closes the connection
    Garbles,          // a line that is no answer of the protocol
    Silent,           // reads on and never answers
  };

  // `pem`: a file with the server's key and certificate (MakePem).
  CTapeSharingTestServer(const std::string& pem, int lines, Units units = Units::Knows, bool listEndsByHangingUp = false)
      : m_Pem(pem), m_nLines(lines), m_Units(units), m_bListEndsByHangingUp(listEndsByHangingUp) {
    m_Listener.Listen(0, 4, _T("127.0.0.1"));
    KString address;
    m_Listener.GetAddress(address, &m_nPort, 0);
    m_Thread = std::thread([this] { Serve(); });
  }
  ~CTapeSharingTestServer() {
    m_Listener.Close();
    m_Thread.join();
  }
  CTapeSharingTestServer(const CTapeSharingTestServer&) = delete;
  CTapeSharingTestServer& operator=(const CTapeSharingTestServer&) = delete;

  unsigned Port() const { return static_cast<unsigned>(m_nPort); }
  // The requests received, once there are at least `count` (or a minute
  // went by without them).
  std::vector<std::string> Requests(size_t count = 0) {
    std::unique_lock lock(m_lock);
    m_received.wait_for(lock, std::chrono::seconds(60), [&] { return m_Requests.size() >= count; });
    return m_Requests;
  }

  // A key and a certificate for 127.0.0.1 made in `folder`, both in the
  // one file `pem` that the server reads.
  static bool MakePem(const std::string& folder, std::string& pem) {
    std::string key, certificate;
    if (!servertest::MakeServerCertificate(folder, key, certificate)) return false;
    pem = folder + "/server.both";
    const std::string command = "cat '" + key + "' '" + certificate + "' > '" + pem + "'";
    return std::system(command.c_str()) == 0;
  }

 private:
  static KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

  void Serve() {
    for (;;) {
      const SOCKET accepted = m_Listener.Accept(nullptr, -1);
      if (accepted == INVALID_SOCKET) return;
      CNetworkSocket connection(accepted);
      if (!connection.SetSSLServerMode(Wide(m_Pem), Wide(m_Pem))) continue;
      KString line;
      // An empty line is what a connection gives once the client closed it.
      while (connection.RecvLine(line) && !line.IsEmpty()) {
        {
          std::lock_guard lock(m_lock);
          m_Requests.push_back(std::string(CImmutableANSIString(line, CP_UTF8)));
        }
        m_received.notify_all();
        if (line == _T("QUIT")) {
          connection.SendString(_T("OK\r\n"));
          break;
        }
        if (line == _T("UNITS") && m_Units != Units::Knows) {
          if (m_Units == Units::HangsUp) break;
          if (m_Units == Units::RefusesAsOlder) connection.SendString(_T("ERROR 1 Unknown request.\r\n"));
          if (m_Units == Units::RefusesOtherwise) connection.SendString(_T("ERROR 50 Not supported.\r\n"));
          if (m_Units == Units::Garbles) connection.SendString(_T("What do you mean?\r\n"));
          continue;
        }
        if (line == _T("LIST") || line == _T("UNITS") || line == _T("FILES")) {
          if (line != _T("LIST")) connection.SendString(_T("OK\r\n"));
          bool sent = true;
          for (int i = 0; i < m_nLines && sent; ++i) {
            KString entry;
            entry.Format(line == _T("LIST")    ? _T("unit-%d\r\n")
                         : line == _T("UNITS") ? _T("unit-%d TERNWAY%%20LTO-6\r\n")
                                               : _T("1024 1700000000 archive-%d.zip\r\n"),
                         i);
            sent = connection.SendString(entry) >= 0;  // false: the client let go
          }
          if (!sent || (line == _T("LIST") && m_bListEndsByHangingUp)) break;
          connection.SendString(_T("\r\n"));  // the listing's end
          continue;
        }
        connection.SendString(_T("OK\r\n"));  // LOGON and the rest
      }
    }
  }

  std::string m_Pem;
  int m_nLines;
  Units m_Units;
  bool m_bListEndsByHangingUp;
  CNetworkSocket m_Listener;
  int m_nPort = 0;
  std::mutex m_lock;
  std::condition_variable m_received;
  std::vector<std::string> m_Requests;
  std::thread m_Thread;
};

}  // namespace tapetest
