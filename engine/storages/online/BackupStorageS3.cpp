/*
 * Carries out the storage operations of CBackupStorageOnline over the S3 protocol. Most methods
 * fill in a request inside a lambda, let Call or GetListing send it, then check the status, the
 * ETag or the XML that came back. A multipart send runs in a fixed order: BeginUpload yields an
 * upload id, PutPart uses it and yields a tag for each part, and CompleteUpload joins the tags, or
 * AbortUpload gives the upload up. Aborts the server did not hear are kept in COnlineUploadAborts,
 * and CheckAccess sends them again. The part size that BeginUpload writes as metadata is what Stat
 * reads back later.
 */
#include "engine/storages/online/BackupStorageS3.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "engine/storages/online/OnlineStorageCrypto.h"
#include "engine/storages/online/OnlineStorageXml.h"
#include "engine/storages/online/OnlineUploadAborts.h"
#include "util/NativeText.h"

namespace {

// Authorize sends this as the content hash of a request that has no body.
constexpr const char* kEmptyPayloadHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// BeginUpload writes this header and Stat reads it. Under another name, the part size of objects
// already stored would no longer be found.
constexpr const char* kPartSizeHeader = "x-amz-meta-ovindo-part-size";

// Takes off one pair of quotes, so "\"ab\"" with its quotes becomes ab; text without a full pair
// comes back unchanged. The size test keeps a single quote character from counting as both the
// first and the last.
std::string S3Unquoted(std::string etag) {
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  return etag;
}

// "2026-12-14T14:52:10.000Z"
int64_t S3Time(const std::string& text) {
  // Zeroed, because sscanf fills six fields only and timegm reads the structure as a whole.
  struct tm parts {};
  // All six numbers must be read, otherwise the time is 0. The fraction and the "Z" after the
  // seconds are ignored.
  if (sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday, &parts.tm_hour,
             &parts.tm_min, &parts.tm_sec) != 6)
    return 0;
  // struct tm counts years from 1900 and months from 0: 2026 becomes 126 and December becomes 11.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  // timegm takes the fields as UTC, which the "Z" stands for; mktime would shift them by the local
  // time zone.
  return static_cast<int64_t>(timegm(&parts));
}

}  // namespace

// Callers may give the parameters in any order: uploadId "a/b" and partNumber "2" give
// "partNumber=2&uploadId=a%2Fb". A parameter with an empty value keeps its '=', as in "uploads=",
// because the signed form of a query wants it.
std::string CBackupStorageS3::Query(std::vector<std::pair<std::string, std::string>> parameters) {
  std::sort(parameters.begin(), parameters.end());
  std::string query;
  for (const auto& [name, value] : parameters) {
    if (!query.empty()) query += '&';
    query += COnlineStorageAddress::Encode(name, false) + "=" + COnlineStorageAddress::Encode(value, false);
  }
  return query;
}

BOOL CBackupStorageS3::CheckCredentials(KString& reason) {
  if (m_strUser.empty() || m_strSecret.empty()) {
    reason = FromNativeText("The online storage " + m_Address.Describe() +
                  " needs an access key (the logon's user) and its secret (the logon's password).");
    return FALSE;
  }
  // The ':' is refused in the access key alone; a secret may hold one. Line breaks are refused in
  // both.
  if (m_strUser.find_first_of(":\r\n") != std::string::npos || m_strSecret.find_first_of("\r\n") != std::string::npos) {
    reason = FromNativeText("The access key of " + m_Address.Describe() + " holds characters an access key cannot.");
    return FALSE;
  }
  return TRUE;
}

// The region is part of the signature. Parse has filled in a default for S3 and Google, so it is
// set here even when the address names none.
void CBackupStorageS3::Configure(COnlineStorageHttp& http) { http.SetSigV4(m_Address.Region, m_strUser, m_strSecret); }

void CBackupStorageS3::Authorize(COnlineStorageHttp::CRequest& request) {
  // The payload's hash is signed with the request: a body changed on the
  // way is refused by the server.
  // A body streamed from a file is not read twice: it goes unsigned, and
  // its MD5 is compared with the stored object's afterwards.
  request.Headers.push_back(std::string("x-amz-content-sha256: ") +
                            (request.BodyFile >= 0 ? std::string("UNSIGNED-PAYLOAD")
                             : request.HasBody     ? onlinecrypto::Hex(onlinecrypto::Sha256(request.Body))
                                                   : std::string(kEmptyPayloadHash)));
}

