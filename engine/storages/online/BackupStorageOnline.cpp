/*
 * Carries out opening, sending, fetching, listing and deleting over HTTP, and leaves the requests
 * that differ between protocols to the derived class. Open must come first: it reads the address
 * and credentials and makes m_pHttp, whose presence the file methods take as the sign of an open
 * storage. Most requests go through Call, which builds, authorises, performs and repeats them;
 * GetFile has its own loop, so that a broken read can go on where it stopped. A file sent counts
 * only after Verify has found it on the storage, and a file fetched gets its name only after its
 * size and any usable checksum agree.
 */
#include "engine/storages/online/BackupStorageOnline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "engine/storages/online/OnlineStorageCrypto.h"
#include "engine/storages/online/OnlineStorageXml.h"
#include "engine/base/ReserveSettingStorage.h"
#include "platform/win32/FileHandle.h"
#include "util/NativeText.h"

namespace {

// The protocol's code of the last request that failed on this thread: the
// access check reads what its listing met (requests of parts run on other
// threads at other times).
thread_local std::string t_strFailureCode;

// Tells a passing fault from a lasting one. A stop is tested first, so that a cancelled request is
// not made again; a refusal such as 403 or 404 would only be repeated.
bool IsRetryableAnswer(const COnlineStorageHttp::CResponse& response) {
  if (response.Stopped) return false;
  if (response.TransportFailed) return true;
  switch (response.Status) {
    case 408: case 429: case 500: case 502: case 503: case 504:
      return true;
    case 400:
      // S3's "RequestTimeout": the server gave up waiting for the body.
      return response.Body.find("<Code>RequestTimeout</Code>") != std::string::npos;
    default:
      return false;
  }
}

// How often a request that failed was made, when more than once: a log
// that says so tells a passing fault from a setting that allows no retry.
std::string TriedText(int attempts) {
  // One attempt adds nothing; three add " (tried 3 times)".
  return attempts > 1 ? " (tried " + std::to_string(attempts) + " times)" : std::string();
}

// A file read with pread, closed on every road.
class COnlineFile {
 public:
  // Takes over the descriptor. It may be the -1 of a failed open, so users test Get() before
  // reading.
  explicit COnlineFile(int fd) : m_fd(fd) {}
  ~COnlineFile() {
    if (m_fd >= 0) close(m_fd);
  }
  // A copy would close the same descriptor twice, and the second close could hit a file opened in
  // between.
  COnlineFile(const COnlineFile&) = delete;
  COnlineFile& operator=(const COnlineFile&) = delete;
  int Get() const { return m_fd; }
  // Gives the descriptor up without closing it, so that GetFile can close it itself and see
  // whether that failed.
  int Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }
  // Reads exactly `size` bytes or fails; the end of the file coming early is a failure too, so a
  // file that shrank is noticed. pread leaves the descriptor's position alone, which lets the MD5
  // be read beside a transfer.
  bool ReadAt(std::string& data, uint64_t offset, size_t size) const {
    data.resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pread(m_fd, data.data() + done, size - done, static_cast<off_t>(offset + done));
      // A signal that interrupts the read is no error; the same piece is asked for again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int m_fd;
};

// write may take fewer bytes than it is given, so the rest is offered until nothing is left. After
// a failure part of the data may be in the file.
bool WriteAllOnline(int fd, const char* data, size_t size) {
  while (size) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CBackupStorageOnline::CBackupStorageOnline(const CBackupStorageInfo& info) : CBackupStorage(info) {}

COnlineStorageHttp::CRateLimits& CBackupStorageOnline::DefaultRateLimits() {
  // One object for the whole process, made at the first call; the language makes that safe when
  // several threads come at once.
  static COnlineStorageHttp::CRateLimits limits;
  return limits;
}

CBackupStorageOnline::~CBackupStorageOnline() = default;


std::string CBackupStorageOnline::Named(const std::string& key) const {
  switch (m_Address.Kind) {
    case COnlineStorageAddress::KIND_AZURE:
      return "azure://" + m_Address.Account + "/" + m_Address.Bucket + "/" + key;
    case COnlineStorageAddress::KIND_GOOGLE:
      return "gs://" + m_Address.Bucket + "/" + key;
    default:
      return "s3://" + m_Address.Bucket + "/" + key;
  }
}

void CBackupStorageOnline::AddError(KStringArray& errors, const std::string& text) const {
  // Before MakeHttp has run there is nothing to scrub with and the text goes in as it is, so such
  // texts must not hold the secret.
  errors.Add(FromNativeText(m_pHttp ? m_pHttp->Scrub(text) : text));
}

// Sets up m_pHttp and the workers' own objects alike, so that the pinned certificate, the stop
// test and the rate limits hold for both. m_strSecret must be loaded before.
std::unique_ptr<COnlineStorageHttp> CBackupStorageOnline::MakeHttp() {
  auto http = std::make_unique<COnlineStorageHttp>();
  if (!m_Info.m_FTPLogon.m_strServerCertificate.IsEmpty())
    http->SetPinnedCertificate(NativeText(m_Info.m_FTPLogon.m_strServerCertificate));
  http->AddSecret(m_strSecret);
  http->SetStopTest(m_Stop);
  http->SetRateLimits(m_Rate);
  Configure(*http);
  return http;
}

BOOL CBackupStorageOnline::Open(KStringArray& errors) {
  // Opening again starts afresh: if a step below fails, no connection of an earlier address stays
  // in use.
  Close();
  KString reason;
  if (!m_Address.Parse(m_Info.m_FTPLogon.m_strServer, m_Info.m_strFTPPath, reason)) {
    errors.Add(reason);
    return FALSE;
  }
  // Tested before CheckCredentials, because checking a logon may already call on the crypto
  // functions.
  if (!onlinecrypto::IsAvailable()) {
    errors.Add(FromNativeText("Online storages need OpenSSL's crypto library (libcrypto.so.3), which cannot be loaded."));
    return FALSE;
  }
  // Blanks at the user's end are cut below, since a derived class may compare the name exactly;
  // the password is left untouched.
  m_strUser = NativeText(m_Info.m_FTPLogon.m_strUser);
  m_strSecret = NativeText(m_Info.m_FTPLogon.m_strPassword);
  while (!m_strUser.empty() && m_strUser.back() == ' ') m_strUser.pop_back();
  if (!CheckCredentials(reason)) {
    errors.Add(reason);
    return FALSE;
  }
  // The retry settings that every network storage shares (FTP_RETRY_COUNT,
  // FTP_RETRY_TIMEOUT).
  m_nRetries = CReserveSettingStorage::GetCount(-21, 3);
  m_nRetrySeconds = CReserveSettingStorage::GetCount(-20, 10);
  // CheckAccess lists through m_pHttp, so it is made first. If the check fails it is dropped
  // again, and the file methods then report a storage that is not open.
  m_pHttp = MakeHttp();
  if (CheckAccess(errors)) return TRUE;
  m_pHttp.reset();
  return FALSE;
}

void CBackupStorageOnline::Close() { m_pHttp.reset(); }

// Reads one page under the root, which tries address, logon and container at once. Only success
// matters: the entries are dropped, and an empty storage passes.
BOOL CBackupStorageOnline::CheckAccess(KStringArray& errors) {
  std::vector<CEntry> entries;
  std::string token;
  KStringArray reasons;
  // A listing that fails without a failed request, such as one with unreadable XML, sets no code;
  // an older code would then bring up the wrong advice.
  t_strFailureCode.clear();
  if (ListPage(m_Address.Root.empty() ? std::string() : m_Address.Root + "/", true, token, entries, 1u << 20, reasons))
    return TRUE;
  errors.Add(FromNativeText("The online storage " + m_Address.Describe() + " cannot be used:"));
  errors.Append(reasons);
  // The services never make a bucket or container on their own, and a
  // backup program should not make one where the user may have mistyped
  // its name: the user learns which one is missing and how it is made.
  const std::string advice = DescribeMissingContainer(m_Address, t_strFailureCode);
  if (!advice.empty()) errors.Add(FromNativeText(advice));
  return FALSE;
}

// Returns an empty text when the code does not point to a missing container or bucket; the caller
// then gives the server's reasons alone.
std::string CBackupStorageOnline::DescribeMissingContainer(const COnlineStorageAddress& address,
                                                           const std::string& code) {
  const std::string& name = address.Bucket;
  switch (address.Kind) {
    // The path names the account when it is "/acct" or starts with "/acct/". The closing slash in
    // the second test keeps "/acct2" from passing for "/acct".
    case COnlineStorageAddress::KIND_AZURE:
      // An emulator serves its accounts at one address and reads the
      // account from the path: without it there, the container is taken
      // for the account and nothing of that name is found.
      if (code == "ResourceNotFound" && address.CustomEndpoint && address.BasePath != "/" + address.Account &&
          address.BasePath.rfind("/" + address.Account + "/", 0) != 0)
        return "The endpoint's path does not name the storage account " + address.Account +
               ": an emulator's endpoint names the account in its path, as in \"endpoint=" + address.GetOrigin() +
               "/" + address.Account + "\".";
      if (code != "ContainerNotFound") return std::string();
      return "The container \"" + name + "\" does not exist in the storage account " + address.Account +
             ". Make it once, in the Azure portal (the account's Containers, + Container) or with \"az storage "
             "container create --account-name " + address.Account + " --name " + name +
             "\", then try again.";
    case COnlineStorageAddress::KIND_GOOGLE:
      if (code != "NoSuchBucket") return std::string();
      return "The bucket \"" + name +
             "\" does not exist. Make it once, in the Google Cloud console (Cloud Storage, Buckets, Create) or with "
             "\"gcloud storage buckets create gs://" + name + "\", then try again.";
    case COnlineStorageAddress::KIND_S3:
      if (code != "NoSuchBucket") return std::string();
      return "The bucket \"" + name +
             "\" does not exist. Make it once, in the storage provider's console or with \"aws s3 mb s3://" + name +
             "\" (with --endpoint-url and the server's address for a server other than Amazon's), then try again.";
    default: return std::string();
  }
}

std::string CBackupStorageOnline::AnswerCode(const COnlineStorageHttp::CResponse& response, std::string* message) {
  // Without a complete answer there is no body worth parsing.
  if (response.TransportFailed || response.Stopped || response.TooLarge) return std::string();
  COnlineStorageXml::CElement root;
  std::string ignored;
  // Both S3 and Azure send an XML document with the root "Error". An answer without one, as to a
  // HEAD request, which has no body, may still name its code in Azure's header.
  if (!response.Body.empty() && COnlineStorageXml::Parse(response.Body, root, ignored) && root.Name == "Error") {
    if (message) {
      *message = root.ChildText("Message");
      // Azure's messages carry a request id and time on further lines.
      if (message->find('\n') != std::string::npos) message->erase(message->find('\n'));
    }
    return root.ChildText("Code");
  }
  return response.Header("x-ms-error-code");
}

std::string CBackupStorageOnline::DescribeAnswer(const COnlineStorageHttp::CResponse& response) const {
  // The status means something only when an answer came in whole, so the three other outcomes are
  // dealt with first.
  if (response.TransportFailed) return "the connection failed: " + response.TransportError;
  if (response.Stopped) return "stopped";
  if (response.TooLarge) return "the server's answer is larger than any answer of the protocol";
  std::string text = "the server answered " + std::to_string(response.Status);
  std::string message;
  const std::string code = AnswerCode(response, &message);
  if (!code.empty()) text += " " + code;
  if (!message.empty()) text += " (" + message + ")";
  return text;
}

bool CBackupStorageOnline::WaitBeforeRetry(int attempt, const COnlineStorageHttp::CResponse& response) {
  // The wait doubles with each attempt, counted from 0: with 10 seconds set it is 10, 20, 40 and
  // then 80, which the limit at the end cuts to 60.
  int64_t milliseconds = int64_t(m_nRetrySeconds) * 1000 << std::min(attempt, 6);
  const std::string after = response.Header("retry-after");
  // Only the form in seconds is read; a date is passed over. Fewer than six digits keep std::stoi
  // from overflowing. The server can lengthen the wait but not shorten it, and 120 still becomes
  // 60 seconds.
  if (!after.empty() && after.find_first_not_of("0123456789") == std::string::npos && after.size() < 6)
    milliseconds = std::max<int64_t>(milliseconds, int64_t(std::stoi(after)) * 1000);
  return Wait(std::min<int64_t>(milliseconds, 60000));
}

// Sleeps in pieces of at most 100 ms, so that a stop is noticed soon. False means stopped, also
// when the stop came during the last piece.
bool CBackupStorageOnline::Wait(int64_t milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < until) {
    if (IsStopped()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - std::chrono::steady_clock::now(),
                                                                             std::chrono::milliseconds(100)));
  }
  return !IsStopped();
}

