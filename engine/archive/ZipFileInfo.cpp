/*
 * Turns what a ZIP entry keeps beside its contents (times, owner, holes, names) into the bytes of
 * extra fields and back. The encoders append little-endian numbers to a string; the decoders check
 * lengths against the size they are given before they read, and return false for data they cannot
 * follow. Names are cut at '/' by one helper, whether they go into an archive, come out of it or
 * become a link text. Nothing is kept between calls.
 */
#include "engine/archive/ZipFileInfo.h"

#include <libdeflate.h>
#include <strings.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileHandle.h"
#include "util/CharSet.h"

namespace {

// 100 ns steps between 1601-01-01 and 1970-01-01.
constexpr int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;

void PutLE(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads from the highest byte down, so {0x18, 0x00} gives 24. There is no bounds check here: the
// caller must know that `bytes` bytes are present.
uint64_t GetLE(const uint8_t* data, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[i];
  return value;
}

uint64_t ToFileTime(const CZipTime& time) {
  return static_cast<uint64_t>(time.Seconds * 10000000LL + time.Nanoseconds / 100 + FILETIME_UNIX_EPOCH);
}

CZipTime FromFileTime(uint64_t fileTime) {
  int64_t since = static_cast<int64_t>(fileTime) - FILETIME_UNIX_EPOCH;
  CZipTime time;
  time.Seconds = since / 10000000LL;
  int64_t rest = since % 10000000LL;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. One step before the
  // epoch (-1) gives 0 seconds and rest -1, which becomes -1 seconds and 999999900 ns; Nanoseconds
  // thus stays within 0 to 999999900.
  if (rest < 0) {
    rest += 10000000LL;
    --time.Seconds;
  }
  time.Nanoseconds = static_cast<int32_t>(rest * 100);
  return time;
}

// Empty parts are kept: "a/b/" gives "a", "b" and "", and an empty name gives one empty part.
// Callers that do not want them must skip them.
std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string::npos) slash = name.size();
    parts.push_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

bool CZipEntryInfo::IsDirectory() const {
  // A mode, when there is one, decides alone; the attribute bit and the trailing '/' count only
  // for entries without it.
  if (Mode) return S_ISDIR(Mode);
  return (Attributes & FILE_ATTRIBUTE_DIRECTORY) || (Name.GetLength() && Name[Name.GetLength() - 1] == '/');
}

bool CZipEntryInfo::IsSymbolicLink() const { return Mode && S_ISLNK(Mode); }

namespace ZipMeta {

std::string EncodeNtfsTimes(const CZipTime& modification, const CZipTime& access, const CZipTime& creation) {
  std::string out;
  PutLE(out, 0, 4);   // reserved
  PutLE(out, 1, 2);   // tag 1: the three times
  PutLE(out, 24, 2);
  PutLE(out, ToFileTime(modification), 8);
  PutLE(out, ToFileTime(access), 8);
  PutLE(out, ToFileTime(creation), 8);
  return out;
}

// Walks the tagged blocks behind the 4 reserved bytes until it meets tag 1. Creation time is not
// handed out, yet the block must have room for all three times. The outputs are untouched when the
// result is false.
bool DecodeNtfsTimes(const uint8_t* data, size_t size, CZipTime& modification, CZipTime& access) {
  size_t at = 4;
  while (at + 4 <= size) {
    uint64_t tag = GetLE(data + at, 2);
    uint64_t length = GetLE(data + at + 2, 2);
    at += 4;
    if (at + length > size) return false;
    if (tag == 1 && length >= 24) {
      modification = FromFileTime(GetLE(data + at, 8));
      access = FromFileTime(GetLE(data + at + 8, 8));
      return true;
    }
    at += length;
  }
  return false;
}

std::string EncodeUnixTime(const CZipTime& modification, bool local) {
  std::string out;
  out.push_back(1);  // modification time present
  PutLE(out, static_cast<uint32_t>(static_cast<int32_t>(modification.Seconds)), 4);
  (void)local;
  return out;
}

bool DecodeUnixTime(const uint8_t* data, size_t size, CZipTime& modification) {
  if (size < 5 || !(data[0] & 1)) return false;
  // The cast to 32 signed bits restores the sign: the bytes FF FF FF FF mean -1, one second before
  // 1970, not a time in 2106.
  modification.Seconds = static_cast<int32_t>(GetLE(data + 1, 4));
  modification.Nanoseconds = 0;
  return true;
}

std::string EncodeUnicodePath(const std::string& headerName, const std::string& name) {
  std::string data(1, '\x01');
  // The checksum covers the name as the header has it, not `name`, so that a reader can tell
  // whether the field still belongs to that header.
  const uint32_t crc = static_cast<uint32_t>(libdeflate_crc32(0, headerName.data(), headerName.size()));
  for (int i = 0; i < 4; ++i) data += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return data + name;
}

int64_t LocateName(::zip* archive, const std::string& name, bool ignoreCase) {
  if (IsValidUtf8(name)) return zip_name_locate(archive, name.c_str(), ignoreCase ? ZIP_FL_NOCASE : 0);
  // libzip looks a name up among the names as it guesses them, where a name
  // kept as its bytes reads as code page 437: such a name is compared byte
  // for byte, entry after entry.
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (raw && (ignoreCase ? strcasecmp(raw, name.c_str()) : strcmp(raw, name.c_str())) == 0) return i;
  }
  return -1;
}

// A ".." is dropped, not resolved: "/a/../b/" becomes "a/b". The trailing '/' goes too, so a
// caller that wants a folder entry has to add it.
std::string MakeEntryName(const KString& path) {
  std::string utf8(CImmutableANSIString(static_cast<const WCHAR*>(path), CP_UTF8));
  std::string name;
  for (const std::string& part : Components(utf8)) {
    if (part.empty() || part == "." || part == "..") continue;
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}

// Unlike MakeEntryName this refuses ".." instead of dropping it. "a/b/c.txt" gives folder "a/b"
// and leaf "c.txt"; "a/b/" gives folder "a/b" and an empty leaf, which is how the caller knows a
// folder. Both outputs are empty when the result is false.
bool SplitSafeEntryName(const std::string& name, std::string& folderPart, std::string& leaf) {
  folderPart.clear();
  leaf.clear();
  if (name.empty() || name[0] == '/' || name.find('\0') != std::string::npos) return false;
  std::vector<std::string> parts = Components(name);
  bool isFolder = name.back() == '/';
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (part == "..") return false;
    if (part.empty() || part == ".") continue;
    kept.push_back(part);
  }
  if (kept.empty()) return false;
  if (!isFolder) {
    leaf = kept.back();
    kept.pop_back();
  }
  for (const std::string& part : kept) {
    if (!folderPart.empty()) folderPart += '/';
    folderPart += part;
  }
  return true;
}

std::string EncodeUnixOwner(uint32_t uid, uint32_t gid) {
  std::string out;
  PutLE(out, 1, 1);
  PutLE(out, 4, 1);
  PutLE(out, uid, 4);
  PutLE(out, 4, 1);
  PutLE(out, gid, 4);
  return out;
}

bool DecodeUnixOwner(const uint8_t* data, size_t size, uint32_t& uid, uint32_t& gid) {
  // Version 1, then each id with its own size (1 to 8 bytes).
  if (size < 2 || data[0] != 1) return false;
  size_t at = 1;
  uint64_t ids[2];
  for (uint64_t& id : ids) {
    if (at >= size) return false;
    const size_t width = data[at++];
    // `at` is at most `size` here, so the subtraction cannot wrap, as adding a width to `at` and
    // comparing might in other code.
    if (width == 0 || width > 8 || size - at < width) return false;
    id = GetLE(data + at, static_cast<int>(width));
    at += width;
    if (id > UINT32_MAX) return false;
  }
  // Stored only once both ids have been read and fit 32 bits, so a failure leaves the caller's
  // values alone.
  uid = static_cast<uint32_t>(ids[0]);
  gid = static_cast<uint32_t>(ids[1]);
  return true;
}

std::string EncodeHoles(std::vector<CHole> holes, size_t room) {
  // Each hole takes 16 bytes, so a room of 40 holds two.
  const size_t most = room / 16;
  if (holes.size() > most) {
    // The biggest holes are kept: they are what saves room on the disk.
    std::stable_sort(holes.begin(), holes.end(), [](const CHole& a, const CHole& b) { return a.Length > b.Length; });
    holes.resize(most);
    // Back into file order, since DecodeHoles refuses a hole that starts before the last one's
    // end.
    std::sort(holes.begin(), holes.end(), [](const CHole& a, const CHole& b) { return a.Offset < b.Offset; });
  }
  std::string out;
  for (const CHole& hole : holes) {
    PutLE(out, hole.Offset, 8);
    PutLE(out, hole.Length, 8);
  }
  return out;
}

bool DecodeHoles(const uint8_t* data, size_t size, std::vector<CHole>& holes) {
  holes.clear();
  if (size % 16) return false;
  uint64_t end = 0;
  for (size_t at = 0; at < size; at += 16) {
    CHole hole{GetLE(data + at, 8), GetLE(data + at + 8, 8)};
    // Holes may touch but not overlap. The last test keeps Offset + Length from wrapping, which
    // would make `end` small and let later overlaps through.
    if (hole.Offset < end || hole.Length == 0 || hole.Length > UINT64_MAX - hole.Offset) return false;
    end = hole.Offset + hole.Length;
    holes.push_back(hole);
  }
  return true;
}

std::string RelativeLinkText(const std::string& from, const std::string& to) {
  // The folders both names share are left out; each other folder of
  // `from` is climbed with "..".
  const std::vector<std::string> a = Components(from), b = Components(to);
  // The last component is never counted as shared, as it is the entry's own name. From "a/b/c" to
  // "a/d/e" one folder is shared, one is climbed, and the text is "../d/e".
  size_t same = 0;
  while (same + 1 < a.size() && same + 1 < b.size() && a[same] == b[same]) ++same;
  std::string text;
  for (size_t i = same; i + 1 < a.size(); ++i) text += "../";
  for (size_t i = same; i < b.size(); ++i) text += (i > same ? "/" : "") + b[i];
  return text;
}

}  // namespace ZipMeta