bool CBackupStorageS3::IsMd5ETag(const COnlineStorageHttp::CResponse& response, const std::string& etag) {
  // The ETag of a multipart object ends in "-" and the number of parts, so the length or the digit
  // test turns it away.
  if (etag.size() != 32 || etag.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  const std::string sse = response.Header("x-amz-server-side-encryption");
  // rfind with position 0 tests the beginning only, so longer values that start with "aws:kms"
  // count too. With a key supplied by the customer the ETag is no MD5 either.
  return sse.rfind("aws:kms", 0) != 0 && response.Header("x-amz-server-side-encryption-customer-algorithm").empty();
}

// Compares the ETag with the raw MD5 of what was sent. An ETag that is not an MD5 proves nothing
// either way and is accepted. PutObject passes no tag and so accepts an answer without an ETag;
// PutPart needs the tag for CompleteUpload, so there its absence is an error.
BOOL CBackupStorageS3::CheckETag(const COnlineStorageHttp::CResponse& response, const std::string& md5,
                                 const std::string& what, std::string* tag, KStringArray& errors) {
  const std::string etag = S3Unquoted(response.Header("etag"));
  if (tag) *tag = etag;
  if (tag && etag.empty()) {
    AddError(errors, what + ": the server's answer has no ETag.");
    return FALSE;
  }
  if (IsMd5ETag(response, etag)) {
    std::string lower = etag;
    // Only a copy is lowered for the comparison; the caller's tag stays as the server wrote it.
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (lower != onlinecrypto::Hex(md5)) {
      AddError(errors, what + ": the server holds other bytes than were sent (its ETag is not their MD5).");
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CBackupStorageS3::PutObject(COnlineStorageHttp& http, const std::string& key, const std::string& data,
                                 const std::string& md5, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  const std::string what = "Sending " + Named(key);
  if (!Call(http,
            [&](COnlineStorageHttp::CRequest& request) {
              MakePut(request, m_Address.GetObjectUrl(key), data);
              // Lets the server refuse a body that does not match. The header takes the 16 raw
              // bytes in Base64, while CheckETag compares the same bytes in hex.
              request.Headers.push_back("Content-MD5: " + onlinecrypto::Base64(md5));
              request.Headers.push_back("Content-Type: application/octet-stream");
            },
            response, what, errors))
    return FALSE;
  return CheckETag(response, md5, what, nullptr, errors);
}

// No MD5 is known here, so there is neither a Content-MD5 header nor a CheckETag: TRUE means only
// that the request succeeded.
BOOL CBackupStorageS3::PutObjectFromFile(COnlineStorageHttp& http, const std::string& key, int file, uint64_t size,
                                         KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  return Call(http,
              [&](COnlineStorageHttp::CRequest& request) {
                MakePut(request, m_Address.GetObjectUrl(key), file, size);
                request.Headers.push_back("Content-Type: application/octet-stream");
              },
              response, "Sending " + Named(key), errors);
}

BOOL CBackupStorageS3::BeginUpload(const std::string& key, uint64_t partSize, std::string& uploadId,
                                   KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  const std::string what = "Starting to send " + Named(key);
  if (!Call(*m_pHttp,
            [&](COnlineStorageHttp::CRequest& request) {
              request.Method = "POST";
              // Written with the '=' although it has no value, in the same form Query would give
              // it.
              request.Url = m_Address.GetObjectUrl(key) + "?uploads=";
              request.HasBody = true;
              // S3 takes an object's metadata when the upload starts; CompleteUpload has no place
              // for it.
              request.Headers.push_back(std::string(kPartSizeHeader) + ": " + std::to_string(partSize));
              request.Headers.push_back("Content-Type: application/octet-stream");
            },
            response, what, errors))
    return FALSE;
  COnlineStorageXml::CElement root;
  std::string error;
  // The order of the tests matters: the id is read only from a document that parsed and has the
  // expected root. An empty id counts as failure, since the later requests need it.
  if (!COnlineStorageXml::Parse(response.Body, root, error) || root.Name != "InitiateMultipartUploadResult" ||
      (uploadId = root.ChildText("UploadId")).empty()) {
    AddError(errors, what + ": the server's answer names no upload (" + error + ").");
    return FALSE;
  }
  return TRUE;
}

// Part numbers start at 1, and the tag of part n must end up at index n - 1 of the list given to
// CompleteUpload. Sending a number again replaces that part on the server.
BOOL CBackupStorageS3::PutPart(COnlineStorageHttp& http, const std::string& key, const std::string& uploadId,
                               int number, const std::string& data, const std::string& md5, std::string& tag,
                               KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  const std::string what = "Sending part " + std::to_string(number) + " of " + Named(key);
  if (!Call(http,
            [&](COnlineStorageHttp::CRequest& request) {
              MakePut(request,
                      m_Address.GetObjectUrl(key) + "?" +
                          Query({{"partNumber", std::to_string(number)}, {"uploadId", uploadId}}),
                      data);
              request.Headers.push_back("Content-MD5: " + onlinecrypto::Base64(md5));
            },
            response, what, errors))
    return FALSE;
  return CheckETag(response, md5, what, &tag, errors);
}

// The MD5 of the whole object goes unused, because S3 builds a multipart ETag from the MD5s of the
// parts.
BOOL CBackupStorageS3::CompleteUpload(const std::string& key, const std::string& uploadId,
                                      const std::vector<std::string>& tags, const std::vector<std::string>& md5s,
                                      const std::string&, KStringArray& errors) {
  std::string body = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">";
  // The first tag becomes part 1, and S3 wants the parts in ascending order. The quotes S3Unquoted
  // removed are put back.
  for (size_t i = 0; i < tags.size(); ++i)
    body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>\"" + tags[i] + "\"</ETag></Part>";
  body += "</CompleteMultipartUpload>";
  COnlineStorageHttp::CResponse response;
  const std::string what = "Completing " + Named(key);
  if (!Call(*m_pHttp,
            [&](COnlineStorageHttp::CRequest& request) {
              request.Method = "POST";
              request.Url = m_Address.GetObjectUrl(key) + "?" + Query({{"uploadId", uploadId}});
              request.Body = body;
              request.HasBody = true;
              request.Headers.push_back("Content-Type: application/xml");
              request.Thinking = true;
            },
            response, what, errors))
    return FALSE;
  // S3 may answer 200 and still fail the commit: the body says which.
  COnlineStorageXml::CElement root;
  std::string error;
  if (!COnlineStorageXml::Parse(response.Body, root, error) || root.Name != "CompleteMultipartUploadResult") {
    AddError(errors, what + ": " + (root.Name == "Error" ? DescribeAnswer(response) : "the server's answer is not a commit (" + error + ")"));
    return FALSE;
  }
  const std::string etag = S3Unquoted(root.ChildText("ETag"));
  const size_t dash = etag.find('-');
  // The ETag is checked only when it has the multipart form and no KMS key is in use. For three
  // parts the three raw MD5s make 48 bytes; the MD5 of those in hex, followed by "-3", must equal
  // the ETag.
  if (dash != std::string::npos && response.Header("x-amz-server-side-encryption").rfind("aws:kms", 0) != 0) {
    std::string all;
    for (const std::string& md5 : md5s) all += md5;
    if (etag != onlinecrypto::Hex(onlinecrypto::Md5(all)) + "-" + std::to_string(md5s.size())) {
      AddError(errors, what + ": the server joined other parts than were sent (its ETag does not match).");
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CBackupStorageS3::EndUpload(const std::string& key, const std::string& uploadId) {
  // Also when the upload was stopped: its parts must not stay.
  std::unique_ptr<COnlineStorageHttp> http = MakeHttp();
  // Clears the stop test, so that a stopped backup does not also stop the request that cleans up
  // after it.
  http->SetStopTest({});
  COnlineStorageHttp::CResponse response;
  KStringArray ignored;
  Call(*http,
       [&](COnlineStorageHttp::CRequest& request) {
         request.Method = "DELETE";
         request.Url = m_Address.GetObjectUrl(key) + "?" + Query({{"uploadId", uploadId}});
       },
       response, "Abandoning " + Named(key), ignored, [](long status) { return status == 404; });
  // Judges by the status and not by Call's result: 204, 403 and 404 give TRUE, while 503 or a lost
  // connection gives FALSE, so that the abort can be tried again.
  return !response.TransportFailed && response.Status > 0 && response.Status < 500;
}

void CBackupStorageS3::AbortUpload(const std::string& key, const std::string& uploadId) {
  // A server gone with the upload hears the abort when it answers again.
  if (!EndUpload(key, uploadId)) COnlineUploadAborts::Add({m_Address.GetContainerUrl(), key, uploadId});
}

BOOL CBackupStorageS3::CheckAccess(KStringArray& errors) {
  if (!CBackupStorageOnline::CheckAccess(errors)) return FALSE;
  // Runs only after the base class's check has succeeded. An abort that fails again stays kept and
  // does not change the result.
  for (const COnlineUploadAborts::CUpload& upload : COnlineUploadAborts::Of(m_Address.GetContainerUrl()))
    if (EndUpload(upload.Key, upload.UploadId)) COnlineUploadAborts::Remove(upload);
  return TRUE;
}

// Ends each unfinished upload listed for the key, one still running included, so it has to come
// before BeginUpload for that key.
void CBackupStorageS3::AbortStaleUploads(const std::string& key) {
  // The listing of a single key's uploads is short; a server that cannot
  // list uploads (or refuses) is left as it is.
  COnlineStorageXml::CElement root;
  KStringArray ignored;
  if (!GetListing(Query({{"uploads", ""}, {"prefix", key}}), size_t(1) << 20, "ListMultipartUploadsResult",
                  "Listing the unfinished uploads of " + Named(key), root, ignored))
    return;
  for (const COnlineStorageXml::CElement& item : root.Children) {
    // The prefix also matches longer keys: asking for "set/file1" lists "set/file10" too, whose
    // upload must not be ended.
    if (item.Name != "Upload" || item.ChildText("Key") != key) continue;
    const std::string uploadId = item.ChildText("UploadId");
    if (!uploadId.empty()) EndUpload(key, uploadId);
  }
}

BOOL CBackupStorageS3::Stat(const std::string& key, CObjectInfo& info, BOOL& missing, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  if (!Head(key, response, info, missing, errors)) return FALSE;
  info.ETag = S3Unquoted(response.Header("etag"));
  std::string raw;
  if (IsMd5ETag(response, info.ETag)) {
    // Turns each pair of hex digits into one byte, "d4" into 0xD4, giving 16 raw bytes. IsMd5ETag
    // has proved there are 32 hex digits, so stoi cannot throw.
    for (size_t i = 0; i < 32; i += 2) raw += static_cast<char>(std::stoi(info.ETag.substr(i, 2), nullptr, 16));
    info.Md5 = raw;
  }
  uint64_t partSize = 0;
  // Objects stored without the header keep the PartSize that info already had.
  if (ParseSize(response.Header(kPartSizeHeader), partSize)) info.PartSize = partSize;
  return TRUE;
}

// Appends one page to the entries. An empty token asks for the first page; afterwards the token is
// the one for the next page, or empty when the listing is done. Call it again until the token is
// empty.
BOOL CBackupStorageS3::ListPage(const std::string& prefix, bool delimited, std::string& token,
                                std::vector<CEntry>& entries, size_t maxBytes, KStringArray& errors) {
  // S3 returns at most 1000 keys per page, so a limit of 5000 becomes 1000, and 0 becomes 1.
  std::vector<std::pair<std::string, std::string>> parameters = {{"list-type", "2"}, {"max-keys", std::to_string(std::clamp(m_Limits.PageSize, 1, 1000))}};
  if (!prefix.empty()) parameters.emplace_back("prefix", prefix);
  if (delimited) parameters.emplace_back("delimiter", "/");
  if (!token.empty()) parameters.emplace_back("continuation-token", token);
  const std::string what = "Listing " + Named(prefix);
  COnlineStorageXml::CElement root;
  if (!GetListing(Query(parameters), maxBytes, "ListBucketResult", what, root, errors)) return FALSE;
  for (const COnlineStorageXml::CElement& item : root.Children) {
    // With a delimiter, deeper names are grouped into CommonPrefixes elements, which are skipped
    // here.
    if (item.Name != "Contents") continue;
    CEntry entry;
    entry.Key = item.ChildText("Key");
    // One unreadable entry fails the page, so that no object is left out silently. Entries read
    // before it stay in the list.
    if (entry.Key.empty() || !ParseSize(item.ChildText("Size"), entry.Size)) {
      AddError(errors, what + ": the server's listing holds an entry without a name or size.");
      return FALSE;
    }
    entry.ModificationTime = S3Time(item.ChildText("LastModified"));
    entries.push_back(std::move(entry));
  }
  const std::string next = root.ChildText("NextContinuationToken");
  if (root.ChildText("IsTruncated") == "true") {
    // An empty token would make the next call start again at the first page, so this is an error.
    if (next.empty()) {
      AddError(errors, what + ": the server says the listing goes on but not where.");
      return FALSE;
    }
    token = next;
  } else {
    token.clear();
  }
  return TRUE;
}
