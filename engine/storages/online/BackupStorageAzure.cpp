/*
 * Puts the online storage's steps into the requests of Azure's Blob protocol and reads its
 * answers. Requests are built in a lambda handed to Call, which runs Authorize after it, so
 * headers and query parameters that the signature covers must be set in the lambda.
 * CheckCredentials must have run before: it fills either the account key or the shared access
 * signature, and Authorize chooses by which one is there. A block upload goes through BeginUpload,
 * PutPart and CompleteUpload, joined by the block ids that PutPart hands back as tags. Stat and
 * ListPage turn headers and XML into the entries that the base class works with.
 */
#include "engine/storages/online/BackupStorageAzure.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <map>

#include "engine/storages/online/OnlineStorageCrypto.h"
#include "engine/storages/online/OnlineStorageXml.h"
#include "util/NativeText.h"

namespace {

std::string AzureLower(std::string text) {
  // The cast matters: tolower is undefined for negative values, which bytes above 0x7F are where
  // char is signed.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Decodes %XX and leaves a '%' without two hex digits after it as it stands: "a%2Fb%" gives
// "a/b%". A '+' stays a '+'.
std::string AzureUnescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits are tested first, since std::stoi throws on text that is no number.
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "Mon, 14 Dec 2026 14:52:10 GMT"
int64_t ParseHttpTime(const std::string& text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm parts {};
  char month[4] = {};
  // "%*3s" skips the weekday without counting, so a full date assigns six values; with fewer the
  // time is 0. "%3s" leaves room for the NUL in month[4].
  if (sscanf(text.c_str(), "%*3s, %2d %3s %4d %2d:%2d:%2d", &parts.tm_mday, month, &parts.tm_year, &parts.tm_hour,
             &parts.tm_min, &parts.tm_sec) != 6)
    return 0;
  // -1 marks a month that matches no name, which also ends in 0.
  parts.tm_mon = -1;
  for (int m = 0; m < 12; ++m)
    if (strcmp(month, months[m]) == 0) parts.tm_mon = m;
  if (parts.tm_mon < 0) return 0;
  // tm_year counts from 1900, so 2026 becomes 126. timegm then reads the parts as UTC, whatever
  // the machine's time zone.
  parts.tm_year -= 1900;
  return static_cast<int64_t>(timegm(&parts));
}

// Encodes the values but not the names, which must therefore be plain text already.
std::string AzureQuery(const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::string query;
  for (const auto& [name, value] : parameters)
    query += (query.empty() ? "" : "&") + name + "=" + COnlineStorageAddress::Encode(value, false);
  return query;
}

}  // namespace

// Rebuilds from the finished request the text that the service builds from what it receives; one
// byte of difference and the signature is refused. Whatever changes the URL, the headers or the
// body's length must come before this call.
std::string CBackupStorageAzure::StringToSign(const COnlineStorageHttp::CRequest& request, const std::string& account) {
  std::map<std::string, std::string> headers;
  for (const std::string& header : request.Headers) {
    const size_t colon = header.find(':');
    if (colon == std::string::npos) continue;
    std::string value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    // Lower-case keys let the lookups below ignore the case a header was written in. Of a repeated
    // header the last value stays.
    headers[AzureLower(header.substr(0, colon))] = value;
  }
  auto header = [&headers](const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  };
  // What libcurl sends: the body's length, nothing for none.
  const uint64_t size = request.BodyFile >= 0 ? request.BodyFileSize : request.Body.size();
  const std::string length = request.HasBody && size > 0 ? std::to_string(size) : "";
  // The order of the lines is the protocol's. A header that is not set still leaves its empty
  // line, or the values after it would move up.
  std::string text = request.Method + "\n" + header("content-encoding") + "\n" + header("content-language") + "\n" +
                     length + "\n" + header("content-md5") + "\n" + header("content-type") + "\n" + header("date") +
                     "\n" + header("if-modified-since") + "\n" + header("if-match") + "\n" + header("if-none-match") +
                     "\n" + header("if-unmodified-since") + "\n" + header("range") + "\n";
  // The map yields the names sorted, as the service wants them: x-ms-date comes before
  // x-ms-version, whichever was added first.
  for (const auto& [name, value] : headers)
    if (name.rfind("x-ms-", 0) == 0) text += name + ":" + value + "\n";
  // "/account/path" and the query's parameters, by name, one a line.
  const std::string& url = request.Url;
  const size_t scheme = url.find("://");
  // The search starts behind "://", so that the scheme's own slashes are not taken for the path.
  const size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  const size_t question = url.find('?');
  // Without a '?' question is npos, and the difference is still longer than the rest of the URL,
  // so substr takes the path to the end.
  std::string path = pathStart == std::string::npos ? "/" : url.substr(pathStart, question - pathStart);
  if (path.empty()) path = "/";
  // The path is signed as sent, still encoded. An endpoint whose path begins with the account
  // gives the name twice, as in "/acct/acct/container".
  text += "/" + account + path;
  std::map<std::string, std::vector<std::string>> parameters;
  if (question != std::string::npos) {
    const std::string query = url.substr(question + 1);
    size_t start = 0;
    // After the last pair start is query.size() + 1, which ends the loop. A closing '&' gives one
    // more, empty pair, which is skipped.
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string pair = query.substr(start, end - start);
      start = end + 1;
      if (pair.empty()) continue;
      const size_t eq = pair.find('=');
      // Unlike the path, names and values are signed decoded, so this undoes the encoding that
      // AzureQuery applied. A parameter without '=' counts with an empty value.
      parameters[AzureLower(AzureUnescape(pair.substr(0, eq)))].push_back(
          eq == std::string::npos ? std::string() : AzureUnescape(pair.substr(eq + 1)));
    }
  }
  for (auto& [name, values] : parameters) {
    // A parameter given several times makes one line with sorted values: "x=b&x=a" becomes
    // "x:a,b".
    std::sort(values.begin(), values.end());
    text += "\n" + name + ":";
    for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
  }
  return text;
}

