/*
 * Sends one mail per call through libcurl's SMTP support. SendFile and SendText both end in Send,
 * which first runs Open's checks, settles how much TLS the connection needs, and then builds
 * either a MIME message with an attachment or a plain text message by hand. The plain message is
 * streamed by ReadMessage out of a CMessageReader on Send's stack. No connection outlives a call,
 * and failures come back as sentences added to `errors`.
 */
#include "engine/storages/BackupStorageMail.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>

#include "engine/base/ReserveState.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"

namespace {


// A rough test: "a@b" passes, "@b" and "a@" do not. Blanks and line ends are refused because the
// address is pasted into header lines and the SMTP envelope.
bool IsAddress(const KString& text) {
  const int at = text.Find(TCHAR('@'));
  return at > 0 && at < text.GetLength() - 1 && text.Find(TCHAR(' ')) < 0 && text.Find(TCHAR('\r')) < 0 &&
         text.Find(TCHAR('\n')) < 0;
}

// A header value as RFC 2047 encoded words when it is not plain ASCII.
std::string HeaderText(const KString& text) {
  std::string utf8 = NativeText(text);
  bool plain = true;
  // Control characters count as not plain, so a line end in a subject is encoded and cannot begin
  // another header line.
  for (unsigned char c : utf8)
    if (c >= 0x80 || c < 0x20) plain = false;
  if (plain) return utf8;
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  // Base64, three bytes to four characters. The two bytes C3 A9 give n = 0xC3A900, the indexes 48,
  // 58 and 36, and so "w6k=".
  for (size_t i = 0; i < utf8.size(); i += 3) {
    const uint32_t a = static_cast<unsigned char>(utf8[i]);
    const uint32_t b = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
    const uint32_t c = i + 2 < utf8.size() ? static_cast<unsigned char>(utf8[i + 2]) : 0;
    const uint32_t n = (a << 16) | (b << 8) | c;
    encoded += alphabet[(n >> 18) & 63];
    encoded += alphabet[(n >> 12) & 63];
    encoded += i + 1 < utf8.size() ? alphabet[(n >> 6) & 63] : '=';
    encoded += i + 2 < utf8.size() ? alphabet[n & 63] : '=';
  }
  return "=?UTF-8?B?" + encoded + "?=";
}

// Line ends of a mail body are CRLF.
std::string BodyText(const KString& text) {
  std::string utf8 = NativeText(text), out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Dropping each CR and adding one before each LF makes "a\r\nb" and "a\nb" come out alike,
    // with no doubled CR.
    if (utf8[i] == '\r') continue;
    if (utf8[i] == '\n') out += '\r';
    out += utf8[i];
  }
  return out;
}

// The once flag keeps two threads that send their first mail together from both running libcurl's
// global initialisation.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CMessageReader {
  std::string Text;
  size_t Offset = 0;
};

// The read callback of libcurl: hands over at most size * count bytes for each call. Once Offset
// reaches the end of Text it returns 0, which tells libcurl the message is complete.
size_t ReadMessage(char* data, size_t size, size_t count, void* state) {
  auto* reader = static_cast<CMessageReader*>(state);
  const size_t take = std::min(size * count, reader->Text.size() - reader->Offset);
  memcpy(data, reader->Text.data() + reader->Offset, take);
  reader->Offset += take;
  return take;
}

}  // namespace

CBackupStorageMail::CBackupStorageMail(const CBackupStorageInfo& info, const CSMTPMailInfo& account)
    : CBackupStorage(info), m_Account(account) {}

// A storage path that is no address is passed over without an error. The sender, as the last
// choice, is returned untested, so Open tests the result again.
KString CBackupStorageMail::GetRecipient() const {
  if (IsAddress(m_Info.m_strStoragePath)) return m_Info.m_strStoragePath;
  if (IsAddress(CReserveState::confInfo.m_strMailAddress)) return CReserveState::confInfo.m_strMailAddress;
  return m_Account.m_strSender;
}

// Checks the settings only and contacts no server, so a wrong host or password shows up first in
// Send.
BOOL CBackupStorageMail::Open(KStringArray& errors) {
  if (!m_Account.IsAllFieldsExist()) {
    errors.Add(_T("The mail account is not complete (SMTP server, port and sender)."));
    return FALSE;
  }
  if (!IsAddress(m_Account.m_strSender) || !IsAddress(GetRecipient())) {
    errors.Add(_T("The sender or the recipient is not a mail address."));
    return FALSE;
  }
  return TRUE;
}

// Only literal addresses and the two spellings of localhost count; anything else is treated as
// remote, which is the stricter answer for TLS.
bool CBackupStorageMail::IsLoopbackServer(const KString& server) {
  std::string host = NativeText(server);
  // An IPv6 address may be written in brackets, as "[::1]", which inet_pton does not accept.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string lower = host;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "localhost" || lower == "localhost.") return true;
  in_addr v4 {};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6 {};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

BOOL CBackupStorageMail::GetFile(const TCHAR*, const TCHAR*, KStringArray& errors) {
  errors.Add(_T("Files cannot be read back from a mail storage."));
  return FALSE;
}

BOOL CBackupStorageMail::DeleteFile(const TCHAR*, KStringArray& errors) {
  errors.Add(_T("Files cannot be deleted from a mail storage."));
  return FALSE;
}

BOOL CBackupStorageMail::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                  KStringArray& errors) {
  return Send(localFile, remoteName ? remoteName : _T(""), folder ? folder : _T(""), errors);
}

// The flags are ignored. The null attachment makes Send take its plain text branch.
BOOL CBackupStorageMail::SendText(int, const TCHAR* text, const TCHAR* subject, KStringArray& errors) {
  return Send(nullptr, subject ? subject : _T(""), text ? text : _T(""), errors);
}

