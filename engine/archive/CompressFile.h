#pragma once
// The engine's compressed files: packed language files, exported keys and
// configuration copies. A compressed file is a gzip stream (RFC 1952), so its
// first bytes identify it and any gzip tool can read it. The target is
// replaced as a whole: after a failure it is as it was before.

#include <cstdint>

#include "util/KString.h"

// What the gzip header records of the original file.
struct CCompressedFileIdentity {
  KString strName;        // the original file name without its folder; may be empty
  int64_t nModified = 0;  // seconds since 1970 (UTC); 0 for unknown
};

// Compresses source into target. With an identity record the source's name
// and modification time go into the header, and the record receives them;
// without one the header carries neither. Nonzero on success; otherwise 0
// with the Win32 error in the thread's last error.
int CompressFile(const TCHAR* source, const TCHAR* target, CCompressedFileIdentity* identity);

// Restores a file made by CompressFile (or any single- or multi-member gzip
// file). A source that is not gzip, is cut short or fails its checksum fails
// with ERROR_INVALID_DATA, and the target is not touched. The identity record,
// when given, receives what the header holds.
int UnCompressFile(const TCHAR* source, const TCHAR* target, CCompressedFileIdentity* identity);

// True when the file begins with the gzip signature.
bool IsCompressedFile(const TCHAR* path);
