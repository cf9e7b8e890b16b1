#pragma once
// CArchiveChecksum: SHA-256 checksum files of backup archives.
//
// A checksum file ("checksum_<key>.sha256", see CReserveSet) lies in the
// session folder beside the archives it covers and has the form the
// coreutils checker reads, so a user can check a backup by hand:
//   cd <session folder> && sha256sum -c checksum_<key>.sha256
// One line per archive: 64 lower-case hex digits, two blanks, the archive's
// bare name. A name holding '\' or a line break is written escaped ("\\",
// "\n") with a '\' in front of the line, as the checker expects.
// SHA-256 comes from OpenSSL, loaded at run time; without it no checksum
// can be made or checked, which the callers report.
#include <string>
#include <utility>
#include <vector>

#include "util/KStringArray.h"

class CArchiveChecksum {
 public:
  // Results of Verify.
  enum { VERIFY_OK = 0, VERIFY_NO_CHECKSUM = 1, VERIFY_MISMATCH = 2, VERIFY_CANNOT_CHECK = 3 };

  struct CEntry {
    std::string Name;  // bare file name, UTF-8
    std::string Hex;   // 64 lower-case hex digits
  };

  // OpenSSL's digest functions can be loaded.
  static BOOL IsAvailable();
  // The SHA-256 of the file's bytes as 64 lower-case hex digits. FALSE
  // (with `error`) when OpenSSL is missing or the file cannot be read.
  static BOOL ComputeFile(const TCHAR* path, std::string& hex, KString* error);
  // Writes a checksum file for the archives (full paths; the file names
  // them by their bare names), whole or not at all. FALSE with `error`.
  static BOOL Write(const TCHAR* checksumFile, const KStringArray& archives, KString* error);
  // Reads a checksum file. FALSE with `error` for a file that is not one.
  static BOOL Read(const TCHAR* checksumFile, std::vector<CEntry>& entries, KString* error);
  // The checksum file in the archive's folder that lists the archive; ""
  // when there is none.
  static KString FindChecksumFile(const TCHAR* archive);
  // Checks the archive against the checksum file that lists it.
  // VERIFY_NO_CHECKSUM when none does; VERIFY_CANNOT_CHECK when OpenSSL is
  // missing or a file cannot be read (`error` says which).
  static int Verify(const TCHAR* archive, KString* error);

  // Keeps the checksum file that lists the archive true when the archive
  // changes: Refresh computes its line anew, Forget drops it (and the file
  // with its last line). Nonzero when done or when no file lists it.
  static BOOL Refresh(const TCHAR* archive, KString* error);
  static BOOL Forget(const TCHAR* archive, KString* error);

 private:
  static BOOL WriteEntries(const TCHAR* checksumFile, const std::vector<CEntry>& entries, KString* error);
};
