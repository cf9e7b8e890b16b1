/*
 * Carries out file operations on C-runtime descriptors or hands them to a registered plug-in file
 * system. At opening the path decides which one serves it; from then on the handle number does,
 * since numbers in the plug-in range lead to a slot that names the file system and its own handle
 * value. Reading, writing and seeking refuse a failed handle, try the slot and otherwise call the
 * runtime. Operations such as length and get_string are built on these, so they work for both
 * kinds. The slots are guarded by a lock, the table of file systems is not.
 */
#include "util/FileAPI.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/CodePage.h"
#include "platform/win32/Volume.h"
#include "util/DriveArray.h"
#include "util/FileUtil.h"

// The process-wide storage of plug-in handles. Slots are handed out round
// robin, so that a handle value is not reused at once after it was freed.
class CFileAPI::CFileSystem::CHandleStorage {
 public:
  virtual ~CHandleStorage() = default;

  int Alloc(CFileSystem* fileSystem, intptr_t fsHandle) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Starts behind the slot handed out last and tries that one itself at the end. The first
    // handle is thus 10000001, and after slot 8191 the search goes on at slot 0.
    for (int probe = 1; probe <= PLUGIN_HANDLE_SLOTS; ++probe) {
      int index = (m_nLast + probe) % PLUGIN_HANDLE_SLOTS;
      if (!m_slots[index].pFileSystem) {
        m_slots[index] = CHandleSlot{fileSystem, fsHandle};
        m_nLast = index;
        return FIRST_PLUGIN_HANDLE + index;
      }
    }
    return -1;
  }

  void Free(int handle) {
    int index = handle - FIRST_PLUGIN_HANDLE;
    // Numbers outside the plug-in range, such as runtime descriptors, are ignored.
    if (index < 0 || index >= PLUGIN_HANDLE_SLOTS) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_slots[index] = CHandleSlot{nullptr, 0};
  }

  CHandleSlot* Get(int handle) {
    int index = handle - FIRST_PLUGIN_HANDLE;
    if (index < 0 || index >= PLUGIN_HANDLE_SLOTS) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    // The lock covers the lookup only. The caller uses the slot after it is released, so a handle
    // must not be closed while another thread still works with it.
    return m_slots[index].pFileSystem ? &m_slots[index] : nullptr;
  }

 private:
  std::mutex m_lock;
  CHandleSlot m_slots[PLUGIN_HANDLE_SLOTS] = {};
  int m_nLast = 0;
};

namespace {

CFileAPI::CFileSystem::CHandleStorage& HandleStorage() {
  // Never deleted, so handles can still be closed while static objects are destroyed at exit.
  static auto* storage = new CFileAPI::CFileSystem::CHandleStorage;
  return *storage;
}

// Filled at program start from the front; entries are never removed.
CFileAPI::CFileSystem* g_fileSystems[CFileAPI::MAX_FILE_SYSTEMS];

// A handle's operation through its plug-in when it has one.
#define ROUTE_TO_PLUGIN(handle, call)                                      \
  if (CFileAPI::CFileSystem::CHandleSlot* slot = get_file_system_slot(handle)) \
  return slot->pFileSystem->call

}  // namespace

int CFileAPI::CFileSystem::AllocHandle(CFileSystem* fileSystem, intptr_t fsHandle) {
  return HandleStorage().Alloc(fileSystem, fsHandle);
}

void CFileAPI::CFileSystem::FreeHandle(int handle) { HandleStorage().Free(handle); }

int CFileAPI::add_file_system(CFileSystem* fileSystem) {
  if (!fileSystem) return 0;
  for (CFileSystem*& entry : g_fileSystems) {
    // A program that loads its computers again at each start registers the
    // same file system again: it keeps its one slot.
    if (entry == fileSystem) return 1;
    if (!entry) {
      entry = fileSystem;
      return 1;
    }
  }
  // All 256 entries are taken by other file systems.
  return 0;
}