// Sorts the logon's password into key or signature without asking the server. A user name may be
// left out, but one that is given must equal the address's account exactly.
BOOL CBackupStorageAzure::CheckCredentials(KString& reason) {
  if (!m_strUser.empty() && m_strUser != m_Address.Account) {
    reason = FromNativeText("The logon's user names the account \"" + m_strUser + "\", but " + m_Address.Describe() +
                  " is of the account \"" + m_Address.Account + "\".");
    return FALSE;
  }
  // Both are cleared first because Authorize goes by m_strSas: one left from an earlier logon
  // would win over a new account key.
  m_strKey.clear();
  m_strSas.clear();
  if (!m_strSecret.empty() && (m_strSecret[0] == '?' || m_strSecret.find("sig=") != std::string::npos)) {
    m_strSas = m_strSecret[0] == '?' ? m_strSecret.substr(1) : m_strSecret;
    // The signature goes into the URL as it is: a blank or line end would break the request, and a
    // '#' would cut the URL off there.
    if (m_strSas.find_first_of(" \r\n#") != std::string::npos) {
      reason = FromNativeText("The shared access signature for " + m_Address.Describe() + " holds characters it cannot.");
      return FALSE;
    }
    return TRUE;
  }
  if (m_strSecret.empty() || !onlinecrypto::FromBase64(m_strSecret, m_strKey)) {
    reason = FromNativeText("The online storage " + m_Address.Describe() +
                  " needs the account key (Base64) or a shared access signature as the logon's password.");
    return FALSE;
  }
  return TRUE;
}

