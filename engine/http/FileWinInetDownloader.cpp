/*
 * Runs one blocking libcurl transfer per Download call and turns every way it can end into a
 * failure kind plus a text. The setters only store options, so they must be called before
 * Download, which checks them, opens a temporary file, lets libcurl push bytes and progress
 * through two static callbacks, and then tests the outcome step by step before renaming. The
 * default trust file is shared by the process behind a mutex; everything else belongs to the
 * object.
 */
#include "engine/http/FileWinInetDownloader.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "engine/archive/ArchiveChecksum.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileSystem.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/TempFileName.h"

namespace {


// A function-local static is built on first use, so the default trust file can be set even while
// other files' globals are still being constructed.
std::mutex& DownloadTrustLock() {
  static std::mutex lock;
  return lock;
}
// The reference may be used only while DownloadTrustLock is held; Download copies the string out
// for that reason.
std::string& DownloadTrustFile() {
  static std::string path;
  return path;
}

// Global setup must not race between threads that start their first download together: call_once
// makes the later ones wait until it is done.
void InitCurlForDownloads() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool DownloadAddressHas(const KString& text, const TCHAR* prefix) {
  return CompareStringsNoCase(text.Left(KStrLen(prefix)), prefix) == 0;
}

// Accepts lower case only, since SetExpectedSha256 has already lowered the digits and Download
// compares the two texts exactly.
bool IsSha256Hex(const std::string& hex) {
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// fwrite counts items, while libcurl expects bytes, hence the multiplication. A result smaller
// than what was offered makes libcurl end the transfer with a write error.
size_t WriteDownloadedBytes(char* data, size_t size, size_t count, void* file) {
  return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

// Removes the private file however Download ends, unless it took its name.
class CDownloadPartFile {
 public:
  explicit CDownloadPartFile(const KString& path) : m_strPath(path) {}
  ~CDownloadPartFile() {
    // The path is empty after Keep, or when no temporary name could be made; there is nothing to
    // remove then.
    if (!m_strPath.IsEmpty()) RemoveFile(m_strPath);
  }
  // Two copies would both remove the same path, one of them possibly after the other had kept it.
  CDownloadPartFile(const CDownloadPartFile&) = delete;
  CDownloadPartFile& operator=(const CDownloadPartFile&) = delete;
  const KString& Path() const { return m_strPath; }
  void Keep() { m_strPath.Empty(); }

 private:
  KString m_strPath;
};

}  // namespace

// A null address becomes an empty one, which Download later refuses with FAIL_ADDRESS.
CFileWinInetDownloader::CFileWinInetDownloader(const TCHAR* address, const TCHAR* proxy, ProgressFunc progress,
                                               void* context)
    : m_strAddress(address ? address : _T("")), m_strProxy(NativeText(proxy)), m_pProgress(progress), m_pContext(context) {
  m_strAddress.TrimLeft();
  m_strAddress.TrimRight();
}

// Nothing is reported here: a text that is not 64 digits is stored as it is and makes Download
// fail before any connection.
void CFileWinInetDownloader::SetExpectedSha256(const TCHAR* hex) {
  std::string text = NativeText(hex);
  for (char& c : text)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.erase(0, 1);
  m_strExpectedSha256 = text;
}

void CFileWinInetDownloader::SetTrustFile(const TCHAR* path) { m_strTrustFile = NativeText(path); }

void CFileWinInetDownloader::SetDefaultTrustFile(const TCHAR* path) {
  // Downloads already running keep the copy they took; the new path counts for those that reach
  // their trust setup later.
  std::lock_guard<std::mutex> guard(DownloadTrustLock());
  DownloadTrustFile() = NativeText(path);
}

// Returns FALSE so that each failing path in Download is a single return statement.
BOOL CFileWinInetDownloader::Fail(EFailure failure, const KString& text) {
  m_eFailure = failure;
  m_strError = text;
  return FALSE;
}

int CFileWinInetDownloader::OnProgress(void* state, int64_t total, int64_t done, int64_t, int64_t) {
  auto* self = static_cast<CFileWinInetDownloader*>(state);
  if (!self->m_pProgress) return 0;
  const int goOn = self->m_pProgress(self->m_pContext, self->m_strAddress, self->m_strTarget,
                                     static_cast<uint64_t>(total < 0 ? 0 : total),
                                     static_cast<uint64_t>(done < 0 ? 0 : done));
  if (goOn) return 0;
  // Kept apart from libcurl's own result so that a stop asked for by the callback is reported as
  // FAIL_CANCELLED.
  self->m_bCancelled = true;
  return 1;  // libcurl stops with CURLE_ABORTED_BY_CALLBACK
}

BOOL CFileWinInetDownloader::Download(const TCHAR* target) {
  // Results of an earlier call are cleared while the options stay, so one object can download
  // again.
  m_eFailure = FAIL_NONE;
  m_strError.Empty();
  m_nStatus = 0;
  m_bCancelled = false;
  m_strTarget = target ? target : _T("");
  const bool https = DownloadAddressHas(m_strAddress, _T("https://"));
  if (m_strAddress.GetLength() <= 8 || (!https && (m_bRequireHttps || !DownloadAddressHas(m_strAddress, _T("http://")))))
    return Fail(FAIL_ADDRESS, m_bRequireHttps ? _T("only an https address is downloaded from")
                                              : _T("only http and https addresses are downloaded from"));
  if (!m_strExpectedSha256.empty() && !IsSha256Hex(m_strExpectedSha256))
    return Fail(FAIL_CHECKSUM, _T("the expected SHA-256 is not 64 hexadecimal digits"));
  if (m_strTarget.IsEmpty()) return Fail(FAIL_FILE, _T("no file to download into"));
  // Spares a transfer that could not be kept. The rename at the end decides again, as the target
  // may appear meanwhile.
  if (!m_bReplaceExisting && GetFileAttributes(m_strTarget) != INVALID_FILE_ATTRIBUTES)
    return Fail(FAIL_EXISTS, KString(_T("the file is there already: ")) + m_strTarget);

  // The private file lies in the target's folder, so that it takes its
  // name by a rename and never crosses file systems.
  CDownloadPartFile part(GenerateTempFileName(m_strTarget));
  if (part.Path().IsEmpty()) return Fail(FAIL_FILE, KString(_T("no file can be made beside ")) + m_strTarget);
  FILE* file = fopen(NativeText(part.Path()).c_str(), "wb");
  if (!file) return Fail(FAIL_FILE, KString(_T("the file cannot be written: ")) + part.Path());

  InitCurlForDownloads();
  CURL* curl = curl_easy_init();
  if (!curl) {
    fclose(file);
    return Fail(FAIL_TRANSFER, _T("libcurl could not make a transfer"));
  }
  // The object's own file wins over the process default. The lock covers just the copy, not the
  // transfer.
  std::string trust = m_strTrustFile;
  if (trust.empty()) {
    std::lock_guard<std::mutex> guard(DownloadTrustLock());
    trust = DownloadTrustFile();
  }
  const std::string address = NativeText(m_strAddress);
  // The same list limits the first request and the redirects: an http start may move to https, an
  // https start cannot drop to http.
  const char* protocols = https ? "https" : "http,https";
  // Zeroed so that an empty buffer means libcurl left no detail; curl_easy_strerror then supplies
  // the text.
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!trust.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, trust.c_str());
    // Without this, a certificate directory built into libcurl could still vouch for peers beside
    // the named file.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  if (!m_strProxy.empty()) curl_easy_setopt(curl, CURLOPT_PROXY, m_strProxy.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // A slow line may take long; a line that brings nothing for this long
  // has failed.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Less than 1 byte per second for this many seconds ends the transfer; there is no limit on its
  // total time.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_nTimeout);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A reply such as 404 therefore completes as CURLE_OK with its body in the temporary file; the
  // status test below rejects it.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 0L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteDownloadedBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
  // libcurl calls the progress function only when this is 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CFileWinInetDownloader::OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  const CURLcode result = curl_easy_perform(curl);
  // Must come before the cleanup, which frees the handle. It is read after a failed transfer too,
  // so GetStatusCode can still tell what was answered.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_nStatus);
  curl_easy_cleanup(curl);
  // Buffered bytes may reach the disk only at the flush, so a full disk can show up here although
  // every fwrite succeeded.
  const bool written = fflush(file) == 0 && !ferror(file);
  fclose(file);
  // Tested first, because an aborted transfer also has a result other than CURLE_OK.
  if (m_bCancelled || result == CURLE_ABORTED_BY_CALLBACK) return Fail(FAIL_CANCELLED, _T("the download was stopped"));
  if (result != CURLE_OK) return Fail(FAIL_TRANSFER, FromNativeText(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result)));
  if (m_nStatus < 200 || m_nStatus > 299) {
    KString text;
    text.Format(_T("the server answered %ld"), m_nStatus);
    return Fail(FAIL_TRANSFER, text);
  }
  if (!written) return Fail(FAIL_FILE, KString(_T("the file cannot be written: ")) + part.Path());
  if (!m_strExpectedSha256.empty()) {
    std::string hex;
    KString error;
    // Reads the closed file back, so the sum covers the bytes on disk that are about to take the
    // target's name.
    if (!CArchiveChecksum::ComputeFile(part.Path(), hex, &error)) return Fail(FAIL_CHECKSUM, error);
    if (hex != m_strExpectedSha256)
      return Fail(FAIL_CHECKSUM, KString(_T("the file's SHA-256 is ")) + FromNativeText(hex) + _T(", not the expected ") +
                                     FromNativeText(m_strExpectedSha256));
  }
  if (m_bExecutable && chmod(NativeText(part.Path()).c_str(), 0700) != 0)
    return Fail(FAIL_FILE, KString(_T("the file cannot be made runnable: ")) + part.Path());
  // Without the replace flag the move fails if the target has appeared since the first check,
  // which is then reported as FAIL_EXISTS.
  if (!MoveFileEx(static_cast<const TCHAR*>(part.Path()), static_cast<const TCHAR*>(m_strTarget),
                  m_bReplaceExisting ? MOVEFILE_REPLACE_EXISTING : 0)) {
    if (GetLastError() == ERROR_FILE_EXISTS)
      return Fail(FAIL_EXISTS, KString(_T("the file is there already: ")) + m_strTarget);
    return Fail(FAIL_FILE, KString(_T("the file cannot take its name: ")) + m_strTarget);
  }
  // Only after the move succeeded: on any earlier return the destructor still has to remove the
  // file.
  part.Keep();
  return TRUE;
}