CFileAPI::CFileSystem* CFileAPI::find_file_system(const TCHAR* path) {
  if (!path) return nullptr;
  // The first file system to claim the path gets it, so the order of registration matters when two
  // would claim the same one.
  for (CFileSystem* entry : g_fileSystems) {
    if (!entry) break;
    if (entry->OwnsPath(path)) return entry;
  }
  return nullptr;
}

CFileAPI::CFileSystem::CHandleSlot* CFileAPI::get_file_system_slot(const CFileHandle& handle) {
  return HandleStorage().Get(handle.GetHandle());
}

HANDLE CFileAPI::get_os_handle(const CFileHandle& handle) {
  // A plug-in handle has no system handle behind it; its number must not reach the runtime.
  if (handle.IsFailed() || get_file_system_slot(handle)) return INVALID_HANDLE_VALUE;
  intptr_t os = _get_osfhandle(handle.GetHandle());
  return os == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(os);
}

int CFileAPI::ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
      return EEXIST;
    default:
      return EINVAL;
  }
}

CFileHandle CFileAPI::open(const TCHAR* path, int flags, int share, unsigned long attributes) {
  if (CFileSystem* plugin = find_file_system(path)) {
    // The plug-in's own reason for a failure is not passed on: the handle carries EINVAL in each
    // case.
    int handle = plugin->Open(path, flags, share, attributes);
    return handle == -1 ? CFileHandle(-1, EINVAL) : CFileHandle(handle, 0);
  }
  if (!path) return CFileHandle(-1, EINVAL);
  int fd = -1;
  // Compression is not offered here; asking for it succeeds without effect.
  DWORD error = OpenFileDescriptor(path, flags, share, static_cast<DWORD>(attributes), &fd);
  if (error != ERROR_SUCCESS) {
    // Keeps the exact cause for the caller, since the errno value merges several: access denied
    // and a sharing violation both become EACCES.
    SetLastError(error);
    return CFileHandle(-1, ErrnoFromWin32(error));
  }
  return CFileHandle(fd, 0);
}

CFileHandle CFileAPI::open_rb(const TCHAR* path) { return open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYWR, 0); }

CFileHandle CFileAPI::open_wb(const TCHAR* path, int share, unsigned long attributes) {
  return open_create_path(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, share, attributes);
}

CFileHandle CFileAPI::open_create_path(const TCHAR* path, int flags, int share, unsigned long attributes) {
  CFileHandle handle = open(path, flags, share, attributes);
  // Only a failed first try changes anything on disk. The results of the two repair steps are not
  // looked at, because the second open shows whether they helped, and its error is the one
  // returned. A read-only attribute removed here is not put back if that open fails too.
  if (handle.IsOK() || !path) return handle;
  MakeFileFolder(path);
  RemoveReadOnlyAttributes(path);
  return open(path, flags, share, attributes);
}

HANDLE CFileAPI::open_backup_handle(const TCHAR* path, unsigned long access) {
  if (!path) return INVALID_HANDLE_VALUE;
#ifdef UNICODE
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened as well as a file. Sharing
  // everything keeps this handle from blocking other users of the path.
  return CreateFileW(path, static_cast<DWORD>(access), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
#else
  return CreateFileA(path, static_cast<DWORD>(access), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
#endif
}

int CFileAPI::close(CFileHandle& handle) {
  if (handle.IsFailed()) return 0;
  int result;
  // The slot is looked up before closing, because the plug-in's Close frees it.
  if (CFileSystem::CHandleSlot* slot = get_file_system_slot(handle))
    result = slot->pFileSystem->Close(slot);
  else
    result = _close(handle.GetHandle());
  // Done even when closing failed: the number may soon belong to another file, and a second close
  // would hit that one.
  handle.Invalidate();
  return result;
}

int CFileAPI::read(const CFileHandle& handle, void* buffer, unsigned count) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return -1;
  }
  // Returns from the function when the handle belongs to a plug-in, so only runtime descriptors
  // reach the line below.
  ROUTE_TO_PLUGIN(handle, Read(slot, buffer, count));
  return _read(handle.GetHandle(), buffer, count);
}

