/*
 * Reads a request's header and body from a connected socket and writes a reply's header.
 * RecvHTTPHeader must come first and `data` be parsed before RecvHTTPBodyInFile, which relies on
 * the content length and on the body still waiting in the socket.
 */
#include "engine/http/HTTPServ.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/TempFileName.h"

int ReceiveHTTPHeaderLines(CNetworkSocket& socket, CHTTPRecvData& data) {
  // Byte by byte: what follows the header (the body) stays in the socket
  // for its reader. A header ends only with its blank line; a peer that
  // closes before it sent a broken header.
  std::string line;
  for (;;) {
    char c;
    if (socket.Recv(&c, 1) != 1) return 0;
    if (c != '\n') {
      line += c;
      // Bounds a line that never ends; AddHeaderLine sees only finished lines.
      if (line.size() > CHTTPRecvData::MAX_HEADER_SIZE) return 0;
      continue;
    }
    // Lines may end in "\r\n" or a bare "\n".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return 1;
    if (!data.AddHeaderLine(line)) return 0;
    line.clear();
  }
}

CHTTPServ::CHTTPServ(CNetworkSocket& socket, int) : m_Socket(socket) {}

CHTTPServ::~CHTTPServ() = default;

int CHTTPServ::RecvHTTPHeader(CHTTPRecvData& data) { return ReceiveHTTPHeaderLines(m_Socket, data); }

KString CHTTPServ::RecvHTTPBodyInFile(const CHTTPRecvData& data, const TCHAR* folder, uint64_t limit) {
  const int64_t length = data.GetContentLength();
  // A negative length means none was announced. Refused before any file is made.
  if (length < 0 || static_cast<uint64_t>(length) > limit) return KString();
  KString name = GenerateTempFileName(folder);
  if (name.IsEmpty()) return name;
  FILE* file = fopen(std::string(CImmutableANSIString(name, CP_UTF8)).c_str(), "wb");
  bool whole = file != nullptr;
  std::vector<char> buffer(64 * 1024);
  for (int64_t left = length; whole && left > 0;) {
    const int got = m_Socket.Recv(buffer.data(), static_cast<int>(std::min<int64_t>(left, buffer.size())));
    if (got <= 0 || fwrite(buffer.data(), 1, static_cast<size_t>(got), file) != static_cast<size_t>(got)) whole = false;
    else left -= got;
  }
  // fclose writes out what is still buffered, so a full disk may show only here.
  if (file && fclose(file) != 0) whole = false;
  if (!whole) {
    // Runs after the close, and also when the file could not be opened.
    DeleteFileW(name);
    return KString();
  }
  return name;
}

int CHTTPServ::SendHeader(int status, int64_t length, const TCHAR* contentType) {
  KString header;
  header.Format(_T("HTTP/1.0 %d %s\r\nContent-Type: %s\r\nContent-Length: %I64d\r\n\r\n"), status,
                status == 200 ? _T("OK") : _T("Error"), contentType ? contentType : _T("text/html"), length);
  return m_Socket.SendString(header) > 0 ? 1 : 0;
}
