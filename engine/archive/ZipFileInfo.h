#pragma once
// CZipFileInfo: totals of a ZIP archive; CZipEntryInfo: one entry of it.
//
// How an entry keeps what a restore needs (standard fields only, so that any
// unzip tool reads the same):
// - name: UTF-8, '/' between folders, relative, a folder ends with '/';
// - external attributes: made on Unix, the st_mode in the high 16 bits and
//   the Windows attribute bits (read-only, hidden, system, folder, archive)
//   in the low byte;
// - times: the NTFS extra field (0x000A: modification, access and creation
//   time in 100 ns steps), and the extended timestamp (0x5455, modification
//   time in seconds) for tools that know only that one; the DOS time is
//   kept as a last resort.
// - a symbolic link is an entry with S_IFLNK in its mode and the link text
//   as its contents;
// - the owner and group: the Unix extra field (0x7875, user and group ids),
//   which unzip -X puts back too;
// - extended attributes and POSIX ACLs: the security extra (0x4F56), the
//   attributes as BACKUP_EA_DATA streams (platform/win32/Security.h);
// - holes of a sparse file: the holes extra (0x4F57), offset and length of
//   each (64 bits each). The contents hold the whole file, holes as zeros,
//   which deflate to almost nothing: any unzip tool restores the same bytes;
// - a second name of a file (a hard link): an entry in the shape of a
//   symbolic link to the first name (relative to its folder, so that other
//   tools make at least a link), with the hard-link extra (0x4F58) naming
//   the first entry; the first entry carries the same extra, empty, to say
//   that names follow;
// - with the special file-name encoding (the user's advanced setting
//   FileNameEncodeMode, "SPECIAL_CHAR1"), a name that is not plain ASCII is
//   written into the headers in the codec's escapes (EncodeSpecialCharAscii:
//   printable ASCII, "^" and four letters A..P for every other unit), and
//   the name itself into the Unicode path field (0x7075) beside it, which
//   readers that know it (ours through libzip, unzip) take instead.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

struct zip;

struct CZipFileInfo {
  uint64_t Entries = 0;
  uint64_t Uncompressed = 0;
  uint64_t Compressed = 0;
  KString Comment;
};

struct CZipTime {
  int64_t Seconds = 0;  // C time
  int32_t Nanoseconds = 0;
  bool operator==(const CZipTime&) const = default;
};

struct CZipEntryInfo {
  KString Name;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  CZipTime ModificationTime;
  CZipTime AccessTime;
  uint32_t Mode = 0;        // st_mode; 0 when the archive came from elsewhere without one
  DWORD Attributes = 0;     // FILE_ATTRIBUTE_* bits
  uint32_t Crc = 0;
  bool Encrypted = false;

  bool IsDirectory() const;
  bool IsSymbolicLink() const;
};

namespace ZipMeta {

// The extra fields of an entry, as libzip takes them (without id and size).
std::string EncodeNtfsTimes(const CZipTime& modification, const CZipTime& access, const CZipTime& creation);
bool DecodeNtfsTimes(const uint8_t* data, size_t size, CZipTime& modification, CZipTime& access);
std::string EncodeUnixTime(const CZipTime& modification, bool local);
bool DecodeUnixTime(const uint8_t* data, size_t size, CZipTime& modification);

// The entry name for a path: UTF-8, no leading '/', no "." or ".."
// components, no empty components. Empty when nothing is left.
std::string MakeEntryName(const KString& path);
// The index of the entry named `name` (UTF-8, or a file name's bytes that
// are not UTF-8, as GetEntryInfo gives them), -1 when there is none.
int64_t LocateName(::zip* archive, const std::string& name, bool ignoreCase = false);
// The components of an entry name that is safe to restore below a folder;
// false for absolute names, "..", backslash-free drive forms and empty names.
bool SplitSafeEntryName(const std::string& name, std::string& folderPart, std::string& leaf);

// The owner extra: version 1, the ids as 32 bits each.
std::string EncodeUnixOwner(uint32_t uid, uint32_t gid);
bool DecodeUnixOwner(const uint8_t* data, size_t size, uint32_t& uid, uint32_t& gid);

// A hole of a sparse file.
struct CHole {
  uint64_t Offset = 0;
  uint64_t Length = 0;
};
// The holes extra; at most `room` bytes: past that, the smallest holes are
// left out (their zeros are written as data).
std::string EncodeHoles(std::vector<CHole> holes, size_t room);
// The holes in order, none overlapping; false for a field that is not one.
bool DecodeHoles(const uint8_t* data, size_t size, std::vector<CHole>& holes);

// The link text that leads from the folder of entry `from` to entry `to`.
std::string RelativeLinkText(const std::string& from, const std::string& to);

// The Unicode path field's data for an entry whose header carries
// `headerName`: version 1, the CRC-32 of the header's name, the UTF-8 name.
std::string EncodeUnicodePath(const std::string& headerName, const std::string& name);

constexpr uint16_t NTFS_EXTRA = 0x000A;
constexpr uint16_t UNICODE_PATH_EXTRA = 0x7075;
constexpr uint16_t UNIX_TIME_EXTRA = 0x5455;
constexpr uint16_t UNIX_OWNER_EXTRA = 0x7875;
constexpr uint16_t SECURITY_EXTRA = 0x4F56;
constexpr uint16_t HOLES_EXTRA = 0x4F57;
constexpr uint16_t HARD_LINK_EXTRA = 0x4F58;

}  // namespace ZipMeta
