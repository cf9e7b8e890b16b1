#pragma once
// CHTTPServ: the serving side of one HTTP/1.0 exchange on an accepted
// connection: the request's header, its body into a file, the reply's
// header. One request per connection; the connection is not reused.
//
// Everything received is bounded: the header by CHTTPRecvData's limits, a
// body by the limit the caller gives (and it must announce its length), so
// that no peer can fill the memory or the disk.
#include <cstdint>

#include "engine/http/HTTPRecvData.h"
#include "util/NetworkSocket.h"

class CHTTPServ {
 public:
  // The socket stays the caller's; `flags` is 1 (no other mode exists).
  CHTTPServ(CNetworkSocket& socket, int flags);
  CHTTPServ(const CHTTPServ&) = delete;
  CHTTPServ& operator=(const CHTTPServ&) = delete;
  virtual ~CHTTPServ();

  // Receives the header lines up to the blank line into `data` (not yet
  // parsed). Nonzero when a whole header within bounds arrived.
  int RecvHTTPHeader(CHTTPRecvData& data);
  // Receives the announced body into a new private temporary file in
  // `folder` (null: the temporary folder) and returns its name; empty when
  // the body has no length, is longer than `limit`, or did not arrive whole
  // (no file is left then).
  KString RecvHTTPBodyInFile(const CHTTPRecvData& data, const TCHAR* folder, uint64_t limit);
  // Sends "HTTP/1.0 <status>" with the content type and length. Nonzero
  // when sent.
  int SendHeader(int status, int64_t length, const TCHAR* contentType);

  CNetworkSocket& GetSocket() { return m_Socket; }

 protected:
  CNetworkSocket& m_Socket;
};

// Receives header lines into `data` up to the blank line (both sides of
// the exchange read headers alike). Nonzero when a whole header arrived.
int ReceiveHTTPHeaderLines(CNetworkSocket& socket, CHTTPRecvData& data);