// Makes a request until it succeeds, `accept` takes its status, or retrying is no use. With
// m_nRetries 3 that is at most four requests. On failure one error is added, for the last answer.
BOOL CBackupStorageOnline::Call(COnlineStorageHttp& http, const std::function<void(COnlineStorageHttp::CRequest&)>& make,
                                COnlineStorageHttp::CResponse& response, const std::string& what, KStringArray& errors,
                                const std::function<bool(long)>& accept) {
  int attempt = 0;
  for (;; ++attempt) {
    // The request is built anew for each attempt: Authorize adds to the URL and the headers, and
    // doing so twice to one request would spoil it. `make` must therefore be repeatable.
    COnlineStorageHttp::CRequest request;
    make(request);
    Authorize(request);
    http.Perform(request, response);
    // `accept` is asked only about a complete answer, so a broken connection never passes for an
    // accepted status.
    if (response.IsSuccess() ||
        (accept && !response.TransportFailed && !response.Stopped && !response.TooLarge && accept(response.Status)))
      return TRUE;
    // The wait stands last in the test, so there is none after the final attempt or an answer that
    // will not change. A stop during the wait ends the loop too.
    if (attempt >= m_nRetries || !IsRetryableAnswer(response) || !WaitBeforeRetry(attempt, response)) break;
  }
  // Kept for CheckAccess, which runs on the same thread. The loop was left by break, so attempt +
  // 1 is the number of requests made.
  t_strFailureCode = AnswerCode(response, nullptr);
  errors.Add(FromNativeText(http.Scrub(what + ": " + DescribeAnswer(response) + TriedText(attempt + 1))));
  return FALSE;
}