// Must be the last to touch a request. Call runs it again for a repeated request, which thus
// carries a fresh date.
void CBackupStorageAzure::Authorize(COnlineStorageHttp::CRequest& request) {
  char date[64];
  const time_t now = time(nullptr);
  struct tm parts {};
  gmtime_r(&now, &parts);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
  // The time goes out as x-ms-date, so the "date" line of the string to sign stays empty. Both
  // x-ms headers must be there before StringToSign runs, because it covers them.
  request.Headers.push_back(std::string("x-ms-date: ") + date);
  request.Headers.push_back(std::string("x-ms-version: ") + API_VERSION);
  if (!m_strSas.empty()) {
    // A shared access signature needs no Authorization header. It follows with '&' where the URL
    // has a query already, as in a listing, and with '?' elsewhere.
    request.Url += (request.Url.find('?') == std::string::npos ? "?" : "&") + m_strSas;
    return;
  }
  // The HMAC is keyed with the decoded bytes of the key, not with its Base64 text.
  const std::string signature = onlinecrypto::Base64(onlinecrypto::HmacSha256(m_strKey, StringToSign(request, m_Address.Account)));
  request.Headers.push_back("Authorization: SharedKey " + m_Address.Account + ":" + signature);
}

BOOL CBackupStorageAzure::PutObject(COnlineStorageHttp& http, const std::string& key, const std::string& data,
                                    const std::string& md5, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  // The service checks the body against Content-MD5 and keeps it as the
  // blob's MD5.
  return Call(http,
              [&](COnlineStorageHttp::CRequest& request) {
                MakePut(request, m_Address.GetObjectUrl(key), data);
                // md5 holds the 16 raw bytes of the digest; the header wants them in Base64.
                request.Headers.push_back("Content-MD5: " + onlinecrypto::Base64(md5));
                request.Headers.push_back("Content-Type: application/octet-stream");
                request.Headers.push_back("x-ms-blob-type: BlockBlob");
              },
              response, "Sending " + Named(key), errors);
}

// The descriptor is only lent: it must stay open until Call returns, as a retry sends from it
// again.
BOOL CBackupStorageAzure::PutObjectFromFile(COnlineStorageHttp& http, const std::string& key, int file,
                                            uint64_t size, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  // The service works out the MD5 of a blob sent whole and keeps it.
  return Call(http,
              [&](COnlineStorageHttp::CRequest& request) {
                MakePut(request, m_Address.GetObjectUrl(key), file, size);
                request.Headers.push_back("Content-Type: application/octet-stream");
                request.Headers.push_back("x-ms-blob-type: BlockBlob");
              },
              response, "Sending " + Named(key), errors);
}

// Makes no request: the protocol has no step that opens an upload, and blocks may simply be sent.
BOOL CBackupStorageAzure::BeginUpload(const std::string&, uint64_t, std::string& uploadId, KStringArray& errors) {
  // Block ids of this upload begin with a random mark, so that blocks an
  // abandoned upload of the same name left behind are never committed.
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    errors.Add(_T("No random numbers for the upload."));
    return FALSE;
  }
  // Six bytes make a mark of 12 hex digits, the same length for any upload.
  uploadId = onlinecrypto::Hex(std::string(reinterpret_cast<const char*>(random), sizeof random));
  return TRUE;
}

BOOL CBackupStorageAzure::PutPart(COnlineStorageHttp& http, const std::string& key, const std::string& uploadId,
                                  int number, const std::string& data, const std::string& md5, std::string& tag,
                                  KStringArray& errors) {
  char index[16];
  // The zeros keep the length equal: block 7 gives "000007". With the mark the id has 3 + 12 + 1 +
  // 6 = 22 characters, which Base64 makes 32.
  snprintf(index, sizeof index, "%06d", number);
  // Every block id of a blob has the same length.
  tag = onlinecrypto::Base64("ov-" + uploadId + "-" + index);
  COnlineStorageHttp::CResponse response;
  return Call(http,
              [&](COnlineStorageHttp::CRequest& request) {
                // Base64 may hold '+', '/' and '=', which mean something else in a URL, so the tag
                // goes through AzureQuery. The block list later takes it unencoded.
                MakePut(request, m_Address.GetObjectUrl(key) + "?" + AzureQuery({{"comp", "block"}, {"blockid", tag}}),
                        data);
                request.Headers.push_back("Content-MD5: " + onlinecrypto::Base64(md5));
              },
              response, "Sending block " + std::to_string(number) + " of " + Named(key), errors);
}

