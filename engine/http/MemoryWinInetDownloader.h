#pragma once
// CMemoryWinInetDownloader: fetches one address over HTTP or HTTPS into
// memory, through libcurl ("libcurl.so.4", loaded when first needed, so
// that programs start where it is missing).
//
// HTTPS peers are checked against the system's trust store (or the file
// SetTrustFile names). Only http and https are followed; a redirect may not
// lead from https to plain http, and at most MAX_REDIRECTS are followed. A
// reply larger than the size limit fails and leaves nothing in the block.
// Plain http is used only where the address itself is http; the callers
// send no secret in an address.
#include <string>

#include "util/DynamicMemoryBlock.h"
#include "util/KString.h"

class CMemoryWinInetDownloader {
 public:
  static constexpr long MAX_REDIRECTS = 5;
  static constexpr unsigned DEFAULT_SIZE_LIMIT = 16u << 20;

  // The block is the caller's and receives the reply.
  CMemoryWinInetDownloader(const TCHAR* address, CDynamicMemoryBlock& target);

  // Fetches the address. With `clear` nonzero the block is emptied first,
  // else the reply is appended. Nonzero when a 2xx reply arrived whole.
  BOOL Download(int clear);

  void SetSizeLimit(unsigned bytes) { m_nSizeLimit = bytes; }
  void SetTimeout(long seconds) { m_nTimeout = seconds; }
  // A PEM file of trusted certificates used instead of the system's.
  void SetTrustFile(const TCHAR* path);
  // The HTTP status of the last reply (0 when none came).
  long GetStatusCode() const { return m_nStatus; }
  const KString& GetErrorText() const { return m_strError; }

  // libcurl could be loaded.
  static BOOL IsAvailable();

 private:
  BOOL Fail(const std::string& text);
  std::string m_strAddress;
  std::string m_strTrustFile;
  CDynamicMemoryBlock& m_Target;
  unsigned m_nSizeLimit = DEFAULT_SIZE_LIMIT;
  long m_nTimeout = 60;
  long m_nStatus = 0;
  KString m_strError;
};