void CBackupStorageOnline::MakePut(COnlineStorageHttp::CRequest& request, const std::string& url,
                                   const std::string& data) {
  request.Method = "PUT";
  request.Url = url;
  request.Body = data;
  // Set for empty data as well: an empty file is still sent as a request with a body.
  request.HasBody = true;
}

void CBackupStorageOnline::MakePut(COnlineStorageHttp::CRequest& request, const std::string& url, int file,
                                   uint64_t size) {
  request.Method = "PUT";
  request.Url = url;
  // The descriptor is borrowed; the caller keeps it open over all attempts and closes it.
  request.BodyFile = file;
  request.BodyFileSize = size;
  request.HasBody = true;
}

void CBackupStorageOnline::MakeGet(COnlineStorageHttp::CRequest& request, const std::string& key) {
  request.Method = "GET";
  request.Url = m_Address.GetObjectUrl(key);
}

// A 404 counts as deleted. So deleting twice succeeds, and so does a retry after a first answer
// that was lost on the way.
BOOL CBackupStorageOnline::DeleteObject(const std::string& key, KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  return Call(*m_pHttp,
              [&](COnlineStorageHttp::CRequest& request) {
                request.Method = "DELETE";
                request.Url = m_Address.GetObjectUrl(key);
              },
              response, "Deleting " + Named(key), errors, [](long status) { return status == 404; });
}

