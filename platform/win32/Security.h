#pragma once
// File security as one block of bytes: what Windows' backup reading gives as
// the security and extended-attribute streams of a file. Here a block holds
// the owner (user and group ids), the mode bits and every extended attribute
// the caller may read, which includes the POSIX ACLs
// ("system.posix_acl_access", "system.posix_acl_default").
//
// Layout: a sequence of streams, each a 20-byte header (stream id, stream
// attributes, stream size as 64 bits, name size; little-endian) followed by
// the name and the stream's bytes.
//   SECURITY_STREAM_OWNER: uid, gid (32 bits each); no name.
//   SECURITY_STREAM_MODE:  the mode's permission bits (32 bits); no name.
//   BACKUP_EA_DATA:        an extended attribute: name = its UTF-8 name, data = its value.

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/WinTypes.h"

constexpr DWORD BACKUP_EA_DATA = 0x00000002;
constexpr DWORD SECURITY_STREAM_OWNER = 0x00010001;
constexpr DWORD SECURITY_STREAM_MODE = 0x00010002;
constexpr size_t SECURITY_STREAM_HEADER_SIZE = 20;

// Reads the block of a file or folder (a symbolic link is followed).
BOOL ReadSecurityBlockA(const char* path, std::string& block);
BOOL ReadSecurityBlockW(const WCHAR* path, std::string& block);
// Applies a block: the owner when it differs (which needs the right to), the
// mode, then each attribute. A stream that fails records its error and the
// rest go on; a stream that claims more bytes than are left ends the walk
// with ERROR_INVALID_BLOCK. TRUE when nothing failed, else FALSE with the
// first error as last error.
BOOL WriteSecurityBlockA(const char* path, const void* block, size_t size);
BOOL WriteSecurityBlockW(const WCHAR* path, const void* block, size_t size);
// The extended attributes alone (the POSIX ACLs among them) of the file,
// folder or link itself at `path` (a link is not followed), as
// BACKUP_EA_DATA streams of the layout above; empty when it has none or its
// file system keeps none. FALSE when they cannot be listed. An archive
// keeps the owner and mode in fields of its own and these beside them.
// With `aclsOnly`, the POSIX ACLs alone.
BOOL ReadExtendedAttributeStreams(const char* path, std::string& block, bool aclsOnly = false);
// Where a block is put back. At the place it was read from, every
// attribute as it was. Anywhere else the block may come from anyone's
// archive: only the user.* attributes and the access ACL are put on the
// file, and the ACL lets no account but the owner write (named users,
// named groups and others lose write); the owning group keeps what the
// mode gives it. A folder's default ACL is left out there: it would give
// the files made in the folder later the archive's rights instead of what
// the umask of whoever makes them allows.
enum class AttributePlace { Original, Elsewhere };
// What AttributePlace::Elsewhere did not put back of a block.
struct AttributesLeftOut {
  std::vector<std::string> Names;  // attributes left out whole (not the ACLs)
  bool AclWrite = false;           // write was taken from other accounts in the access ACL
  bool DefaultAcl = false;         // a default ACL was left out
};
// Puts the BACKUP_EA_DATA streams of a block on an open file or folder
// (other streams are passed over). An attribute the file refuses goes on
// `refused` as its name and the system's error number, and the rest go on;
// what `place` does not take goes on `leftOut` (when given). FALSE only
// for a block that is not of this layout (ERROR_INVALID_BLOCK).
BOOL WriteExtendedAttributeStreams(int fd, const void* block, size_t size,
                                   std::vector<std::pair<std::string, int>>& refused,
                                   AttributePlace place = AttributePlace::Original,
                                   AttributesLeftOut* leftOut = nullptr);
// Takes write from the named users and groups and from others of a POSIX
// ACL as the system.posix_acl_* attributes hold it, as
// AttributePlace::Elsewhere does; `taken` tells whether any entry had it.
// FALSE, the value unchanged, when it is not such an ACL.
bool TakeWriteFromAclOthers(std::string& value, bool& taken);
inline BOOL ReadSecurityBlock(const char* p, std::string& b) { return ReadSecurityBlockA(p, b); }
inline BOOL ReadSecurityBlock(const WCHAR* p, std::string& b) { return ReadSecurityBlockW(p, b); }
inline BOOL WriteSecurityBlock(const char* p, const void* b, size_t n) { return WriteSecurityBlockA(p, b, n); }
inline BOOL WriteSecurityBlock(const WCHAR* p, const void* b, size_t n) { return WriteSecurityBlockW(p, b, n); }

// Security descriptors in the shape Windows code builds them. Only what the
// system makes of them here is kept: a descriptor whose DACL allows Everyone
// makes a named object usable by every user (mode 0666).
struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[8];
};
typedef void* PSID;
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
typedef ACL* PACL;
struct SECURITY_DESCRIPTOR {
  BYTE Revision;
  BYTE Sbz1;
  WORD Control;
  PSID Owner;
  PSID Group;
  PACL Sacl;
  PACL Dacl;
};
typedef SECURITY_DESCRIPTOR* PSECURITY_DESCRIPTOR;

constexpr DWORD SECURITY_DESCRIPTOR_REVISION = 1;
constexpr DWORD ACL_REVISION = 2;
constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr SID_IDENTIFIER_AUTHORITY SECURITY_WORLD_SID_AUTHORITY = {{0, 0, 0, 0, 0, 1}};
constexpr DWORD SECURITY_WORLD_RID = 0;

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);
BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                              DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid);
LPVOID FreeSid(PSID sid);
DWORD GetLengthSid(PSID sid);
BOOL InitializeAcl(PACL acl, DWORD length, DWORD revision);
// Appends an entry (header, mask, SID) behind the existing ones; FALSE with
// ERROR_ALLOTTED_SPACE_EXCEEDED when the ACL's size has no room for it.
BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid);
// Whether a descriptor grants `mask` to Everyone through an allowing entry.
bool SecurityDescriptorAllowsEveryone(const SECURITY_DESCRIPTOR* descriptor, DWORD mask);