int CFileAPI::write(const CFileHandle& handle, const void* buffer, unsigned count) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return -1;
  }
  ROUTE_TO_PLUGIN(handle, Write(slot, buffer, count));
  return _write(handle.GetHandle(), buffer, count);
}

int64_t CFileAPI::seek(const CFileHandle& handle, int64_t offset, int origin) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return -1;
  }
  ROUTE_TO_PLUGIN(handle, Seek(slot, offset, origin));
  return _lseeki64(handle.GetHandle(), offset, origin);
}

int64_t CFileAPI::length(const CFileHandle& handle) {
  // The length is found by moving to the end and back. The position is shared by all users of the
  // handle, so no other thread may read or write through it meanwhile.
  int64_t position = tell(handle);
  if (position < 0) return -1;
  int64_t end = seek(handle, 0, SEEK_END);
  if (end != position) seek(handle, position, SEEK_SET);
  return end;
}

int CFileAPI::set_end_of_file(const CFileHandle& handle) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return 0;
  }
  ROUTE_TO_PLUGIN(handle, SetEndOfFile(slot));
  // The file is cut or extended at the current position, so callers such as truncate seek there
  // first.
  int64_t position = _lseeki64(handle.GetHandle(), 0, SEEK_CUR);
  if (position < 0) return 0;
  int err = _chsize_s(handle.GetHandle(), position);
  if (err != 0) {
    errno = err;
    return 0;
  }
  return 1;
}

int CFileAPI::truncate(const CFileHandle& handle, int64_t size) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return 0;
  }
  ROUTE_TO_PLUGIN(handle, Truncate(slot, size));
  // Success means the end was set where asked and the position restored; a
  // position that cannot be read is a failure, not a success without change.
  int64_t position = tell(handle);
  if (position < 0) return 0;
  bool cut = seek(handle, size, SEEK_SET) == size && set_end_of_file(handle);
  // Saved because the seek that restores the position may overwrite the error of the cut. A
  // position of 500 is restored even after a cut to 100, and then lies beyond the end.
  int err = errno;
  bool restored = seek(handle, position, SEEK_SET) == position;
  if (!cut) errno = err;
  return cut && restored ? 1 : 0;
}

int CFileAPI::change_size(const CFileHandle& handle, int64_t size) {
  if (handle.IsFailed()) {
    errno = EBADF;
    return 0;
  }
  ROUTE_TO_PLUGIN(handle, ChangeSize(slot, size));
  int64_t position = tell(handle);
  if (position < 0) position = 0;
  int64_t end = seek(handle, 0, SEEK_END);
  if (end < 0) return 0;
  bool ok = true;
  if (size < end) {
    ok = seek(handle, size, SEEK_SET) == size && set_end_of_file(handle);
  } else if (size > end) {
    static const char zeros[65536] = {};
    // Growth is written as real zeros from the old end, since the seek above left the position
    // there. From 100 to 100100 bytes this takes blocks of 65536 and 34464. A failed write ends
    // the loop but leaves the file partly grown.
    for (int64_t left = size - end; ok && left > 0;) {
      unsigned block = left > static_cast<int64_t>(sizeof zeros) ? sizeof zeros : static_cast<unsigned>(left);
      ok = write(handle, zeros, block) == static_cast<int>(block);
      left -= block;
    }
  }
  int err = errno;
  seek(handle, position, SEEK_SET);
  errno = err;
  return ok ? 1 : 0;
}