// FALSE has two meanings: with `missing` set the object is not there and no error was added;
// otherwise the look itself failed and `errors` says why.
BOOL CBackupStorageOnline::Head(const std::string& key, COnlineStorageHttp::CResponse& response, CObjectInfo& info,
                                BOOL& missing, KStringArray& errors) {
  missing = FALSE;
  if (!Call(*m_pHttp,
            [&](COnlineStorageHttp::CRequest& request) {
              request.Method = "HEAD";
              request.Url = m_Address.GetObjectUrl(key);
            },
            response, "Looking at " + Named(key), errors, [](long status) { return status == 404; }))
    return FALSE;
  if (response.Status == 404) {
    missing = TRUE;
    return FALSE;
  }
  // A HEAD answer has no body, so its content-length tells the size of the object.
  if (!ParseSize(response.Header("content-length"), info.Size)) {
    AddError(errors, "Looking at " + Named(key) + ": the server does not tell its size.");
    return FALSE;
  }
  return TRUE;
}

BOOL CBackupStorageOnline::GetListing(const std::string& query, size_t maxBytes, const char* rootName,
                                      const std::string& what, COnlineStorageXml::CElement& root,
                                      KStringArray& errors) {
  COnlineStorageHttp::CResponse response;
  if (!Call(*m_pHttp,
            [&](COnlineStorageHttp::CRequest& request) {
              request.Url = m_Address.GetContainerUrl() + "?" + query;
              request.MaxKept = maxBytes;
            },
            response, what, errors))
    return FALSE;
  std::string error;
  // A success status is not enough: a page from some proxy may come with one too. The root's name
  // must be that of the expected listing.
  if (!COnlineStorageXml::Parse(response.Body, root, error) || root.Name != rootName) {
    AddError(errors, what + ": the server's answer is not a listing (" + error + ").");
    return FALSE;
  }
  return TRUE;
}

bool CBackupStorageOnline::ParseSize(const std::string& text, uint64_t& size) {
  // strtoull would take blanks and signs, so the text must be digits alone. 20 digits is the
  // length of the largest 64-bit number; a 20-digit value beyond it becomes that largest number.
  // On false `size` is left as it was.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  size = strtoull(text.c_str(), nullptr, 10);
  return true;
}

