#pragma once
// CFileWinInetDownloader: fetches one address over HTTP or HTTPS into a file,
// through libcurl, reporting its progress to a callback that may stop it.
//
// The file appears whole or not at all: the reply is written to a private
// file (mode 0600) beside the target and renamed into place only once it
// arrived complete with a 2xx status and passed the checks asked for (an
// expected SHA-256); an existing target is replaced only when that is asked
// for. With the executable flag the file is made runnable by its owner
// (0700) only after every check, just before it takes its name, so a failed,
// cancelled or mismatching download never leaves a runnable file behind.
//
// HTTPS peers are checked against the system's trust store (or the trust
// file). What began as https stays https across redirects (at most
// MAX_REDIRECTS); with RequireHttps nothing but https is fetched at all.
#include <cstdint>
#include <string>

#include "util/KString.h"

class CFileWinInetDownloader {
 public:
  static constexpr long MAX_REDIRECTS = 5;

  // Called as bytes arrive (and now and then while none do): the address,
  // the target file, the total size (0 while unknown) and the bytes that
  // arrived. Returning 0 stops the download.
  typedef int (*ProgressFunc)(void* context, const TCHAR* address, const TCHAR* target, uint64_t total,
                              uint64_t done);

  // Why the last Download failed.
  enum EFailure {
    FAIL_NONE = 0,
    FAIL_ADDRESS,    // not an http(s) address, or not https where that is required
    FAIL_TRANSFER,   // no connection, an unchecked peer, a status other than 2xx, a cut reply
    FAIL_CANCELLED,  // the progress callback stopped it
    FAIL_CHECKSUM,   // the bytes do not have the expected SHA-256 (or it cannot be computed)
    FAIL_EXISTS,     // the target exists and may not be replaced
    FAIL_FILE,       // the file cannot be written or renamed into place
  };

  // `proxy` ("host:port") null or empty: libcurl's own choice (the
  // environment's proxy variables). The progress callback may be null.
  CFileWinInetDownloader(const TCHAR* address, const TCHAR* proxy, ProgressFunc progress, void* context);

  // Fetches the address into `target`. Nonzero on success.
  BOOL Download(const TCHAR* target);

  void SetRequireHttps(BOOL require) { m_bRequireHttps = require; }
  // 64 hex digits (either case); empty: no check.
  void SetExpectedSha256(const TCHAR* hex);
  void SetExecutable(BOOL executable) { m_bExecutable = executable; }
  void SetReplaceExisting(BOOL replace) { m_bReplaceExisting = replace; }
  void SetTimeout(long seconds) { m_nTimeout = seconds; }
  // A PEM file of trusted certificates used instead of the system's.
  void SetTrustFile(const TCHAR* path);
  // The same for every downloader of the process that names no trust file
  // of its own (null or empty: the system's store again).
  static void SetDefaultTrustFile(const TCHAR* path);

  EFailure GetFailure() const { return m_eFailure; }
  const KString& GetErrorText() const { return m_strError; }
  // The HTTP status of the last reply (0 when none came).
  long GetStatusCode() const { return m_nStatus; }

 private:
  BOOL Fail(EFailure failure, const KString& text);
  static int OnProgress(void* state, int64_t total, int64_t done, int64_t, int64_t);

  KString m_strAddress;
  std::string m_strProxy;
  ProgressFunc m_pProgress;
  void* m_pContext;
  KString m_strTarget;
  std::string m_strExpectedSha256;
  std::string m_strTrustFile;
  BOOL m_bRequireHttps = FALSE;
  BOOL m_bExecutable = FALSE;
  BOOL m_bReplaceExisting = FALSE;
  long m_nTimeout = 3600;
  long m_nStatus = 0;
  bool m_bCancelled = false;
  EFailure m_eFailure = FAIL_NONE;
  KString m_strError;
};