// The order of the tags becomes the order of the bytes in the blob, so they must come in part
// order and not in the order in which the parts finished.
BOOL CBackupStorageAzure::CompleteUpload(const std::string& key, const std::string&,
                                         const std::vector<std::string>& tags, const std::vector<std::string>&,
                                         const std::string& wholeMd5, KStringArray& errors) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BlockList>";
  // Base64 has no character that XML would need escaped.
  for (const std::string& tag : tags) body += "<Latest>" + tag + "</Latest>";
  body += "</BlockList>";
  // This MD5 covers the list alone. The file's own goes into x-ms-blob-content-md5, where Stat
  // finds it again as the blob's content-md5.
  const std::string bodyMd5 = onlinecrypto::Base64(onlinecrypto::Md5(body));
  COnlineStorageHttp::CResponse response;
  return Call(*m_pHttp,
              [&](COnlineStorageHttp::CRequest& request) {
                MakePut(request, m_Address.GetObjectUrl(key) + "?comp=blocklist", body);
                request.Headers.push_back("Content-MD5: " + bodyMd5);
                request.Headers.push_back("Content-Type: application/xml");
                request.Headers.push_back("x-ms-blob-content-md5: " + onlinecrypto::Base64(wholeMd5));
                request.Headers.push_back("x-ms-blob-content-type: application/octet-stream");
                request.Thinking = true;
              },
              response, "Committing " + Named(key), errors);
}

BOOL CBackupStorageAzure::Stat(const std::string& key, CObjectInfo& info, BOOL& missing, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  if (!Head(key, response, info, missing, errors)) return FALSE;
  info.ETag = response.Header("etag");
  // The quotes are taken off because GetFile puts its own around the tag for If-Match.
  if (info.ETag.size() >= 2 && info.ETag.front() == '"') info.ETag = info.ETag.substr(1, info.ETag.size() - 2);
  std::string md5;
  // A missing or malformed MD5 is no error: info.Md5 is left alone, and while it is empty the
  // callers compare the size only.
  if (onlinecrypto::FromBase64(response.Header("content-md5"), md5) && md5.size() == 16) info.Md5 = md5;
  return TRUE;
}

// Reads one page and appends it to entries. token is empty for the first page and comes back with
// the marker of the next, or empty at the end.
BOOL CBackupStorageAzure::ListPage(const std::string& prefix, bool delimited, std::string& token,
                                   std::vector<CEntry>& entries, size_t maxBytes, KStringArray& errors) {
  // The page size is held between 1 and the service's limit of 5000, so a setting of 0 asks for 1.
  std::vector<std::pair<std::string, std::string>> parameters = {{"restype", "container"}, {"comp", "list"},
                                                                 {"maxresults", std::to_string(std::clamp(m_Limits.PageSize, 1, 5000))}};
  if (!prefix.empty()) parameters.emplace_back("prefix", prefix);
  // With a delimiter the service folds deeper names into BlobPrefix elements, which the loop
  // passes over because they are not called "Blob".
  if (delimited) parameters.emplace_back("delimiter", "/");
  if (!token.empty()) parameters.emplace_back("marker", token);
  const std::string what = "Listing " + Named(prefix);
  COnlineStorageXml::CElement root;
  if (!GetListing(AzureQuery(parameters), maxBytes, "EnumerationResults", what, root, errors)) return FALSE;
  if (const COnlineStorageXml::CElement* blobs = root.Child("Blobs")) {
    for (const COnlineStorageXml::CElement& item : blobs->Children) {
      if (item.Name != "Blob") continue;
      CEntry entry;
      entry.Key = item.ChildText("Name");
      const COnlineStorageXml::CElement* properties = item.Child("Properties");
      // One unreadable entry fails the listing: passing over it would make a stored file look
      // absent.
      if (entry.Key.empty() || !properties || !ParseSize(properties->ChildText("Content-Length"), entry.Size)) {
        AddError(errors, what + ": the server's listing holds an entry without a name or size.");
        return FALSE;
      }
      // A time that cannot be read becomes 0 and does not fail the listing.
      entry.ModificationTime = ParseHttpTime(properties->ChildText("Last-Modified"));
      entries.push_back(std::move(entry));
    }
  }
  token = root.ChildText("NextMarker");
  return TRUE;
}