// Goes one of three ways by size: above SingleLimit in parts, above PartSize in one request
// straight from the file, and otherwise from memory. Each way returns TRUE only after Verify.
BOOL CBackupStorageOnline::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                    KStringArray& errors) {
  if (!m_pHttp) {
    errors.Add(_T("The online storage is not open."));
    return FALSE;
  }
  // A null or empty folder puts the file directly under the storage's root.
  const KString name = folder && *folder ? KString(folder) + _T("/") + remoteName : KString(remoteName);
  const std::string key = m_Address.GetKey(NativeText(name));
  COnlineFile file(open(NativeText(localFile).c_str(), O_RDONLY | O_CLOEXEC));
  struct stat facts {};
  if (file.Get() < 0 || fstat(file.Get(), &facts) != 0) {
    AddError(errors, "The file to send cannot be read: " + NativeText(localFile));
    return FALSE;
  }
  const uint64_t size = static_cast<uint64_t>(facts.st_size);
  if (size > m_Plan.SingleLimit) return SendInParts(localFile, key, size, errors);
  if (size > m_Plan.PartSize) {
    // The MD5 is read beside the transfer, from the same file.
    std::string md5;
    std::atomic<bool> readFailed{false};
    // Reads through ReadAt, which does not move the position of the descriptor shared with the
    // transfer. The thread uses this block's variables by reference, so it must be joined before
    // they go.
    std::thread digest([&]() {
      onlinecrypto::CDigest whole(onlinecrypto::CDigest::MD5);
      std::string block;
      for (uint64_t offset = 0; offset < size; offset += block.size()) {
        if (!file.ReadAt(block, offset, static_cast<size_t>(std::min<uint64_t>(4u << 20, size - offset)))) {
          readFailed = true;
          return;
        }
        whole.Update(block.data(), block.size());
      }
      md5 = whole.Final();
    });
    const BOOL sent = PutObjectFromFile(*m_pHttp, key, file.Get(), size, errors);
    // Joined before any return: destroying a running std::thread ends the program, and md5 may be
    // read only once the thread is done.
    digest.join();
    if (!sent) return FALSE;
    if (readFailed || md5.empty()) {
      AddError(errors, "The file to send cannot be read: " + NativeText(localFile));
      return FALSE;
    }
    if (Verify(key, size, md5, errors)) return TRUE;
    // What arrived is not the file: it does not stay under its name.
    KStringArray ignored;
    // Errors of the deletion are dropped, so that the caller sees the reason Verify gave.
    DeleteObject(key, ignored);
    return FALSE;
  }
  std::string data;
  if (!file.ReadAt(data, 0, static_cast<size_t>(size))) {
    AddError(errors, "The file to send cannot be read: " + NativeText(localFile));
    return FALSE;
  }
  // Taken from the very bytes in memory that are sent, so a file changed meanwhile cannot make the
  // two differ.
  const std::string md5 = onlinecrypto::Md5(data);
  if (!PutObject(*m_pHttp, key, data, md5, errors)) return FALSE;
  if (!Verify(key, size, md5, errors)) return FALSE;
  ReportTransfer(size);
  return TRUE;
}

BOOL CBackupStorageOnline::SendInParts(const KString& localFile, const std::string& key, uint64_t size,
                                       KStringArray& errors) {
  // Parts of at least the plan's size, whole MiB, few enough for the
  // protocol's limit.
  uint64_t partSize = m_Plan.PartSize;
  // The smallest part, rounded up, that keeps the count within MaxParts. For 100 GiB and 10000
  // parts that is 10737419 bytes; the next line rounds it up to 11 MiB, which makes 9310 parts.
  const uint64_t least = (size + uint64_t(m_Plan.MaxParts) - 1) / uint64_t(m_Plan.MaxParts);
  if (least > partSize) partSize = (least + (1u << 20) - 1) & ~uint64_t((1u << 20) - 1);
  const int count = static_cast<int>((size + partSize - 1) / partSize);
  // Comes before BeginUpload, so that the new upload cannot be among those it looks for.
  AbortStaleUploads(key);
  std::string uploadId;
  if (!BeginUpload(key, partSize, uploadId, errors)) return FALSE;

  // Sized beforehand, so that workers write their own slots without a lock and nothing is moved.
  // The slots also keep the part order that CompleteUpload needs, whichever part finishes first.
  std::vector<std::string> tags(static_cast<size_t>(count)), md5s(static_cast<size_t>(count));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::atomic<uint64_t> partsSent{0};
  std::mutex lock;
  KStringArray partErrors;
  const std::string path = NativeText(localFile);
  // Takes the next free index until none is left or some part failed. Each worker has its own
  // connection and its own descriptor.
  auto worker = [&]() {
    std::unique_ptr<COnlineStorageHttp> http = MakeHttp();
    COnlineFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string data;
    for (int index = next++; index < count && !failed; index = next++) {
      const uint64_t offset = uint64_t(index) * partSize;
      // The last part is shorter: 25 MiB in parts of 10 MiB go as 10, 10 and 5. Indexes count from
      // 0, the part numbers sent from 1.
      const size_t length = static_cast<size_t>(std::min(partSize, size - offset));
      KStringArray mine;
      if (file.Get() < 0 || !file.ReadAt(data, offset, length)) {
        mine.Add(FromNativeText("The file to send cannot be read: " + path));
      } else {
        md5s[static_cast<size_t>(index)] = onlinecrypto::Md5(data);
        if (PutPart(*http, key, uploadId, index + 1, data, md5s[static_cast<size_t>(index)],
                    tags[static_cast<size_t>(index)], mine) &&
            !IsStopped()) {
          const uint64_t sent = partsSent += length;
          // The lock lets one worker at a time into ReportTransfer, and below into partErrors.
          std::lock_guard<std::mutex> guard(lock);
          ReportTransfer(sent);
          continue;
        }
      }
      // Makes the other workers leave off before their next part and the digest thread before its
      // next block.
      failed = true;
      std::lock_guard<std::mutex> guard(lock);
      for (int i = 0; i < mine.GetSize(); ++i) partErrors.Add(mine[i]);
    }
  };
  // The whole file's MD5, for a protocol that records it at the commit,
  // is read beside the parts.
  std::string wholeMd5;
  std::thread whole([&]() {
    COnlineFile file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    onlinecrypto::CDigest digest(onlinecrypto::CDigest::MD5);
    std::string block;
    for (uint64_t offset = 0; offset < size && !failed && file.Get() >= 0; offset += block.size()) {
      // Returning here leaves wholeMd5 empty, which is taken below as the sign of an unreadable
      // file.
      if (!file.ReadAt(block, offset, static_cast<size_t>(std::min<uint64_t>(4u << 20, size - offset)))) return;
      digest.Update(block.data(), block.size());
    }
    if (!failed) wholeMd5 = digest.Final();
  });
  // Never more threads than parts, and at least one should Parallel be 0. The calling thread works
  // as well, so for four only three are started.
  const int threads = std::max(1, std::min(m_Plan.Parallel, count));
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) workers.emplace_back(worker);
  worker();
  // All threads must have ended before tags, md5s, partErrors and wholeMd5 are read without the
  // lock, and before these locals go.
  for (std::thread& thread : workers) thread.join();
  whole.join();
  // A stop that came after the last part was sent still keeps the upload from being committed.
  if (!failed && IsStopped()) {
    failed = true;
    partErrors.Add(FromNativeText("Sending " + Named(key) + " was stopped."));
  }
  if (!failed && wholeMd5.empty()) {
    failed = true;
    partErrors.Add(FromNativeText("The file to send cannot be read: " + path));
  }
  // The commit is tried only when nothing failed before. Its own failure takes the same road, so
  // the upload is given up then too.
  if (failed || !CompleteUpload(key, uploadId, tags, md5s, wholeMd5, partErrors)) {
    // No half file stays: the parts the server holds are thrown away.
    AbortUpload(key, uploadId);
    for (int i = 0; i < partErrors.GetSize(); ++i) errors.Add(partErrors[i]);
    return FALSE;
  }
  return Verify(key, size, wholeMd5, errors);
}

