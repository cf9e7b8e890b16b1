/*
 * Fetches an address into the caller's memory block with libcurl, whose functions are looked up at
 * run time and kept in one table for the process. Download sets up a transfer, Write receives its
 * pieces through a Sink and counts them against the limit, and the outcome is then judged from the
 * Sink, libcurl's result and the HTTP status, in that order. On failure the block goes back to the
 * size it had when the transfer began.
 */
#include "engine/http/MemoryWinInetDownloader.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include "util/NativeText.h"

namespace {

// The libcurl functions used here, resolved by name once per process.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  bool ready = false;
  std::string failure;
};

template <class F>
bool Resolve(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(library, name));
  return slot != nullptr;
}

// The static is initialised once, even with several threads calling, and a failure is kept too: a
// missing library is not looked for again. The library is never closed, as the table points into
// it.
const Curl& Library() {
  static const Curl curl = [] {
    Curl c;
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      c.failure = std::string("libcurl could not be loaded: ") + dlerror();
      return c;
    }
    if (!Resolve(library, "curl_global_init", c.global_init) || !Resolve(library, "curl_easy_init", c.easy_init) ||
        !Resolve(library, "curl_easy_setopt", c.easy_setopt) || !Resolve(library, "curl_easy_perform", c.easy_perform) ||
        !Resolve(library, "curl_easy_getinfo", c.easy_getinfo) ||
        !Resolve(library, "curl_easy_cleanup", c.easy_cleanup) ||
        !Resolve(library, "curl_easy_strerror", c.easy_strerror)) {
      c.failure = "libcurl lacks a function this program uses";
      return c;
    }
    c.ready = c.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!c.ready) c.failure = "libcurl could not be initialised";
    return c;
  }();
  return curl;
}

struct Sink {
  CDynamicMemoryBlock* block;
  unsigned start;
  unsigned limit;
  bool tooLarge = false;
};

// Only this reply counts against the limit: with 100 bytes already in the block and a limit of
// 1000, 900 more fit. A failed Append also returns 0 but leaves tooLarge unset, so the error text
// is then libcurl's own.
size_t Write(char* data, size_t size, size_t count, void* context) {
  Sink& sink = *static_cast<Sink*>(context);
  const size_t bytes = size * count;
  if (sink.block->GetSize() - sink.start + bytes > sink.limit) {
    sink.tooLarge = true;
    return 0;  // makes libcurl stop with a write error
  }
  return sink.block->Append(reinterpret_cast<const unsigned char*>(data), static_cast<unsigned>(bytes)) ? bytes : 0;
}


}  // namespace

CMemoryWinInetDownloader::CMemoryWinInetDownloader(const TCHAR* address, CDynamicMemoryBlock& target)
    : m_strAddress(NativeText(address)), m_Target(target) {}

void CMemoryWinInetDownloader::SetTrustFile(const TCHAR* path) { m_strTrustFile = NativeText(path); }

BOOL CMemoryWinInetDownloader::IsAvailable() { return Library().ready; }

BOOL CMemoryWinInetDownloader::Fail(const std::string& text) {
  m_strError = KString::GetStringFromANSI(text.c_str(), CP_UTF8);
  return FALSE;
}

BOOL CMemoryWinInetDownloader::Download(int clear) {
  m_nStatus = 0;
  m_strError.Empty();
  if (clear) m_Target.SetSize(0);
  const Curl& curl = Library();
  if (!curl.ready) return Fail(curl.failure);
  const bool https = m_strAddress.compare(0, 8, "https://") == 0;
  if (!https && m_strAddress.compare(0, 7, "http://") != 0) return Fail("only http and https addresses are fetched");
  // Taken after the optional clearing, so a failure keeps what the block held before an appending
  // call.
  const unsigned start = m_Target.GetSize();
  Sink sink{&m_Target, start, m_nSizeLimit};
  CURL* handle = curl.easy_init();
  if (!handle) return Fail("libcurl could not make a transfer");
  // What https began stays https, also across redirects.
  const char* protocols = https ? "https" : "http,https";
  curl.easy_setopt(handle, CURLOPT_URL, m_strAddress.c_str());
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  // curl_easy_setopt is variadic and converts nothing: numeric options must be passed as long,
  // hence 1L, and the size limit below as curl_off_t.
  curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(handle, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl.easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!m_strTrustFile.empty()) curl.easy_setopt(handle, CURLOPT_CAINFO, m_strTrustFile.c_str());
  // Stops a reply whose announced size is too large; Write catches one that announces none.
  curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_nSizeLimit));
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  curl.easy_setopt(handle, CURLOPT_TIMEOUT, m_nTimeout);
  // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
  // threads.
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Write);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode result = curl.easy_perform(handle);
  // Must be asked before the cleanup, which frees the handle.
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &m_nStatus);
  curl.easy_cleanup(handle);
  BOOL ok = TRUE;
  // Tested first, because a stop by Write reaches `result` only as a general write error.
  if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
    ok = Fail("the reply is larger than " + std::to_string(m_nSizeLimit) + " bytes");
  } else if (result != CURLE_OK) {
    ok = Fail(std::string(curl.easy_strerror(result)));
  } else if (m_nStatus < 200 || m_nStatus > 299) {
    ok = Fail("the server answered " + std::to_string(m_nStatus));
  }
  if (!ok) m_Target.SetSize(start);
  return ok;
}