int CFileAPI::get_string(const CFileHandle& handle, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  // A size of 1 has room for the terminator only.
  if (handle.IsFailed() || size == 1) return 0;
  int used = 0;
  while (used < size - 1) {
    int want = size - 1 - used;
    if (want > 99) want = 99;
    int got = read(handle, buffer + used, static_cast<unsigned>(want));
    if (got <= 0) break;
    // Keep the line through its '\n' and give the rest back.
    char* newline = static_cast<char*>(memchr(buffer + used, '\n', static_cast<size_t>(got)));
    if (newline) {
      int keep = static_cast<int>(newline - (buffer + used)) + 1;
      // With 99 bytes read and the '\n' at offset 9, 10 are kept and the position goes back by 89,
      // so the next call starts with the next line. This needs a handle that can seek.
      if (keep < got) seek(handle, keep - got, SEEK_CUR);
      used += keep;
      break;
    }
    used += got;
  }
  buffer[used] = 0;
  // Zero means nothing was read, at the end of the file or on an error. A line longer than size -
  // 1 bytes comes in pieces over several calls.
  return used > 0 ? 1 : 0;
}

int CFileAPI::write_string(const CFileHandle& handle, const KString& text, CStringCharSetMode mode) {
  std::string bytes;
  switch (mode) {
    // Both modes give the same bytes: UTF-8 in a UNICODE build, the string's own bytes otherwise.
    case CHARSET_ANSI:
    case CHARSET_UTF8:
#ifdef UNICODE
      bytes = Utf16ToUtf8(std::u16string_view(text, static_cast<size_t>(text.GetLength())));
#else
      bytes.assign(text, static_cast<size_t>(text.GetLength()));
#endif
      break;
    case CHARSET_UNICODE: {
#ifdef UNICODE
      std::u16string_view units(text, static_cast<size_t>(text.GetLength()));
#else
      std::u16string wide = Utf8ToUtf16(std::string_view(text, static_cast<size_t>(text.GetLength())));
      std::u16string_view units(wide);
#endif
      bytes.reserve(units.size() * 2);
      // Low byte first, with neither a byte order mark nor a terminator.
      for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
      }
      break;
    }
    default:
      return 0;
  }
  // Empty text succeeds without touching the handle, even a failed one.
  if (bytes.empty()) return 1;
  return write(handle, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size()) ? 1 : 0;
}

int CFileAPI::write_string(const CFileHandle& handle, const KString& text) {
  return write_string(handle, text, sizeof(TCHAR) == 2 ? CHARSET_UNICODE : CHARSET_ANSI);
}

TCHAR* CFileAPI::AllocLongPath(const TCHAR* path, int length) {
  if (!path) return nullptr;
  // A negative length means up to the terminator. Otherwise exactly `length` characters are
  // copied, so the path must have that many.
  size_t count = length < 0 ? static_cast<size_t>(KStrLen(path)) : static_cast<size_t>(length);
  auto* copy = new TCHAR[count + 1];
  memcpy(copy, path, count * sizeof(TCHAR));
  copy[count] = 0;
  return copy;
}

TCHAR* CFileAPI::MakeLongPath(const TCHAR*, int) { return nullptr; }

int CFileAPI::get_drive_list(CDriveArray& drives) {
  drives.Release();
  // The first call only asks for the length needed.
  DWORD need = GetLogicalDriveStrings(0, static_cast<TCHAR*>(nullptr));
  KString list;
  TCHAR* buffer = list.GetBuffer(static_cast<int>(need) + 1);
  DWORD got = GetLogicalDriveStrings(need + 1, buffer);
  if (got > need) got = 0;  // the mounts changed in between: list none rather than half
  // The roots lie one after another, each with its own zero, and an empty one ends the list: "/"
  // moves on by 2 characters, "/mnt/" by 6.
  for (const TCHAR* root = buffer; root < buffer + got && *root; root += KStrLen(root) + 1) {
    UINT type = GetDriveType(root);
    if (type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR) drives.Add(root, root, type);
  }
  list.ReleaseBuffer(0);
  for (CFileSystem* entry : g_fileSystems) {
    if (!entry) break;
    // Plug-in drives follow the local ones, in order of registration.
    entry->AddDrives(drives);
  }
  return 1;
}
