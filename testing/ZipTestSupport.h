#pragma once
// Helpers for the archive tests: files with chosen times and modes, and
// whether the system's unzip tool can check our archives.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/archive/UnzFile.h"
#include "platform/win32/CodePage.h"
#include "util/KString.h"
#include "testing/TempFolder.h"

// Bytes that do not compress, seeded: an archive of them grows as fast as
// they are read.
inline std::string IncompressibleBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(seed);
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t word = random();
    memcpy(&bytes[i], &word, std::min<size_t>(8, size - i));
  }
  return bytes;
}

inline void SetTimes(const std::string& path, long long seconds, long nanoseconds) {
  struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

inline struct stat StatOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

// An extended attribute of the file, folder or link itself; "<none>" when
// it has none.
inline std::string AttributeOf(const std::string& path, const char* name) {
  std::string value(65536, '\0');
  const ssize_t size = lgetxattr(path.c_str(), name, value.data(), value.size());
  return size < 0 ? std::string("<none>") : value.substr(0, static_cast<size_t>(size));
}

// One entry of a POSIX ACL as the system.posix_acl_* attributes hold it.
struct CAclEntry {
  uint16_t Tag, Permissions;
  uint32_t Id;
};
constexpr uint16_t ACL_USER_OBJ = 0x01, ACL_USER = 0x02, ACL_GROUP_OBJ = 0x04, ACL_GROUP = 0x08, ACL_MASK = 0x10,
                   ACL_OTHER = 0x20;
constexpr uint32_t NO_ID = 0xFFFFFFFF;

// The attribute's value of an ACL: version 2, then tag, permissions and id
// of each entry.
inline std::string AclValue(const std::vector<CAclEntry>& entries) {
  std::string value;
  auto put = [&](uint64_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value.push_back(static_cast<char>(number >> (8 * i)));
  };
  put(2, 4);
  for (const CAclEntry& entry : entries) {
    put(entry.Tag, 2);
    put(entry.Permissions, 2);
    put(entry.Id, 4);
  }
  return value;
}

inline std::vector<CAclEntry> AclEntries(const std::string& value) {
  std::vector<CAclEntry> entries;
  auto get = [&](size_t at, int bytes) {
    uint64_t number = 0;
    for (int i = 0; i < bytes; ++i) number |= uint64_t(static_cast<unsigned char>(value[at + i])) << (8 * i);
    return number;
  };
  for (size_t at = 4; at + 8 <= value.size(); at += 8)
    entries.push_back({static_cast<uint16_t>(get(at, 2)), static_cast<uint16_t>(get(at + 2, 2)),
                       static_cast<uint32_t>(get(at + 4, 4))});
  return entries;
}

// An ACL that lets the owner read and write, one named user and the group
// read, and others nothing.
inline std::string PosixAclValue(uint32_t namedUser) {
  return AclValue({{ACL_USER_OBJ, 6, NO_ID},
                   {ACL_USER, 4, namedUser},
                   {ACL_GROUP_OBJ, 4, NO_ID},
                   {ACL_MASK, 4, NO_ID},
                   {ACL_OTHER, 0, NO_ID}});
}

inline bool HaveUnzip() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }
inline bool Have7z() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

inline int Shell(const std::string& command) { return std::system(command.c_str()); }

inline KString K(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// The names of an archive's entries in their order, as our reader gives them
// (UTF-8, or a file name's own bytes); empty when it cannot be opened.
inline std::vector<std::string> EntryNames(const KString& archive) {
  std::vector<std::string> names;
  CUnzFile unz;
  if (!unz.Open(archive)) return names;
  for (int64_t i = 0; i < unz.GetEntryCount(); ++i) {
    CZipEntryInfo info;
    if (unz.GetEntryInfo(i, info)) names.push_back(Utf16ToUtf8(static_cast<const WCHAR*>(info.Name)));
  }
  return names;
}
