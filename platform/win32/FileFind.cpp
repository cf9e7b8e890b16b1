/*
 * Searches a folder for entries that match a mask and reports each as a Windows find record.
 * FindFirstFileExA splits the pattern at its last slash, opens the folder and delivers the first
 * match; FindNextFileA continues from the same open folder through NextEntry, which filters by
 * name and has Describe read the status. A pattern without wildcards opens no folder and yields
 * one entry. The wide functions run the narrow search and convert its record. A search object
 * holds the reading position, so two threads must not advance the same search at once.
 */
#include "platform/win32/FileFind.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <cstring>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/FileAttributes.h"

namespace {

// The Unix epoch as a FILETIME, in units of 100 ns.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// The comparison is exact, so case matters, and '?' stands for one unit of C: in a UTF-8 mask a
// two-byte letter needs two of them. On a mismatch the last '*' swallows one more unit and the
// rest of the mask is tried again. With "a*c" and "abcbc" the first 'c' matches too early, the
// following 'b' forces a retry, and the final 'c' succeeds.
template <class C>
bool MatchFrom(const C* mask, const C* name) {
  // Iterative '*' matching with one backtracking point.
  const C* star = nullptr;
  // Where the text after the last '*' is currently being tried. Earlier stars need no retry,
  // because a later one can absorb whatever they could.
  const C* resume = nullptr;
  while (*name) {
    if (*mask == C('*')) {
      star = mask++;
      resume = name;
    } else if (*mask == C('?') || *mask == *name) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == C('*')) ++mask;
  // "name.*" also matches "name".
  if (mask[0] == C('.') && mask[1] == C('*')) {
    mask += 2;
    while (*mask == C('*')) ++mask;
  }
  return !*mask;
}

// A shortcut for "*" and "*.*". MatchFrom would agree: for "*.*" and "abc" it is left with ".*",
// which it drops.
template <class C>
bool MatchAny(const C* mask) {
  return (mask[0] == C('*') && !mask[1]) || (mask[0] == C('*') && mask[1] == C('.') && mask[2] == C('*') && !mask[3]);
}

class FindObject final : public KernelObject {
 public:
  ~FindObject() override {
    // Null for a search of one named entry. Otherwise the object owns the stream, so dropping the
    // object on a failed start closes it too.
    if (dir) closedir(dir);
  }
  DWORD Wait(DWORD) override { return WAIT_OBJECT_0; }

  DIR* dir = nullptr;
  // Empty when the pattern had no slash; entry paths are then relative to the current folder.
  std::string folder;  // with a final '/'
  std::string mask;
  bool all = false;
  bool single = false;  // a path without wildcards: one entry, already delivered
  bool foldersOnly = false;  // entries the folder names as other than folders are passed over
  std::string path;     // scratch for entry paths
};

void FillRecord(const struct stat& st, DWORD attributes, WIN32_FIND_DATAA& data) {
  data.dwFileAttributes = attributes;
  data.ftCreationTime = FileTimeFromUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);  // creation, see StatAt
  data.ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data.ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  // Folders report size 0. Other sizes are split in two halves: 5 GiB is 0x140000000, so the high
  // part is 1 and the low part 0x40000000.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  data.dwReserved0 = data.dwReserved1 = 0;
  data.cAlternateFileName[0] = 0;
  data.ovDevice = st.st_dev;
  data.ovInode = st.st_ino;
  data.ovMode = st.st_mode;
  data.ovLinks = static_cast<uint32_t>(st.st_nlink);
  data.ovUid = st.st_uid;
  data.ovGid = st.st_gid;
}

// Fills `data` for the entry `name` of the search's folder; false when the
// entry vanished in between.
bool Describe(FindObject& find, const char* name, unsigned char type, WIN32_FIND_DATAA& data) {
  find.path.assign(find.folder).append(name);
  struct stat st;
  bool link = type == DT_LNK;
  // Relative to the open folder where there is one: no second walk of the path.
  int at = find.dir ? dirfd(find.dir) : AT_FDCWD;
  const char* which = find.dir ? name : find.path.c_str();
  // Some file systems do not tell the type, so the entry itself is examined first. If it is no
  // link, that status is already the final one.
  if (type == DT_UNKNOWN) {
    if (StatAt(at, which, AT_SYMLINK_NOFOLLOW, &st) != 0) return false;
    link = S_ISLNK(st.st_mode);
  }
  // Follows a link to its target, and falls back to the link itself when the target cannot be
  // reached. An entry known not to be a link has no fallback: a failure means it cannot be
  // described.
  if (type != DT_UNKNOWN || link) {
    if (StatAt(at, which, 0, &st) != 0 && (!link || StatAt(at, which, AT_SYMLINK_NOFOLLOW, &st) != 0))
      return false;
  }
  size_t length = strlen(name);
  // A name that does not fit with its terminator is refused, not cut, as a cut name would denote
  // another file.
  if (length >= sizeof data.cFileName) return false;
  memcpy(data.cFileName, name, length + 1);
  FillRecord(st, AttributesFromStat(st, find.path.c_str(), name, link), data);
  return true;
}

