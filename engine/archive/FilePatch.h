#pragma once
// CFilePatch: a large file stored as the binary differences to its version
// before (patch mode), made and applied with librsync.
//
// A backup keeps, for each such file, the librsync signature of the
// version it stored (a few bytes per block of the file); the next backup
// reads only the changed file against that signature and stores the delta.
// A patch entry's data (the archive's entry of its own kind, named after
// the file with PATCH_ENTRY_SUFFIX) is:
//   8 bytes  magic "OVPATCH\x01"
//   8 bytes  size of the version it applies to (little-endian)
//   4 bytes  CRC-32 of that version
//   8 bytes  size of the version it makes
//   4 bytes  CRC-32 of that version
//   rest     the librsync delta
// so that a reader applies it only to the version it was made from and
// checks what it made. No unzip tool applies one: the file's last whole
// version and its patches, in order, make it again.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class CFilePatch {
 public:
  // One version of a file, as a patch names it.
  struct CVersion {
    uint64_t Size = 0;
    uint32_t Crc = 0;
    bool operator==(const CVersion&) const = default;
  };
  struct CHeader {
    CVersion Base;    // what the patch applies to
    CVersion Result;  // what it makes
  };
  static constexpr size_t HEADER_SIZE = 32;
  // Appended to the file's entry name for its patch entry: `unzip` alone
  // then writes the delta beside the file's name, never over it.
  static constexpr const char* PATCH_ENTRY_SUFFIX = ".ovpatch";

  // Reads the file once: its size and CRC into `made`, its signature to
  // `signatureOut` (null: none) and, with `baseSignature` (the base's
  // signature as MakeSignature wrote it, read from its position), the delta
  // against the base `base` as a patch entry's data to `patchOut`. A delta
  // that reaches the file's size is given up at once: `patchOut` then holds
  // nothing usable and `patchSmaller` is false. False with `error` when a
  // file could not be read or written or the signature is damaged.
  static bool Make(const std::string& file, FILE* baseSignature, const CVersion& base, FILE* patchOut,
                   FILE* signatureOut, CVersion& made, bool& patchSmaller, std::string& error);

  // Reads a patch entry's header from `patch` (at its start). False when it
  // is none.
  static bool ReadHeader(FILE* patch, CHeader& header);

  // Applies the patch in the file `patch` to `base`, whose version (as
  // known from the archive or the step before) is `baseVersion`, into
  // `result`; checks that the patch was made from that version and that
  // what it made is what the patch says, and gives that in `made`. False
  // with `error` saying which check failed.
  static bool Apply(const std::string& base, const CVersion& baseVersion, const std::string& patch,
                    const std::string& result, CVersion& made, std::string& error);
  // The same, giving what the patch makes to `sink` as it is made (false
  // from it stops with a system error). Either way nothing beyond the size
  // the patch names is made: a patch that would make more fails there.
  using CSink = std::function<bool(const char* data, size_t size)>;
  static bool Apply(const std::string& base, const CVersion& baseVersion, const std::string& patch,
                    const CSink& sink, CVersion& made, std::string& error);

  // The size and CRC-32 of a file. False when it cannot be read.
  static bool Measure(const std::string& file, CVersion& version);

  // The headers' numbers: `bytes` bytes, little-endian.
  static void PutLittleEndian(unsigned char* at, uint64_t value, int bytes);
  static uint64_t GetLittleEndian(const unsigned char* at, int bytes);
};