BOOL CBackupStorageOnline::Verify(const std::string& key, uint64_t size, const std::string& md5, KStringArray& errors) {
  // A storage may show a new object late, so a missing or differing one is looked at again. With
  // ReadBackTries 4 and a first wait of 500 ms there are four looks, with 500, 1000 and 2000 ms
  // between them.
  for (int attempt = 1;; ++attempt) {
    // New for each look, so that no size or MD5 of the previous one is compared.
    CObjectInfo info;
    BOOL missing = FALSE;
    std::string problem;
    if (!Stat(key, info, missing, errors)) {
      // A look that failed has had its retries already.
      if (!missing) return FALSE;
      problem = Named(key) + " is not on the storage after it was sent.";
    } else if (info.Size != size) {
      // The size is compared before the MD5, which counts only when both sides know one; without
      // it the equal size is enough.
      problem = Named(key) + " has " + std::to_string(info.Size) + " bytes on the storage instead of " +
                std::to_string(size) + ".";
    } else if (!info.Md5.empty() && !md5.empty() && info.Md5 != md5) {
      problem = Named(key) + " on the storage is not what was sent (its MD5 differs).";
    } else {
      return TRUE;
    }
    // The waits double from the first.
    if (attempt >= m_Plan.ReadBackTries ||
        !Wait(int64_t(std::max(0, m_Plan.ReadBackFirstWaitMs)) << std::min(attempt - 1, 10))) {
      // Only the last look's problem is reported, also when a stop cut the waiting short.
      AddError(errors, problem);
      return FALSE;
    }
  }
}