BOOL CBackupStorageMail::Send(const TCHAR* attachment, const KString& subject, const KString& body,
                              KStringArray& errors) {
  if (!Open(errors)) return FALSE;
  if (attachment && *attachment && !IsFileExist(attachment)) {
    errors.Add(KString(_T("The attachment is not there: ")) + attachment);
    return FALSE;
  }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    errors.Add(_T("The mail library cannot be used."));
    return FALSE;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // On port 465 TLS starts with the connection (smtps); on other ports the session starts plain
  // and is upgraded by STARTTLS.
  const bool implicitTLS = m_Account.m_nSMTPPort == 465;
  const std::string url = std::string(implicitTLS ? "smtps://" : "smtp://") + NativeText(m_Account.m_strSMTPServer) + ":" +
                          std::to_string(m_Account.m_nSMTPPort);
  const std::string sender = NativeText(m_Account.m_strSender);
  const std::string recipient = NativeText(GetRecipient());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  // Keeps libcurl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Limits the whole transfer, attachment included, to ten minutes.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 600L);
  const bool hasPassword = !m_Account.m_strPassword.IsEmpty();
  // A password travels only inside TLS: with one, TLS is required.
  const bool forcedTLS = m_bTLSBeyondLoopback && !IsLoopbackServer(m_Account.m_strSMTPServer);
  const bool requireTLS = m_Account.m_bRequireTLS || hasPassword || forcedTLS;
  // CURLUSESSL_TRY goes on in plain text when the server offers no TLS; CURLUSESSL_ALL fails with
  // CURLE_USE_SSL_FAILED instead, which is explained after the transfer.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(requireTLS ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  const std::string pinned = NativeText(m_Account.m_strServerCertificate);
  if (!pinned.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, pinned.c_str());
    // Without this, libcurl could also accept issuers from its default certificate directory,
    // beside the pinned file.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  const std::string user = NativeText(m_Account.m_strPOP3User.IsEmpty() ? m_Account.m_strSender : m_Account.m_strPOP3User);
  const std::string password = NativeText(m_Account.m_strPassword);
  if (hasPassword) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
  }
  const std::string from = "<" + sender + ">";
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  // libcurl does not copy this list, nor the header list, so both must live until the transfer is
  // over. String options such as the URL are copied.
  curl_slist* recipients = curl_slist_append(nullptr, ("<" + recipient + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);

  // The message: headers, then a plain body or a body and the attachment.
  char date[64];
  const time_t now = time(nullptr);
  struct tm parts {};
  // UTC, to match the fixed +0000 in the format.
  gmtime_r(&now, &parts);
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  std::random_device random;
  const std::string id = std::to_string(random()) + "." + std::to_string(now);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, (std::string("Date: ") + date).c_str());
  headers = curl_slist_append(headers, ("From: " + from).c_str());
  headers = curl_slist_append(headers, ("To: <" + recipient + ">").c_str());
  headers = curl_slist_append(headers, ("Subject: " + HeaderText(subject)).c_str());
  headers = curl_slist_append(headers, ("Message-ID: <" + id + "@ovindo>").c_str());
  curl_mime* mime = nullptr;
  CMessageReader plain;
  const std::string bodyText = BodyText(body);
  if (attachment && *attachment) {
    // Here libcurl writes the message itself: it takes these headers and adds the MIME ones.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    mime = curl_mime_init(curl);
    curl_mimepart* text = curl_mime_addpart(mime);
    curl_mime_data(text, bodyText.c_str(), bodyText.size());
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    curl_mimepart* file = curl_mime_addpart(mime);
    const std::string path = NativeText(attachment);
    // Only the path is stored now; the file is read during the transfer and must stay in place
    // until then.
    curl_mime_filedata(file, path.c_str());
    const size_t slash = path.rfind('/');
    // The recipient sees just the last part of the path: "/a/b/c.zip" is named "c.zip".
    curl_mime_filename(file, slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1);
    curl_mime_type(file, "application/octet-stream");
    curl_mime_encoder(file, "base64");
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  } else {
    // An upload is sent as it stands, so the headers, the MIME lines and the blank line before the
    // body have to be in the text.
    for (curl_slist* h = headers; h; h = h->next) plain.Text += std::string(h->data) + "\r\n";
    plain.Text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    plain.Text += bodyText;
    // Ends the message with a complete line: a body "done" is sent as "done\r\n".
    if (plain.Text.size() < 2 || plain.Text.compare(plain.Text.size() - 2, 2, "\r\n") != 0) plain.Text += "\r\n";
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &plain);
    // The size is taken here, so Text must not change after this line.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(plain.Text.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) {
    // The buffer was zeroed at the start, so an empty one means libcurl left no details and its
    // general text for the code serves.
    KString reason = FromNativeText(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code));
    if (code == CURLE_USE_SSL_FAILED)
      reason = forcedTLS && !m_Account.m_bRequireTLS && !hasPassword
                   ? _T("the server offers no TLS, and notices of runs go only over TLS (except to a server on this ")
                     _T("computer's loopback address)")
                   : _T("the server offers no TLS, and the account requires it or has a password");
    errors.Add(KString(_T("The mail cannot be sent through ")) + m_Account.m_strSMTPServer + _T(": ") + reason);
  }
  // Freed only after the transfer, since the handle refers to these objects. The failure path
  // comes through here too, so nothing leaks.
  if (mime) curl_mime_free(mime);
  curl_slist_free_all(headers);
  curl_slist_free_all(recipients);
  curl_easy_cleanup(curl);
  return code == CURLE_OK;
}
