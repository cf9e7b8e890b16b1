#pragma once
// CBackupCatalog: the list of what one backup archive holds, written beside
// the archive on the storage and cached in the set's local catalog folder, so
// that listing and restoring do not have to open archives.
//
// File layout (little-endian, compact so that a million files stay small):
//   8 bytes  magic "OVCAT\x01\r\n"
//   8 bytes  length of the body before compression
//   rest     the body, zlib-compressed (its Adler-32 catches damage)
// Body: varints (LEB128; signed values zigzag-encoded):
//   version (1), backup time (C time), backup type, archive name (bare),
//   session folder name, record count, then per record:
//   bytes shared with the previous path, length of the rest, the rest (UTF-8),
//   flags (bit 0: the file was deleted since the previous backup, no data;
//   bit 1: the archive holds the binary differences to the file's version
//   in the backup before, a patch entry of patch mode, see CFilePatch),
//   size, modification time (C time), st_mode, Windows attributes.
// Version 2, written only for a backup whose archive is in parts (see
// CBackupFileNames::GetArchivePartName), adds the count of parts after the
// session folder's name and, to each record, after its attributes, the
// part that holds its data (0: the first). A catalog of version 1 names a
// backup of one archive, every record in it.
// Paths are full paths of the backed-up files; records are sorted by path
// so that shared beginnings are long. A registry key's record has the key's
// path ("HKEY_CURRENT_USER\..."), the size of its saved registry file, the
// backup's time, mode 0 and, in place of the attributes, the CRC-32 of the
// saved file (what a regular backup compares). A symbolic link's record
// (whatever it points at) has its own mode (S_IFLNK), the length of its
// text as size and, in place of the attributes, the CRC-32 of that text.
//
// Records added are held packed as they will be written (the path and the
// fields as varints, a few dozen bytes each, in one buffer), not as a
// record with a string each: a backup of a million files holds its catalog
// in some tens of megabytes until it is saved.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/KString.h"

class CBackupCatalog {
 public:
  enum { FLAG_DELETED = 1, FLAG_PATCH = 2 };
  // The most parts an archive may have: their names keep four digits, and
  // a damaged count makes no reader list millions of them.
  static constexpr uint32_t MAX_ARCHIVE_PARTS = 9999;
  // The most bytes a catalog file may have: its body's bound, compressed
  // as badly as deflate can. A download of a catalog brings no more.
  static uint64_t GetFileSizeBound();

  struct CRecord {
    std::string Path;  // UTF-8 full path
    uint64_t Size = 0;
    int64_t ModificationTime = 0;
    uint32_t Mode = 0;
    uint32_t Attributes = 0;
    uint32_t Flags = 0;
    uint32_t Part = 0;  // the part of the archive that holds it (0: the first)
  };

  int64_t m_nBackupTime = 0;
  int m_nBackupType = 0;
  KString m_strArchiveName;   // bare file name of the archive on the storage
  KString m_strSessionFolder; // the session folder that holds it
  // How many parts the archive has (each a ZIP archive of its own): 1 for
  // a backup of one archive, and for one that wrote none.
  uint32_t m_nArchiveParts = 1;
  uint64_t m_nRecordCount = 0; // as read by Load, Read or ReadHeader

  void Add(const CRecord& record);
  // The records held, in the order added or read (a copy: they are held
  // packed).
  std::vector<CRecord> GetRecords() const;
  size_t GetRecordCount() const { return m_packedAt.size(); }
  void Clear();

  // Writes the catalog atomically (a failed write leaves an older file as it
  // was). Records are sorted first. Nonzero on success.
  int Save(const TCHAR* path);
  // The same catalog to two files at once (the storage's and the local
  // copy), packed once; each write waits for its disk, so the two go side
  // by side. Nonzero when both were written; on failure neither file that
  // this call wrote is left.
  int Save(const TCHAR* path, const TCHAR* copy);
  // Reads the whole catalog. Nonzero on success; a damaged or foreign file
  // gives 0 and GetLastErrorText.
  int Load(const TCHAR* path);
  // Reads the header and hands each record to `visit` without keeping them;
  // `visit` returns false to stop (the read then fails).
  int Read(const TCHAR* path, const std::function<bool(const CRecord&)>& visit);

  // Reads only the header (time, type, names): cheap even for huge
  // catalogs. Nonzero on success.
  int ReadHeader(const TCHAR* path);

  const KString& GetLastErrorText() const { return m_strError; }

 private:
  int Fail(const KString& text);
  // Parses the header fields from the start of a body; the count of records
  // follows them. False when they are damaged.
  bool ParseHeader(const unsigned char*& p, const unsigned char* end, uint64_t& count);
  uint64_t m_nReadVersion = 1;  // of the catalog ParseHeader read
  // The file's bytes (sorting the records first); false when they cannot
  // be compressed.
  bool Pack(std::string& file);
  int Write(const TCHAR* path, const std::string& file);
  // One record's bytes at `at` of m_packed.
  CRecord Unpack(uint64_t at) const;
  std::string_view PathAt(uint64_t at) const;
  // Each record: the length of its path, the path, then flags, size, time,
  // mode, attributes and part, as varints; m_packedAt holds where each
  // starts.
  std::string m_packed;
  std::vector<uint64_t> m_packedAt;
  KString m_strError;
};
