#include "engine/http/HTTPRecvData.h"

#include <cctype>
#include <cstring>

#include "engine/base/URLEncoder.h"
#include "util/NativeText.h"

namespace {


// The size test comes first so that std::equal cannot run past the end of b. The casts are needed
// because tolower is undefined for negative char values.
bool SameWordNoCase(const std::string& a, const char* b) {
  return a.size() == strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// "HTTP/1.0" or "HTTP/1.1" and the like.
bool IsVersion(const std::string& word) {
  // The length test guards the indexes 5 to 7. Each version number is one digit, so "HTTP/1.10" is
  // refused.
  return word.size() == 8 && word.compare(0, 5, "HTTP/") == 0 && isdigit(static_cast<unsigned char>(word[5])) &&
         word[6] == '.' && isdigit(static_cast<unsigned char>(word[7]));
}

}  // namespace

BOOL CHTTPRecvData::AddHeaderLine(const std::string& line) {
  // The 2 stands for the line end that was stripped. The count also grows for a refused line, so
  // once the size bound is passed each later call fails too.
  m_nHeaderBytes += line.size() + 2;
  if (m_nHeaderBytes > MAX_HEADER_SIZE || static_cast<int>(m_Lines.size()) >= MAX_HEADER_LINES) return FALSE;
  m_Lines.push_back(line);
  return TRUE;
}

BOOL CHTTPRecvData::ParseFields(size_t first) {
  m_Fields.clear();
  for (size_t i = first; i < m_Lines.size(); ++i) {
    const std::string& line = m_Lines[i];
    const size_t colon = line.find(':');
    // A line without a colon, or with nothing before it, spoils the whole message.
    if (colon == std::string::npos || colon == 0) return FALSE;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    m_Fields.emplace_back(line.substr(0, colon), value);
  }
  // A Content-Length that is no number fails the parse here, so callers need not expect -2 after a
  // successful one.
  return GetContentLength() != -2;
}

BOOL CHTTPRecvData::ParseQuery(const std::string& query) {
  m_Variables.clear();
  size_t start = 0;
  // "<=" lets an empty query or a trailing "&" run one more round with an empty pair, which is
  // skipped. "a=1&&b" gives a with "1" and b with an empty value.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    if (!pair.empty()) {
      const size_t equals = pair.find('=');
      std::string name, value;
      // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of its name or
      // value.
      if (!CURLEncoder::DecodeBytes(pair.substr(0, equals), name)) return FALSE;
      if (equals != std::string::npos && !CURLEncoder::DecodeBytes(pair.substr(equals + 1), value)) return FALSE;
      // A decoded zero byte would cut the text short where the sender did
      // not mean it to end.
      if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) return FALSE;
      m_Variables.emplace_back(FromNativeText(name), FromNativeText(value));
    }
    start = end + 1;
  }
  return TRUE;
}

int CHTTPRecvData::ParseHTTPCommand(int) {
  if (m_Lines.empty()) return 0;
  const std::string& line = m_Lines[0];
  const size_t first = line.find(' ');
  const size_t last = line.rfind(' ');
  // Two different spaces are needed: in "GET /x?a=1 HTTP/1.0" first is 3 and last is 10, which
  // leaves "/x?a=1" as the URI.
  if (first == std::string::npos || first == 0 || last == first) return 0;
  const std::string method = line.substr(0, first);
  const std::string uri = line.substr(first + 1, last - first - 1);
  if (!IsVersion(line.substr(last + 1)) || uri.empty() || uri.find(' ') != std::string::npos) return 0;
  for (char c : method)
    if (c < 'A' || c > 'Z') return 0;
  const size_t question = uri.find('?');
  if (!ParseQuery(question == std::string::npos ? std::string() : uri.substr(question + 1))) return 0;
  m_strMethod = FromNativeText(method);
  // With no "?" question is npos and the whole URI is the path. The path is not decoded, unlike
  // the variables.
  m_strPath = FromNativeText(uri.substr(0, question));
  return ParseFields(1) ? 1 : 0;
}

int CHTTPRecvData::ParseHTTPReply() {
  if (m_Lines.empty()) return 0;
  const std::string& line = m_Lines[0];
  // 12 is the length of "HTTP/1.0 200", the shortest line taken; the indexes up to 11 are valid
  // from here on.
  if (line.size() < 12 || !IsVersion(line.substr(0, 8)) || line[8] != ' ') return 0;
  int status = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (!isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  // A fourth digit is refused, so "HTTP/1.0 2000" does not pass as 200.
  if (line.size() > 12 && line[12] != ' ') return 0;
  m_nStatus = status;
  return ParseFields(1) ? 1 : 0;
}

const KString* CHTTPRecvData::GetVarInfo(const TCHAR* name) const {
  if (!name) return nullptr;
  KString wanted(name);
  // "$(name)" has 7 characters, so Mid(2, 4) gives "name". The returned pointer leads into
  // m_Variables and is lost when another request is parsed.
  if (wanted.GetLength() >= 3 && wanted.Left(2) == _T("$(") && wanted.Right(1) == _T(")"))
    wanted = wanted.Mid(2, wanted.GetLength() - 3);
  for (const auto& variable : m_Variables)
    if (variable.first == wanted) return &variable.second;
  return nullptr;
}

std::string CHTTPRecvData::GetHeaderField(const char* name) const {
  for (const auto& field : m_Fields)
    if (SameWordNoCase(field.first, name)) return field.second;
  return std::string();
}

int64_t CHTTPRecvData::GetContentLength() const {
  const std::string text = GetHeaderField("Content-Length");
  // A field that is present but empty counts as absent.
  if (text.empty()) return -1;
  int64_t value = 0;
  for (char c : text) {
    // The bound is tested before multiplying: a value that passes it, times 10 plus 9, still fits
    // in int64_t.
    if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) return -2;
    value = value * 10 + (c - '0');
  }
  return value;
}

KString CHTTPRecvData::GetCommandName() const {
  // The query is already cut off, so a "/" inside a variable does not count. "/cgi-bin/x.cgi"
  // gives "x.cgi"; a path ending in "/" gives an empty name.
  const int slash = m_strPath.ReverseFind(_T('/'));
  return slash < 0 ? KString() : m_strPath.Mid(slash + 1);
}