// Writes into a temporary file beside the target and renames it at the end, so that a failed read
// leaves an existing target as it was.
BOOL CBackupStorageOnline::GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) {
  if (!m_pHttp) {
    errors.Add(_T("The online storage is not open."));
    return FALSE;
  }
  const std::string key = m_Address.GetKey(NativeText(remoteName));
  CObjectInfo info;
  BOOL missing = FALSE;
  if (!Stat(key, info, missing, errors)) {
    if (missing) AddError(errors, Named(key) + " is not on the storage.");
    return FALSE;
  }
  const std::string target = NativeText(localFile);
  // mkostemp replaces the six X's with a name not yet in use. The same folder keeps the later
  // rename within one file system, where it replaces the target in one step.
  std::string temporary = target + ".XXXXXX";
  COnlineFile file(mkostemp(temporary.data(), O_CLOEXEC));
  if (file.Get() < 0) {
    AddError(errors, "The file cannot be written: " + target);
    return FALSE;
  }
  // What the object's checksum can be compared with: its MD5, or for a
  // multipart S3 object the MD5 of its parts' MD5s, part by part.
  const size_t dash = info.ETag.find('-');
  // Without a part size the borders of the parts are unknown; such an object has no MD5 to compare
  // and is checked by its size alone.
  const bool composite = info.Md5.empty() && dash != std::string::npos && info.PartSize > 0;
  auto whole = std::make_unique<onlinecrypto::CDigest>(onlinecrypto::CDigest::MD5);
  std::unique_ptr<onlinecrypto::CDigest> part;
  std::string partDigests;
  uint64_t received = 0, inPart = 0;
  bool writeFailed = false, wrongRange = false;
  COnlineStorageHttp::CResponse response;
  // Received count, digests and file must always stand for the same bytes, so they go back to the
  // start together.
  auto reset = [&]() {
    received = inPart = 0;
    whole = std::make_unique<onlinecrypto::CDigest>(onlinecrypto::CDigest::MD5);
    part.reset();
    partDigests.clear();
    if (ftruncate(file.Get(), 0) != 0 || lseek(file.Get(), 0, SEEK_SET) != 0) writeFailed = true;
  };
  bool first = true;
  auto sink = [&](const char* data, size_t size) {
    if (first) {
      // The checks on status and range are needed once per answer, before its first bytes are
      // written; the loop sets the flag again for each attempt.
      first = false;
      // A server that sends the whole object again instead of the rest.
      if (response.Status == 200 && received > 0) reset();
      // "bytes 500-999/1000" must start where the file ends, so received has to be 500; bytes from
      // elsewhere would be appended in the wrong place.
      if (response.Status == 206) {
        const std::string range = response.Header("content-range");
        const size_t blank = range.find(' ');
        if (blank == std::string::npos || strtoull(range.c_str() + blank + 1, nullptr, 10) != received) {
          wrongRange = true;
          return false;
        }
      }
    }
    if (received + size > info.Size || !WriteAllOnline(file.Get(), data, size)) {
      // Reached for surplus bytes as well as for a failed write; only bytes that fitted the
      // expected size make it a write failure.
      writeFailed = received + size <= info.Size;
      return false;
    }
    // Counted only after the write, so received is the length of the file and the place where a
    // retry goes on.
    received += size;
    ReportTransfer(received);
    if (!composite) {
      if (!info.Md5.empty()) whole->Update(data, size);
      return true;
    }
    // Cuts the data at the borders of the parts: with parts of 8 bytes, 6 already in and 5
    // arriving, 2 end the part and 3 begin the next.
    while (size) {
      if (!part) part = std::make_unique<onlinecrypto::CDigest>(onlinecrypto::CDigest::MD5);
      const size_t n = static_cast<size_t>(std::min<uint64_t>(size, info.PartSize - inPart));
      part->Update(data, n);
      inPart += n;
      data += n;
      size -= n;
      if (inPart == info.PartSize) {
        partDigests += part->Final();
        part.reset();
        inPart = 0;
      }
    }
    return true;
  };
  bool done = false;
  int attempt = 0;
  // Not done through Call, because what was received stays and the next request asks only for the
  // rest.
  for (; !done; ++attempt) {
    COnlineStorageHttp::CRequest request;
    MakeGet(request, key);
    if (received > 0) request.Headers.push_back("Range: bytes=" + std::to_string(received) + "-");
    // A resumed read must be of the same object, not of one put there since.
    if (!info.ETag.empty()) request.Headers.push_back("If-Match: \"" + info.ETag + "\"");
    request.Sink = sink;
    first = true;
    Authorize(request);
    m_pHttp->Perform(request, response);
    // Neither a failing disk nor a wrong range is tried again.
    if (writeFailed || wrongRange) break;
    if (response.IsSuccess() && received == info.Size) {
      done = true;
      break;
    }
    // An empty object may be answered 416 to a range: nothing is missing.
    if (response.IsSuccess() || attempt >= m_nRetries ||
        !(IsRetryableAnswer(response) || (response.Stopped && received < info.Size && !IsStopped())) ||
        !WaitBeforeRetry(attempt, response))
      break;
  }
  std::string failure;
  // The first cause that fits is told. The local ones come first, since the answer of a read that
  // the sink broke off says nothing about them. 412 is the reply to If-Match when the object has
  // changed.
  if (writeFailed) failure = "the file cannot be written: " + target;
  else if (wrongRange) failure = "the server sent another part of the object than the one asked for";
  else if (!done && response.IsSuccess()) failure = "the object has " + std::to_string(received) + " bytes instead of " +
                                                   std::to_string(info.Size);
  else if (!done && response.Status == 412) failure = "the object was replaced while it was read";
  else if (!done) failure = DescribeAnswer(response) + TriedText(attempt + 1);
  // The tests run in order and stop at the first that fails: checksum, fsync, close, rename. So
  // the target's name goes only to a file that passed the checksum tests and was flushed.
  if (done) {
    // Closes the last, shorter part. When the size is a whole multiple of the part size there is
    // none open and nothing is added.
    if (composite && part) partDigests += part->Final();
    const std::string md5 = composite ? onlinecrypto::Md5(partDigests) : info.Md5.empty() ? std::string() : whole->Final();
    // Such an ETag is the hex MD5 of the joined raw MD5s and the number of parts: three parts give
    // 48 bytes and the ending "-3".
    if (composite &&
        onlinecrypto::Hex(md5) + "-" + std::to_string(partDigests.size() / 16) != info.ETag)
      failure = "its checksum does not match (the parts' MD5s differ)";
    else if (!composite && !info.Md5.empty() && md5 != info.Md5)
      failure = "its checksum does not match (MD5)";
    else if (fsync(file.Get()) != 0 || close(file.Release()) != 0 || rename(temporary.c_str(), target.c_str()) != 0)
      failure = "the file cannot be written: " + target;
  }
  if (!failure.empty()) {
    // Any failure after the temporary file was made ends here, so no partial file stays behind.
    unlink(temporary.c_str());
    AddError(errors, Named(key) + " cannot be read: " + failure);
    return FALSE;
  }
  return TRUE;
}

