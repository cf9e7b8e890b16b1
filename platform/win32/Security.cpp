/*
 * Packs a file's owner, mode and extended attributes into a block of bytes and puts them back, and
 * separately builds and tests security descriptors, ACLs and SIDs held in memory. The block is a
 * run of streams, each a header, a name and a value: AppendStream writes them, NextStream walks
 * them, and the writers apply them in the order they stand. Descriptors and ACLs must be
 * initialized first, since the later calls check the revision that this sets. Nothing here carries
 * rights from a descriptor to a file or back. Failures are reported as FALSE with the reason in
 * SetLastError.
 */
#include "platform/win32/Security.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileSystem.h"

namespace {

// Lowest byte first, whatever the machine's own order, so that a block can be read elsewhere:
// 0x0102 in 4 bytes becomes 02 01 00 00.
void PutLe(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

uint64_t GetLe(const unsigned char* in, int bytes) {
  uint64_t value = 0;
  // Widened before the shift: an `int` would overflow once a byte moves past bit 31.
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[i]) << (8 * i);
  return value;
}

// The header takes 4 + 4 + 8 + 4 = 20 bytes, and NextStream reads the sizes at offsets 8 and 16,
// so the two must change together. An owner stream, with no name and 8 bytes of data, takes 28
// bytes in all.
void AppendStream(std::string& block, DWORD id, const std::string& name, const std::string& data) {
  PutLe(block, id, 4);
  PutLe(block, 0, 4);
  PutLe(block, data.size(), 8);
  PutLe(block, name.size(), 4);
  block += name;
  block += data;
}

// One stream of a block: false at its end (`at` == `size`) and for a stream
// that claims more bytes than are left (`malformed` then set).
struct SecurityStream {
  DWORD Id = 0;
  std::string Name;
  // Points into the caller's block, unlike `Name`, which is a copy; it is good only while that
  // block lives.
  const unsigned char* Value = nullptr;
  uint64_t Size = 0;
};

bool NextStream(const unsigned char* bytes, size_t size, size_t& at, SecurityStream& stream, bool& malformed) {
  malformed = false;
  if (at >= size) return false;
  if (size - at < SECURITY_STREAM_HEADER_SIZE) {
    malformed = true;
    return false;
  }
  stream.Id = static_cast<DWORD>(GetLe(bytes + at, 4));
  stream.Size = GetLe(bytes + at + 8, 8);
  const uint64_t nameSize = GetLe(bytes + at + 16, 4);
  const uint64_t left = size - at - SECURITY_STREAM_HEADER_SIZE;
  // Compared by subtraction because the sum could wrap. With 10 bytes left, a name of 4 and a
  // claimed size of 2^64 - 2, the sum would be 2 and pass; here the size is held against 6 and
  // refused.
  if (nameSize > left || stream.Size > left - nameSize) {
    malformed = true;
    return false;
  }
  stream.Name.assign(reinterpret_cast<const char*>(bytes + at + SECURITY_STREAM_HEADER_SIZE), nameSize);
  stream.Value = bytes + at + SECURITY_STREAM_HEADER_SIZE + nameSize;
  // Moved only after the checks, so `at` stays at the start of a malformed stream.
  at += SECURITY_STREAM_HEADER_SIZE + nameSize + stream.Size;
  return true;
}

// Appends a stream for each extended attribute of `path` (of the link
// itself unless `follow`; only the POSIX ACLs when `aclsOnly`). Lists and
// values are read again while they grow between the size's query and the
// read. An attribute removed meanwhile or not readable by us is passed
// over; a file system without attributes has none. The errno of a failure
// to list them, 0 when done.
int AppendAttributeStreams(const char* path, bool follow, bool aclsOnly, std::string& block) {
  const auto list = follow ? ::listxattr : ::llistxattr;
  const auto get = follow ? ::getxattr : ::lgetxattr;
  std::vector<char> names;
  for (;;) {
    ssize_t size = list(path, nullptr, 0);
    if (size < 0) return errno == ENOTSUP || errno == EOPNOTSUPP ? 0 : errno;
    names.resize(static_cast<size_t>(size));
    size = list(path, names.data(), names.size());
    if (size >= 0) {
      names.resize(static_cast<size_t>(size));
      break;
    }
    if (errno != ERANGE) return errno;
  }
  std::string value;
  for (size_t at = 0; at < names.size();) {
    // The list is names that each end in a zero byte, and the string stops at the first. For
    // "user.a" and "user.b", `at` goes from 0 to 7 to 14, the end.
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.empty() || (aclsOnly && name.rfind("system.posix_acl_", 0) != 0)) continue;
    for (;;) {
      ssize_t size = get(path, name.c_str(), nullptr, 0);
      if (size < 0) break;
      value.resize(static_cast<size_t>(size));
      size = get(path, name.c_str(), value.data(), value.size());
      if (size >= 0) {
        // The value may have shrunk since its size was asked; the spare bytes must not go into the
        // block.
        value.resize(static_cast<size_t>(size));
        AppendStream(block, BACKUP_EA_DATA, name, value);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
  return 0;
}

// The fixed start of an ACL entry, 8 bytes, with the SID right behind it. `AceSize` counts both
// and leads to the next entry. It is copied in and out with memcpy, so an entry's place in the ACL
// needs no alignment.
struct AceHeader {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
  DWORD Mask;
};

}  // namespace

// Describes the file that a link leads to, since both stat and the attribute calls follow links.
// `block` is left alone if the path or stat fails, but holds the owner and mode streams if listing
// the attributes fails.
BOOL ReadSecurityBlockA(const char* path, std::string& block) {
  std::string native;
  if (!win32fs::NativePath(path, native)) return FALSE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  block.clear();
  std::string owner;
  PutLe(owner, st.st_uid, 4);
  PutLe(owner, st.st_gid, 4);
  // Owner comes before mode because the writer keeps this order and chown may clear the
  // set-user-ID and set-group-ID bits; the chmod after it puts them back.
  AppendStream(block, SECURITY_STREAM_OWNER, std::string(), owner);
  std::string mode;
  // Keeps the permission, set-ID and sticky bits and drops the file type, which chmod cannot set.
  PutLe(mode, st.st_mode & 07777, 4);
  AppendStream(block, SECURITY_STREAM_MODE, std::string(), mode);

  const int error = AppendAttributeStreams(native.c_str(), true, false, block);
  if (error != 0) {
    SetLastError(win32fs::ErrorFromErrno(error, native));
    return FALSE;
  }
  return TRUE;
}

BOOL ReadSecurityBlockW(const WCHAR* path, std::string& block) {
  std::string native;
  return win32fs::NativePath(path, native) && ReadSecurityBlockA(native.c_str(), block);
}

// Carries on after a stream that fails, so one refused attribute does not cost the rest, and
// reports the first error at the end. Nothing is undone: FALSE can mean that part of the block was
// applied. An empty block changes nothing and succeeds.
BOOL WriteSecurityBlockA(const char* path, const void* data, size_t size) {
  std::string native;
  if (!win32fs::NativePath(path, native)) return FALSE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(win32fs::ErrorFromErrno(errno, native));
    return FALSE;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  DWORD firstError = ERROR_SUCCESS;
  auto fail = [&](DWORD error) {
    if (firstError == ERROR_SUCCESS) firstError = error;
  };
  size_t at = 0;
  SecurityStream stream;
  bool malformed = false;
  while (NextStream(bytes, size, at, stream, malformed)) {
    const DWORD id = stream.Id;
    const uint64_t streamSize = stream.Size;
    const std::string& name = stream.Name;
    const unsigned char* value = stream.Value;
    switch (id) {
      case SECURITY_STREAM_OWNER: {
        if (streamSize < 8) {
          fail(ERROR_INVALID_BLOCK);
          break;
        }
        uid_t uid = static_cast<uid_t>(GetLe(value, 4));
        gid_t gid = static_cast<gid_t>(GetLe(value + 4, 4));
        // Skipped when the owner already matches, so a user without the right to give files away
        // can still restore their own.
        if ((uid != st.st_uid || gid != st.st_gid) && ::chown(native.c_str(), uid, gid) != 0)
          fail(Win32ErrorFromErrno(errno));
        break;
      }
      case SECURITY_STREAM_MODE:
        if (streamSize < 4) {
          fail(ERROR_INVALID_BLOCK);
          break;
        }
        if (::chmod(native.c_str(), static_cast<mode_t>(GetLe(value, 4) & 07777)) != 0) fail(Win32ErrorFromErrno(errno));
        break;
      case BACKUP_EA_DATA:
        // A zero byte inside the name would end it early at the system call and set a different
        // attribute.
        if (name.empty() || name.find('\0') != std::string::npos) {
          fail(ERROR_INVALID_BLOCK);
          break;
        }
        if (::setxattr(native.c_str(), name.c_str(), value, streamSize, 0) != 0)
          fail(errno == ENOTSUP || errno == EOPNOTSUPP ? ERROR_EAS_NOT_SUPPORTED : Win32ErrorFromErrno(errno));
        break;
      default:
        break;  // streams of a later version are passed over
    }
  }
  if (malformed) fail(ERROR_INVALID_BLOCK);
  if (firstError != ERROR_SUCCESS) {
    SetLastError(firstError);
    return FALSE;
  }
  return TRUE;
}

// Takes the path as it is, without NativePath, and reads a link's own attributes, not those of its
// target. The block gets no owner or mode streams.
BOOL ReadExtendedAttributeStreams(const char* path, std::string& block, bool aclsOnly) {
  block.clear();
  const int error = AppendAttributeStreams(path, false, aclsOnly, block);
  if (error != 0) {
    SetLastError(Win32ErrorFromErrno(error));
    return FALSE;
  }
  return TRUE;
}

// Clears the write bit for named users, named groups and others; entries with other tags, such as
// the owner's and the mask, stay as they are. Permissions 7 become 5 and set `taken`; 5 stays 5
// and does not. FALSE means the value does not have the expected form, and it is then unchanged.
bool TakeWriteFromAclOthers(std::string& value, bool& taken) {
  // Version 2, then entries of tag (16 bits), permissions (16) and id (32).
  constexpr size_t HEADER = 4, ENTRY = 8;
  constexpr uint16_t ACL_USER = 0x02, ACL_GROUP = 0x08, ACL_OTHER = 0x20, WRITE = 0x02;
  taken = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  // A header alone passes, as does 28 bytes (4 + 3 * 8); 30 bytes would leave a broken entry and
  // is refused.
  if (value.size() < HEADER || (value.size() - HEADER) % ENTRY != 0 || GetLe(bytes, 4) != 2) return false;
  for (size_t at = HEADER; at < value.size(); at += ENTRY) {
    const auto tag = static_cast<uint16_t>(GetLe(bytes + at, 2));
    if (tag != ACL_USER && tag != ACL_GROUP && tag != ACL_OTHER) continue;
    const auto had = static_cast<uint16_t>(GetLe(bytes + at + 2, 2));
    const auto permissions = static_cast<uint16_t>(had & ~WRITE);
    taken = taken || permissions != had;
    value[at + 2] = static_cast<char>(permissions & 0xFF);
    value[at + 3] = static_cast<char>(permissions >> 8);
  }
  return true;
}

// Works on an open descriptor and uses only the attribute streams. An attribute the system will
// not take is added to `refused` with its errno and the work goes on, so callers must look there
// even after TRUE. FALSE means a malformed block, and attributes set before the bad stream remain.
// `leftOut` may be null.
BOOL WriteExtendedAttributeStreams(int fd, const void* data, size_t size,
                                   std::vector<std::pair<std::string, int>>& refused, AttributePlace place,
                                   AttributesLeftOut* leftOut) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t at = 0;
  SecurityStream stream;
  bool malformed = false;
  // Declared outside the loop because `value` may point into it until fsetxattr has run.
  std::string acl;
  while (NextStream(bytes, size, at, stream, malformed)) {
    if (stream.Id != BACKUP_EA_DATA) continue;
    if (stream.Name.empty() || stream.Name.find('\0') != std::string::npos) {
      malformed = true;
      break;
    }
    const void* value = stream.Value;
    size_t valueSize = stream.Size;
    // For this place just "user." attributes and the access ACL go through, the ACL without write
    // for others; what is dropped is noted in `leftOut`.
    if (place == AttributePlace::Elsewhere) {
      if (stream.Name == "system.posix_acl_default") {
        if (leftOut) leftOut->DefaultAcl = true;
        continue;
      }
      const bool isAcl = stream.Name == "system.posix_acl_access";
      if (!isAcl && stream.Name.rfind("user.", 0) != 0) {
        if (leftOut) leftOut->Names.push_back(stream.Name);
        continue;
      }
      if (isAcl) {
        acl.assign(reinterpret_cast<const char*>(stream.Value), stream.Size);
        bool taken = false;
        if (!TakeWriteFromAclOthers(acl, taken)) {
          refused.emplace_back(stream.Name, EINVAL);
          continue;
        }
        if (taken && leftOut) leftOut->AclWrite = true;
        value = acl.data();
        valueSize = acl.size();
      }
    }
    if (::fsetxattr(fd, stream.Name.c_str(), value, valueSize, 0) != 0) refused.emplace_back(stream.Name, errno);
  }
  if (malformed) {
    SetLastError(ERROR_INVALID_BLOCK);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteSecurityBlockW(const WCHAR* path, const void* block, size_t size) {
  std::string native;
  return win32fs::NativePath(path, native) && WriteSecurityBlockA(native.c_str(), block, size);
}

// Zeroing leaves the DACL flag off, so SecurityDescriptorAllowsEveryone answers true until a DACL
// is set.
BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(descriptor, 0, sizeof *descriptor);
  descriptor->Revision = static_cast<BYTE>(revision);
  return TRUE;
}

// Keeps the pointer, not a copy, so the ACL must outlive the descriptor. `present` with a null
// `dacl` still sets the flag, and such a descriptor is read as open to all.
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL) {
  if (!descriptor || descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  descriptor->Dacl = present ? dacl : nullptr;
  descriptor->Control = present ? (descriptor->Control | SE_DACL_PRESENT) : (descriptor->Control & ~SE_DACL_PRESENT);
  return TRUE;
}

// The caller owns the result and gives it back through FreeSid. Only the first `count` values are
// stored; the rest stay zero from calloc.
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                              DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid) {
  if (!authority || !sid || count == 0 || count > 8) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* made = static_cast<SID*>(calloc(1, sizeof(SID)));
  if (!made) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  made->Revision = 1;
  made->SubAuthorityCount = count;
  made->IdentifierAuthority = *authority;
  const DWORD values[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  for (int i = 0; i < count; ++i) made->SubAuthority[i] = values[i];
  *sid = made;
  return TRUE;
}

LPVOID FreeSid(PSID sid) {
  free(sid);
  return nullptr;
}

DWORD GetLengthSid(PSID sid) {
  if (!sid) return 0;
  // Revision, count and the 6-byte authority make 8, then 4 for each sub-authority: 12 bytes for
  // one, 40 for eight.
  return 8 + 4 * static_cast<const SID*>(sid)->SubAuthorityCount;
}

// `length` is the whole buffer, header included, and must fit the 16-bit `AclSize`. Only the
// header is cleared, which sets the entry count to 0.
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision) {
  if (!acl || length < sizeof(ACL) || length > 0xFFFF || revision != ACL_REVISION) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  memset(acl, 0, sizeof(ACL));
  acl->AclRevision = static_cast<BYTE>(revision);
  acl->AclSize = static_cast<WORD>(length);
  return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD, DWORD mask, PSID sid) {
  if (!acl || !sid || acl->AclRevision != ACL_REVISION) {
    SetLastError(ERROR_INVALID_ACL);
    return FALSE;
  }
  auto* base = reinterpret_cast<unsigned char*>(acl);
  size_t used = sizeof(ACL);
  // The ACL does not record where its entries end, so their sizes are added up to find the free
  // space.
  for (WORD i = 0; i < acl->AceCount; ++i) {
    AceHeader header;
    memcpy(&header, base + used, sizeof header);
    used += header.AceSize;
  }
  DWORD sidLength = GetLengthSid(sid);
  size_t entry = sizeof(AceHeader) + sidLength;
  // Checked before anything is written, so a full ACL stays as it was. An entry for a SID with one
  // sub-authority needs 8 + 12 = 20 bytes.
  if (used + entry > acl->AclSize) {
    SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
    return FALSE;
  }
  AceHeader header{ACCESS_ALLOWED_ACE_TYPE, 0, static_cast<WORD>(entry), mask};
  memcpy(base + used, &header, sizeof header);
  memcpy(base + used + sizeof header, sid, sidLength);
  ++acl->AceCount;
  return TRUE;
}

// Looks for one allowing entry that holds all the bits of `mask` for the SID S-1-1-0, Everyone. No
// descriptor at all gives false, unlike a descriptor without a DACL.
bool SecurityDescriptorAllowsEveryone(const SECURITY_DESCRIPTOR* descriptor, DWORD mask) {
  if (!descriptor) return false;
  if (!(descriptor->Control & SE_DACL_PRESENT) || !descriptor->Dacl) return true;  // a null DACL allows all
  const auto* base = reinterpret_cast<const unsigned char*>(descriptor->Dacl);
  size_t used = sizeof(ACL);
  for (WORD i = 0; i < descriptor->Dacl->AceCount && used + sizeof(AceHeader) <= descriptor->Dacl->AclSize; ++i) {
    AceHeader header;
    memcpy(&header, base + used, sizeof header);
    // A shorter entry has no room for the fixed part of a SID, and a size below the header's would
    // make the subtraction in the copy wrap.
    if (header.AceSize < sizeof header + 8) break;
    SID sid{};
    // Capped at the size of the local SID, so that a longer entry cannot run over it.
    memcpy(&sid, base + used + sizeof header, std::min<size_t>(sizeof sid, header.AceSize - sizeof header));
    static const BYTE world[6] = {0, 0, 0, 0, 0, 1};
    if (header.AceType == ACCESS_ALLOWED_ACE_TYPE && (header.Mask & mask) == mask && sid.SubAuthorityCount == 1 &&
        memcmp(sid.IdentifierAuthority.Value, world, 6) == 0 && sid.SubAuthority[0] == SECURITY_WORLD_RID)
      return true;
    used += header.AceSize;
  }
  return false;
}
