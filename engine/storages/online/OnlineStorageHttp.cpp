/*
 * Sends one HTTP request at a time over a libcurl handle that lives as long as the object, so that
 * connections can be reused. The setters only store values; Perform resets the handle, applies
 * them together with the request, and runs the transfer. During it libcurl calls back for headers,
 * body, upload data and progress, and most of these callbacks share one CTransfer on Perform's
 * stack. Perform then sorts libcurl's result into stopped, too large or failed, and scrubs the
 * error text. Because handle and error buffer are shared, an object can serve only one Perform at
 * a time.
 */
#include "engine/storages/online/OnlineStorageHttp.h"

#include <curl/curl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <mutex>

namespace {

void InitOnlineCurlOnce() {
  // Objects may be constructed on several threads; the first one initializes libcurl and the
  // others wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string HttpLower(std::string text) {
  // tolower is undefined for negative values, which a plain char can hold for bytes above 0x7F.
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// What the callbacks of one Perform call share. Sent is the offset of the next body byte, moved
// forward by OnRead and set by OnSeek; SinkRefused lets Perform tell a sink's refusal from a real
// write error.
struct CTransfer {
  const COnlineStorageHttp::CRequest* Request;
  COnlineStorageHttp::CResponse* Response;
  size_t Sent = 0;
  bool SinkRefused = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<CTransfer*>(user);
  // libcurl takes any return other than this full length as an error, so lines that are ignored
  // must return it too.
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new answer (after "100 Continue"): its headers replace the old.
    transfer->Response->Headers.clear();
    return length;
  }
  const size_t colon = line.find(':');
  // Lines without a colon, such as the blank one that ends the headers, are passed over. A
  // repeated name gets an entry for each occurrence, in order of arrival, and Header() returns the
  // first.
  if (colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    transfer->Response->Headers.emplace_back(HttpLower(std::string(line.substr(0, colon))), std::string(value));
  }
  return length;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<CTransfer*>(user);
  const size_t length = size * count;
  COnlineStorageHttp::CResponse& response = *transfer->Response;
  // Depends on Status being set by the status line before any body arrives. An error answer goes
  // to Body even when there is a sink, so its text stays out of the caller's data.
  if (transfer->Request->Sink && response.Status >= 200 && response.Status < 300) {
    if (!transfer->Request->Sink(data, length)) {
      transfer->SinkRefused = true;
      return 0;
    }
    return length;
  }
  // Tested before appending, so Body never grows past MaxKept: with a limit of 10 and 8 bytes
  // kept, a piece of 4 is refused whole and Body stays at 8. Returning 0 then makes libcurl end
  // the transfer with a write error.
  if (response.Body.size() + length > transfer->Request->MaxKept) {
    response.TooLarge = true;
    return 0;
  }
  response.Body.append(data, length);
  return length;
}

size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<CTransfer*>(user);
  if (transfer->Request->BodyFile >= 0) {
    // Never reads past the announced size, even if the file has grown: at 8 of 10 bytes sent, at
    // most 2 more are asked for. Returning 0 after that marks the end of the body.
    const size_t want = static_cast<size_t>(
        std::min<uint64_t>(size * count, transfer->Request->BodyFileSize - transfer->Sent));
    if (want == 0) return 0;
    ssize_t n;
    // pread takes its offset from Sent and leaves the descriptor's own position alone, which is
    // why OnSeek only has to change Sent. A read interrupted by a signal is repeated.
    do n = pread(transfer->Request->BodyFile, buffer, want, static_cast<off_t>(transfer->Sent));
    while (n < 0 && errno == EINTR);
    // A file that shrank or cannot be read ends the request as failed.
    if (n <= 0) return CURL_READFUNC_ABORT;
    transfer->Sent += static_cast<size_t>(n);
    return static_cast<size_t>(n);
  }
  const std::string_view body = transfer->Request->Body;
  const size_t n = std::min(size * count, body.size() - transfer->Sent);
  memcpy(buffer, body.data() + transfer->Sent, n);
  transfer->Sent += n;
  return n;
}