bool NextEntry(FindObject& find, WIN32_FIND_DATAA& data) {
  if (!find.dir) {
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, and leaves errno alone at the end;
    // only a zero set beforehand tells them apart.
    errno = 0;
    struct dirent* entry = readdir(find.dir);
    if (!entry) {
      SetLastError(errno ? Win32ErrorFromErrno(errno) : ERROR_NO_MORE_FILES);
      return false;
    }
    // Tested before any status call, so entries that do not match cost only the read. "." and ".."
    // get no special treatment and are delivered when the mask fits them.
    if (!find.all && !MatchFrom(find.mask.c_str(), entry->d_name)) continue;
    // Links and entries of unknown type may still lead to a folder.
    if (find.foldersOnly && entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    // An entry that cannot be described is passed over, and the search goes on with the next.
    if (Describe(find, entry->d_name, entry->d_type, data)) return true;
  }
}

void ToWide(const WIN32_FIND_DATAA& in, WIN32_FIND_DATAW& out) {
  // Relies on both records having the same layout up to cFileName. The fields behind it sit at
  // other offsets because the name's size differs, so they are copied one by one.
  memcpy(&out, &in, offsetof(WIN32_FIND_DATAA, cFileName));
  std::u16string name = Utf8ToUtf16(in.cFileName);
  // Leaves room for the terminator; a longer name is cut.
  size_t n = std::min(name.size(), sizeof out.cFileName / sizeof(WCHAR) - 1);
  memcpy(out.cFileName, name.data(), n * sizeof(WCHAR));
  out.cFileName[n] = 0;
  out.cAlternateFileName[0] = 0;
  out.ovDevice = in.ovDevice;
  out.ovInode = in.ovInode;
  out.ovMode = in.ovMode;
  out.ovLinks = in.ovLinks;
  out.ovUid = in.ovUid;
  out.ovGid = in.ovGid;
}

}  // namespace

bool MatchFileMask(const char* mask, const char* name) { return MatchAny(mask) || MatchFrom(mask, name); }
bool MatchFileMask(const WCHAR* mask, const WCHAR* name) { return MatchAny(mask) || MatchFrom(mask, name); }

FILETIME FileTimeFromUnix(int64_t seconds, long nanoseconds) {
  // Parts below 100 ns are dropped: 1 s and 250 ns give 10000002 units past the epoch.
  uint64_t value = static_cast<uint64_t>(seconds * 10000000LL + nanoseconds / 100 + kUnixEpochInFileTime);
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

int64_t UnixFromFileTime(const FILETIME& time) {
  int64_t value = static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  int64_t since = value - kUnixEpochInFileTime;
  // Rounds down on both sides of 1970. One unit before the epoch gives -((1 + 9999999) / 10000000)
  // = -1, where plain division would give 0.
  return since >= 0 ? since / 10000000LL : -((-since + 9999999LL) / 10000000LL);
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  return FindFirstFileExA(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

HANDLE FindFirstFileExA(const char* pattern, FINDEX_INFO_LEVELS, WIN32_FIND_DATAA* data, FINDEX_SEARCH_OPS search,
                        void*, DWORD) {
  std::string native;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (!win32fs::NativePath(pattern, native)) return INVALID_HANDLE_VALUE;
  size_t slash = native.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string("./") : native.substr(0, slash + 1);
  std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);
  // A pattern that ends in a slash names no entry to look for.
  if (mask.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Held by a unique_ptr until the handle is made, so each early return frees the search and
  // closes its folder.
  auto find = std::make_unique<FindObject>();
  find->folder = slash == std::string::npos ? std::string() : folder;
  find->mask = mask;
  find->all = MatchAny(mask.c_str());
  find->foldersOnly = search == FindExSearchLimitToDirectories;
  if (mask.find_first_of("*?") == std::string::npos) {
    // One named entry.
    struct stat st;
    // Looks at the entry itself, so a link whose target is gone is still found.
    if (::lstat(native.c_str(), &st) != 0) {
      SetLastError(win32fs::ErrorFromErrno(errno, native));
      return INVALID_HANDLE_VALUE;
    }
    // DT_REG here only means "not a link" and is used for folders as well; Describe takes the real
    // kind from the status.
    unsigned char type = S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    if (!Describe(*find, mask.c_str(), type, *data)) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    // `dir` stays null, which makes the next NextEntry report ERROR_NO_MORE_FILES.
    find->single = true;
    return HandleFromObject(find.release());
  }
  find->dir = opendir(folder.c_str());
  if (!find->dir) {
    int err = errno;
    // A missing folder is told apart from a folder without a match, which gives
    // ERROR_FILE_NOT_FOUND below.
    SetLastError(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(err));
    return INVALID_HANDLE_VALUE;
  }
  if (!NextEntry(*find, *data)) {
    // Running out of entries on the very first read means that nothing matched; a real read error
    // keeps its own code.
    if (GetLastError() == ERROR_NO_MORE_FILES) SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return HandleFromObject(find.release());
}

HANDLE FindFirstFileW(const WCHAR* pattern, WIN32_FIND_DATAW* data) {
  return FindFirstFileExW(pattern, FindExInfoStandard, data, FindExSearchNameMatch, nullptr, 0);
}

HANDLE FindFirstFileExW(const WCHAR* pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS search, void* filter, DWORD flags) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAA narrow;
  HANDLE found = FindFirstFileExA(Utf16ToUtf8(pattern).c_str(), level, &narrow, search, filter, flags);
  // On failure the caller's record is left untouched.
  if (found != INVALID_HANDLE_VALUE) ToWide(narrow, *data);
  return found;
}

BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA* data) {
  // The cast turns away handles of other kinds of objects, which would otherwise be read as a
  // search.
  auto* find = dynamic_cast<FindObject*>(ObjectFromHandle(search));
  if (!find || !data) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return NextEntry(*find, *data);
}

BOOL FindNextFileW(HANDLE search, WIN32_FIND_DATAW* data) {
  WIN32_FIND_DATAA narrow;
  // `data` is tested first, so a null one does not use up an entry of the search.
  if (!data || !FindNextFileA(search, &narrow)) return FALSE;
  ToWide(narrow, *data);
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // Checks the kind first, so that a file or event handle passed by mistake is not closed.
  if (!dynamic_cast<FindObject*>(ObjectFromHandle(search))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(search);
}
