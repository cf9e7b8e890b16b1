#pragma once
// CZipArchiveWriter: writes a new ZIP archive front to back: each entry's
// local header, its data, then the central directory and the end records
// (ZIP64 ones where a size, an offset or the count needs them).
//
// The archive is built in a file of its own beside the target (owner-only,
// "<target>.ovwork-XXXXXX") and renamed into place by Commit: a write that
// fails or is given up leaves whatever held the target's name as it was.
// The writer holds a lock (flock) on that work file while it builds: one
// nobody holds was left by a writer that never ended (a killed process).
//
// The central directory is written as the entries end: each entry's record
// is made at EndEntry and gathered in a buffer, which goes to a nameless
// file in the system's temporary folder whenever it passes a megabyte, and
// is copied behind the entries by Finish. An archive of a million files
// holds about a megabyte of it in memory rather than the whole directory.
//
// Writes are gathered in a buffer of a quarter of a megabyte. An entry whose sizes are known
// when it starts is written once; one whose sizes are known only at its end
// has them patched into its local header afterwards (in the buffer while
// the header is still there). Enciphered entries (AES-256, CZipAesEncipher)
// are enciphered in the buffer as their bytes are added.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/ZipAesEncipher.h"

class CZipArchiveWriter {
 public:
  enum : uint16_t { METHOD_STORE = 0, METHOD_DEFLATE = 8 };

  struct CEntry {
    std::string Name;  // UTF-8, '/'-separated; a folder's ends with '/'
    uint16_t Method = METHOD_STORE;
    // Enciphered (AES-256) with this password when it is set and not empty.
    const std::string* Password = nullptr;
    uint32_t Crc = 0;
    uint64_t Size = 0;        // bytes of the file
    uint64_t Compressed = 0;  // bytes after deflating, before enciphering
    int64_t ModificationTime = 0;  // C time, for the DOS time of the headers
    uint32_t ExternalAttributes = 0;
    std::string Extra;  // extra fields of both headers, each with its id and size
  };

  CZipArchiveWriter();
  CZipArchiveWriter(const CZipArchiveWriter&) = delete;
  CZipArchiveWriter& operator=(const CZipArchiveWriter&) = delete;
  // An archive not committed is removed.
  ~CZipArchiveWriter();

  // Makes the file the archive is built in, beside `target`.
  bool Open(const std::string& target);

  // Writes the entry's local header. With `known`, its CRC and sizes are
  // final; otherwise EndEntry writes them, and `mostStored` bounds what
  // the entry may hold (ZIP64 sizes are reserved when it may pass 4 GiB).
  bool BeginEntry(const CEntry& entry, bool known, uint64_t mostStored = 0);
  // Free room in the buffer (at least `least` bytes) for the entry's next
  // bytes, which Advance then takes.
  uint8_t* Space(size_t least, size_t& room);
  bool Advance(size_t size);
  bool Write(const void* data, size_t size);
  // Ends the entry begun last; `entry` holds its final CRC and sizes.
  bool EndEntry(const CEntry& entry);

  // Writes the central directory and the end records and closes the file.
  bool Finish(const std::string& comment);
  // Renames the finished archive over the target.
  bool Commit();
  // Removes the file (nothing is renamed).
  void Abandon();

  // Whether `name` (a file name, no folder) is the work file of an archive
  // named `archive`, or of any archive when `archive` is empty.
  static bool IsWorkFileName(const std::string& name, const std::string& archive = std::string());
  // Whether the work file at `path` is held by no writer now: its writer
  // ended without removing it, and it may go.
  static bool IsAbandonedWorkFile(const std::string& path);

  const std::string& GetError() const { return m_strError; }
  // The system's error number of the first failure, when the file system
  // failed (ENOSPC, EROFS, EIO...); 0 for other failures.
  int GetErrorNumber() const { return m_nErrorNumber; }
  size_t GetEntryCount() const { return m_nEntries; }
  // Bytes of the central directory written to the temporary file so far
  // (what is not held in memory).
  uint64_t GetSpilledCentralBytes() const { return m_nCentralSpilled; }

 private:
  struct CWritten {
    std::string Name;
    uint16_t Method;
    bool Encrypted;
    uint32_t Crc;
    uint64_t Size;
    uint64_t Stored;
    uint32_t DosTime;
    uint32_t ExternalAttributes;
    std::string Extra;
    uint64_t Offset;
  };

  bool Fail(const std::string& text);
  // Makes the central directory's record of the entry that just ended and
  // adds it to m_centralBytes, spilling them when they grow too many.
  bool AddCentralRecord(const CWritten& entry);
  bool SpillCentral();
  void DropCentral();
  // `text` followed by the description of `error`, which is kept.
  bool Fail(const std::string& text, int error);
  bool Flush();
  // Writes `size` bytes at `offset` of the archive, in the buffer or in the
  // file, wherever that offset is now.
  bool Patch(uint64_t offset, const void* data, size_t size);
  uint64_t Position() const { return m_nFlushed + m_nBuffered; }
  // The bytes of an entry's fields common to both headers.
  static uint32_t DosTime(int64_t time);
  static uint16_t Flags(const CWritten& entry, bool known);
  static uint16_t VersionNeeded(const CWritten& entry, bool zip64);
  static std::string AesExtra(uint16_t method);

  int m_fd = -1;
  std::string m_strTarget;
  std::string m_strTemporary;
  std::string m_strError;
  int m_nErrorNumber = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_nBuffered = 0;
  uint64_t m_nFlushed = 0;  // bytes in the file before the buffer's first
  uint64_t m_nWriteStarted = 0;  // bytes the disk was set to writing
  bool m_bFinished = false;

  // The entry being written.
  CWritten m_current{};
  bool m_bInEntry = false;
  bool m_bKnown = false;
  bool m_bLocalZip64 = false;
  uint64_t m_nDataStart = 0;
  uint64_t m_nDataBytes = 0;  // bytes given, before enciphering
  CZipAesEncipher m_cipher;

  // The central directory's records not yet spilled, the nameless file
  // they are spilled to (-1 before the first spill) and its length.
  std::string m_centralBytes;
  int m_centralFd = -1;
  uint64_t m_nCentralSpilled = 0;
  uint64_t m_nEntries = 0;
};