// libcurl rewinds a body it has to send again.
int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<CTransfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  transfer->Sent = static_cast<size_t>(offset);
  return CURL_SEEKFUNC_OK;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* stop = static_cast<const std::function<bool()>*>(user);
  // An unset function never stops anything. Returning 1 makes libcurl abort, which Perform reports
  // as Stopped.
  return *stop && (*stop)() ? 1 : 0;
}

}  // namespace

struct COnlineStorageHttp::CState {
  CURL* Curl = nullptr;
  // libcurl writes its message here during a transfer, so the buffer has to stay in place as long
  // as the handle may use it.
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
};

std::string COnlineStorageHttp::CResponse::Header(std::string_view name) const {
  // The comparison is exact and stored names are in lower case: "etag" can match, "ETag" cannot.
  for (const auto& [key, value] : Headers)
    if (key == name) return value;
  return std::string();
}

COnlineStorageHttp::COnlineStorageHttp() : m_pState(std::make_unique<CState>()) {
  InitOnlineCurlOnce();
  m_pState->Curl = curl_easy_init();
}

COnlineStorageHttp::~COnlineStorageHttp() {
  if (m_pState->Curl) curl_easy_cleanup(m_pState->Curl);
}

void COnlineStorageHttp::SetSigV4(const std::string& region, const std::string& key, const std::string& secret) {
  // A non-empty provider is what switches signing on in Perform. The region "eu-west-1" gives
  // "aws:amz:eu-west-1:s3".
  m_strProvider = "aws:amz:" + region + ":s3";
  m_strKey = key;
  m_strSecret = secret;
  AddSecret(secret);
}

void COnlineStorageHttp::AddSecret(const std::string& secret) {
  // Very short texts would also match ordinary words in a message. The limit keeps out the empty
  // string as well, which Scrub's loop would find at every position without ever ending.
  if (secret.size() >= 4) m_Secrets.push_back(secret);
}

std::string COnlineStorageHttp::Scrub(std::string text) const {
  // Known secrets go first, wherever they stand; the markers below then catch values that were
  // never registered. Searching on from at + 3 steps over the stars just written.
  for (const std::string& secret : m_Secrets)
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), "***");
  // A value runs to the end of its line, or to the next '&' or blank in an
  // address.
  auto blank = [&text](const char* marker, const char* ends) {
    // The search runs on a lower-case copy so that markers match in any case. Lowering keeps the
    // length, so positions found there are valid in text: "X-Amz-Signature=ab12&x=1" becomes
    // "X-Amz-Signature=***&x=1".
    const std::string lowerText = HttpLower(text);
    const std::string lowerMarker = HttpLower(marker);
    size_t from = 0;
    std::string out;
    for (size_t at = lowerText.find(lowerMarker); at != std::string::npos; at = lowerText.find(lowerMarker, from)) {
      const size_t start = at + lowerMarker.size();
      size_t end = text.find_first_of(ends, start);
      if (end == std::string::npos) end = text.size();
      out += text.substr(from, start - from) + "***";
      from = end;
    }
    out += text.substr(std::min(from, text.size()));
    text = out;
  };
  // An Authorization value contains blanks and commas, so only the end of the line ends it.
  // "signature=" needs its own marker below because "sig=" does not occur in it.
  blank("authorization:", "\r\n");
  blank("sig=", "&\" \r\n");
  blank("signature=", "&,\" \r\n");
  blank("SharedKey ", "\" \r\n");
  return text;
}