BOOL CBackupStorageOnline::DeleteFile(const TCHAR* remoteName, KStringArray& errors) {
  if (!m_pHttp) {
    errors.Add(_T("The online storage is not open."));
    return FALSE;
  }
  return DeleteObject(m_Address.GetKey(NativeText(remoteName)), errors);
}

// Appends the files below the folder, named relative to the storage's root and not to the folder:
// with the root "r", the key "r/a/f" is listed as "a/f". After a failure `files` may hold the
// pages already read.
BOOL CBackupStorageOnline::ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                     KStringArray& errors) {
  if (!m_pHttp) {
    errors.Add(_T("The online storage is not open."));
    return FALSE;
  }
  std::string start = NativeText(folder);
  while (!start.empty() && start.back() == '/') start.pop_back();
  const std::string root = m_Address.Root.empty() ? std::string() : m_Address.Root + "/";
  // The closing slash keeps the folder "a" from matching the names in "ab".
  const std::string prefix = start.empty() ? root : m_Address.GetKey(start) + "/";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_Limits.DeadlineSeconds);
  std::string token, last;
  size_t entries = 0, nameBytes = 0;
  std::vector<CEntry> page;
  // The limits are tested before each page, so the last page may go beyond them. They end a
  // listing that a server would carry on for ever.
  for (int pages = 0;; ++pages) {
    if (pages >= m_Limits.MaxPages || entries > m_Limits.MaxEntries || nameBytes > m_Limits.MaxNameBytes ||
        std::chrono::steady_clock::now() > deadline) {
      AddError(errors, "The listing of " + Named(prefix) + " does not end: it was given up after " +
                           std::to_string(pages) + " pages, " + std::to_string(entries) + " entries and " +
                           std::to_string(nameBytes) + " bytes of names.");
      return FALSE;
    }
    if (IsStopped()) {
      AddError(errors, "The listing of " + Named(prefix) + " was stopped.");
      return FALSE;
    }
    page.clear();
    if (!ListPage(prefix, !recursive, token, page, m_Limits.MaxPageBytes, errors)) return FALSE;
    entries += page.size();
    // Counted before the filter below, so entries that are not returned use up the limits as well.
    for (const CEntry& entry : page) nameBytes += entry.Key.size();
    for (const CEntry& entry : page) {
      // Folder markers that other programs leave are no files.
      if (entry.Key.size() <= root.size() || entry.Key.back() == '/' || entry.Key.compare(0, root.size(), root) != 0)
        continue;
      CDiskFileInfo info;
      info.m_strName = FromNativeText(entry.Key.substr(root.size()));
      info.m_nAttributes = FILE_ATTRIBUTE_NORMAL;
      info.m_stat.st_size = static_cast<decltype(info.m_stat.st_size)>(entry.Size);
      info.m_stat.st_mtime = static_cast<decltype(info.m_stat.st_mtime)>(entry.ModificationTime);
      // The listing carries no permissions; each entry is shown as a regular file with mode 0644.
      info.m_stat.st_mode = S_IFREG | 0644;
      files.push_back(std::move(info));
    }
    if (token.empty()) return TRUE;
    // Catches a server that gives the same continuation twice running. A longer circle of tokens
    // is ended by the limits above.
    if (token == last) {
      AddError(errors, "The listing of " + Named(prefix) + " does not end: the server repeats its continuation.");
      return FALSE;
    }
    last = token;
  }
}
