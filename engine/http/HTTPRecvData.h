#pragma once
// CHTTPRecvData: one HTTP/1.0 message as it arrived: a request (method,
// path, query variables) on the serving side, a reply (status, body) on the
// requesting side.
//
// The header is kept in bounds before it is parsed (MAX_HEADER_SIZE bytes,
// MAX_HEADER_LINES lines): whatever comes from the network is refused as a
// bad message rather than held in memory without end. Query variables are
// "name=value" pairs separated by "&"; every "%XX" is decoded (the console
// encodes every value it sends), "+" stays a plus.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "util/KString.h"

class CHTTPRecvData {
 public:
  static constexpr size_t MAX_HEADER_SIZE = 64 * 1024;
  static constexpr int MAX_HEADER_LINES = 100;

  // Adds one header line as received (without its line end); FALSE when the
  // header grows beyond its bounds.
  BOOL AddHeaderLine(const std::string& line);
  // Parses the request line and header fields; `flags` is 0 (no other form
  // is read). Nonzero when it is "METHOD URI HTTP/x.y" with known fields.
  int ParseHTTPCommand(int flags);
  // Parses the status line "HTTP/x.y CODE TEXT" and the header fields.
  int ParseHTTPReply();

  // The decoded value of a query variable asked for as "$(name)" (or
  // "name"); null when the request has no such variable.
  const KString* GetVarInfo(const TCHAR* name) const;
  // A header field's value (name compared without regard to case); empty
  // when absent.
  std::string GetHeaderField(const char* name) const;
  // Content-Length: -1 when absent, -2 when not a number.
  int64_t GetContentLength() const;

  const KString& GetMethod() const { return m_strMethod; }
  // The URI's path (before "?"), as sent: "http://host:port/cgi-bin/x.cgi"
  // or "/cgi-bin/x.cgi".
  const KString& GetPath() const { return m_strPath; }
  // What follows the path's last "/": the command's name ("" without "/").
  KString GetCommandName() const;
  int GetStatus() const { return m_nStatus; }

  // The body of a reply.
  std::string& GetBody() { return m_Body; }
  const char* GetBodyData() const { return m_Body.data(); }
  size_t GetBodySize() const { return m_Body.size(); }

 private:
  BOOL ParseFields(size_t first);
  BOOL ParseQuery(const std::string& query);

  std::vector<std::string> m_Lines;
  size_t m_nHeaderBytes = 0;
  std::vector<std::pair<std::string, std::string>> m_Fields;
  std::vector<std::pair<KString, KString>> m_Variables;
  KString m_strMethod, m_strPath;
  int m_nStatus = 0;
  std::string m_Body;
};