bool COnlineStorageHttp::Perform(const CRequest& request, CResponse& response) {
  // Clears what an earlier request left in a response object that is used again.
  response = CResponse();
  CURL* curl = m_pState->Curl;
  if (!curl) {
    response.TransportFailed = true;
    response.TransportError = "libcurl cannot start a transfer";
    return false;
  }
  // Drops every option of the previous request, such as HEAD's missing body or a custom method,
  // but keeps open connections. Anything a transfer needs must therefore be set again below.
  curl_easy_reset(curl);
  CTransfer transfer{&request, &response};
  // Emptied so that a failure without a message of its own does not report the previous one.
  m_pState->ErrorBuffer[0] = 0;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, m_pState->ErrorBuffer);
  curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // libcurl gives up a transfer that stays below the limit for the window,
  // waiting for the answer included.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.Thinking ? 1L : std::max(1L, m_Rate.MinBytesPerSecond));
  // Zero would switch the speed check off, so limit and window are both raised to at least 1.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, std::max(1L, m_Rate.WindowSeconds));
  // This timeout covers the whole transfer, so other requests get none: a large body may take long
  // as long as it keeps its speed.
  if (request.Thinking) curl_easy_setopt(curl, CURLOPT_TIMEOUT, std::max(1L, m_Rate.ThinkSeconds));
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!m_strCertificate.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, m_strCertificate.c_str());
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 2L * 1024 * 1024);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  // Without this libcurl would not call OnProgress, and the stop test would never be asked.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &m_Stop);
  if (!m_strProvider.empty()) {
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, m_strProvider.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_strKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_strSecret.c_str());
  }
  // The list must outlive curl_easy_perform, since libcurl keeps only the pointer to it; the
  // header strings themselves are copied.
  curl_slist* headers = nullptr;
  for (const std::string& header : request.Headers) headers = curl_slist_append(headers, header.c_str());
  // No content type of libcurl's choosing. A header taken away with an
  // empty "Name:" line would still be signed by libcurl's Signature
  // Version 4 (and then be missing), so a signed request names its type.
  const bool typed = std::any_of(request.Headers.begin(), request.Headers.end(), [](const std::string& header) {
    // 13 is the length of "content-type:". A shorter header yields a shorter text, which cannot
    // match.
    return HttpLower(header.substr(0, 13)) == "content-type:";
  });
  if (request.HasBody && !typed)
    headers = curl_slist_append(headers, m_strProvider.empty() ? "Content-Type:" : "Content-Type: application/octet-stream");
  // Bodies are sent without waiting for "100 Continue" where that can be
  // said without a signature over it.
  if (m_strProvider.empty()) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.Method == "HEAD") {
    // A HEAD answer may announce a length but brings no body; this keeps libcurl from waiting for
    // one.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.HasBody) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, OnSeek);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
    // A known size lets the body go out with a Content-Length, and OnRead has to deliver exactly
    // that many bytes.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(request.BodyFile >= 0 ? request.BodyFileSize : request.Body.size()));
    // An upload is a PUT by default; for a POST only the method word is replaced, and the body
    // still comes through OnRead.
    if (request.Method != "PUT") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  } else if (request.Method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.Method.c_str());
  }
  // The status is known before the first byte of the body: the sink is
  // chosen by it.
  struct CStatusProbe {
    static size_t OnHeaderWithStatus(char* data, size_t size, size_t count, void* user) {
      auto* transfer = static_cast<CTransfer*>(user);
      std::string_view line(data, size * count);
      if (line.substr(0, 5) == "HTTP/") {
        const size_t blank = line.find(' ');
        // Takes the three characters after the first blank: "HTTP/1.1 206 Partial Content" gives
        // 206. An interim 100 is overwritten when the final status line arrives.
        transfer->Response->Status = blank == std::string_view::npos ? 0 : atol(std::string(line.substr(blank + 1, 3)).c_str());
      }
      return OnHeader(data, size, count, user);
    }
  };
  // Takes the place of OnHeader, which it calls itself once the status is stored.
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CStatusProbe::OnHeaderWithStatus);
  const CURLcode code = curl_easy_perform(curl);
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // libcurl reports 0 when no answer came, and then the value from the status line is left alone.
  if (status) response.Status = status;
  if (code == CURLE_OK) return true;
  if (code == CURLE_ABORTED_BY_CALLBACK) {
    response.Stopped = true;
  } else if (code == CURLE_WRITE_ERROR && (transfer.SinkRefused || response.TooLarge)) {
    // Both cases were provoked by OnBody, so they do not count as transport failures. TooLarge is
    // already set there; only the sink's refusal still has to be recorded.
    response.Stopped = transfer.SinkRefused;
  } else {
    response.TransportFailed = true;
  }
  // Filled for stopped and oversized transfers too. libcurl's general text for the code stands in
  // when the buffer is empty.
  response.TransportError = Scrub(m_pState->ErrorBuffer[0] ? m_pState->ErrorBuffer : curl_easy_strerror(code));
  return false;
}
