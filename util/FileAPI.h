#pragma once
// CFileAPI: the one road to files. Files open as C-runtime descriptors with
// Windows share modes (see platform/win32/CrtIo.h); a program may register
// plug-in file systems, and a path one of them claims, or a handle one of
// them opened, goes to it instead of the local files.
//
// Paths are native (no "\\?\" forms and no length limit here); the C-runtime
// error numbers are 2 missing, 13 access or sharing, 17 exists, 22 anything
// else.

#include <cstdint>
#include <type_traits>

#include "platform/win32/CrtIo.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/WinTypes.h"
#include "util/CharSet.h"
#include "util/FileHandle.h"
#include "util/KString.h"

#include "platform/win32/FileFind.h"
#include "util/FileSearcher.h"

class CDynamicMemoryBlock;
class KStringArray;

class CFileAPI {
 public:
  class CDriveInfo;
  class CDriveArray;  // util/DriveArray.h

  static constexpr unsigned long BAD_FILE_ATTR = 0xFFFFFFFFu;
  // Plug-in handles: FIRST_PLUGIN_HANDLE + slot index.
  static constexpr int FIRST_PLUGIN_HANDLE = 10000000;
  static constexpr int PLUGIN_HANDLE_SLOTS = 8192;
  static constexpr int MAX_FILE_SYSTEMS = 256;

  // A file system that a program plugs in (the GUI program's client file
  // system for remote computers). Handle operations get the handle's storage
  // slot, which holds the plug-in's own handle value.
  class CFileSystem {
   public:
    struct CHandleSlot {
      CFileSystem* pFileSystem;  // null: the slot is free
      intptr_t nHandle;
    };
    class CHandleStorage;

    virtual ~CFileSystem() = default;
    virtual int OwnsPath(const TCHAR* path) = 0;
    virtual void AddDrives(CDriveArray& drives) = 0;
    // A handle from AllocHandle, or -1.
    virtual int Open(const TCHAR* path, int flags, int share, unsigned long attributes) = 0;
    // Frees the slot (FreeHandle) and returns the result of closing.
    virtual int Close(CHandleSlot* slot) = 0;
    virtual int Read(CHandleSlot* slot, void* buffer, unsigned count) = 0;
    virtual int Write(CHandleSlot* slot, const void* buffer, unsigned count) = 0;
    virtual int64_t Seek(CHandleSlot* slot, int64_t offset, int origin) = 0;
    virtual int ChangeSize(CHandleSlot* slot, int64_t size) = 0;
    virtual int Truncate(CHandleSlot* slot, int64_t offset) = 0;
    virtual int SetEndOfFile(CHandleSlot* slot) = 0;
    virtual int Stat(const TCHAR* path, _stat64* st) = 0;
    virtual int Remove(const TCHAR* path) = 0;
    virtual int Rename(const TCHAR* oldPath, CFileSystem* newPathFileSystem, const TCHAR* newPath) = 0;
    // Produces the next raw entry of a search: its name, whether it is a
    // folder, whether the name is a full path already, and sets `ended` when
    // the search ran out of entries.
    virtual int FindNext(CFileSearchState& state, const TCHAR* folder, int allEntries, const KStringArray& masks,
                         int& maskIndex, CFileSearcher::CFileInfo& info, KString& name, int& isFolder,
                         int& isFullPath, int& ended) = 0;
    virtual void FindClose(CFileSearchState& state) = 0;
    virtual int SetAttributes(const TCHAR* path, unsigned long attributes) = 0;
    virtual unsigned long GetAttributes(const TCHAR* path) = 0;
    virtual int SetTimes(const TCHAR* path, int64_t accessTime, int64_t modificationTime) = 0;
    virtual int ReadSecurity(const TCHAR* path, const _stat64& st, CDynamicMemoryBlock& block) = 0;
    virtual int WriteSecurity(const TCHAR* path, const CDynamicMemoryBlock& block) = 0;

    // A slot of the process-wide handle storage for (fileSystem, fsHandle):
    // FIRST_PLUGIN_HANDLE + its index, -1 when all are taken.
    static int AllocHandle(CFileSystem* fileSystem, intptr_t fsHandle);
    static void FreeHandle(int handle);
  };

  // Registration; the table is filled at program start, before other threads use it.
  static int add_file_system(CFileSystem* fileSystem);
  static CFileSystem* find_file_system(const TCHAR* path);
  static CFileSystem::CHandleSlot* get_file_system_slot(const CFileHandle& handle);
  static HANDLE get_os_handle(const CFileHandle& handle);

  // Opening and closing.
  static CFileHandle open(const TCHAR* path, int flags, int share, unsigned long attributes);
  static CFileHandle open_rb(const TCHAR* path);
  static CFileHandle open_wb(const TCHAR* path, int share = _SH_DENYWR, unsigned long attributes = 0);
  static CFileHandle open_create_path(const TCHAR* path, int flags, int share, unsigned long attributes);
  static HANDLE open_backup_handle(const TCHAR* path, unsigned long access);
  // Closes the file and leaves the handle without one (error 0); a handle
  // without a file is left alone.
  static int close(CFileHandle& handle);

  // Reading and writing.
  static int read(const CFileHandle& handle, void* buffer, unsigned count);
  static int write(const CFileHandle& handle, const void* buffer, unsigned count);
  static int64_t seek(const CFileHandle& handle, int64_t offset, int origin);
  static int64_t tell(const CFileHandle& handle) { return seek(handle, 0, SEEK_CUR); }
  static int64_t length(const CFileHandle& handle);
  static int set_end_of_file(const CFileHandle& handle);
  static int truncate(const CFileHandle& handle, int64_t size);
  static int change_size(const CFileHandle& handle, int64_t size);
  static int get_string(const CFileHandle& handle, char* buffer, int size);
  static int write_string(const CFileHandle& handle, const KString& text, CStringCharSetMode mode);
  static int write_string(const CFileHandle& handle, const KString& text);

  // Paths.
  static int stat(const TCHAR* path, _stat64* st);
  static int remove_file(const TCHAR* path);
  static int rename_file(const TCHAR* oldPath, const TCHAR* newPath);
  static unsigned long RetrieveFileAttributes(const TCHAR* path);
  // stat and RetrieveFileAttributes at once; 0, or -1 with errno.
  static int StatWithAttributes(const TCHAR* path, _stat64* st, unsigned long* attributes);
  static int ChangeFileAttributes(const TCHAR* path, unsigned long attributes);
  static long RemoveAttributes(const TCHAR* path, unsigned long mask);
  static long RemoveReadOnlyAttributes(const TCHAR* path);
  static int SetArchiveAttribute(const TCHAR* path);
  static int CopyFileAttributes(const TCHAR* from, const TCHAR* to);
  static int SetFileTime(const TCHAR* path, int64_t accessTime, int64_t modificationTime);
  static int CopyFileTime(const TCHAR* from, const TCHAR* to);
  static int read_security(const TCHAR* path, const _stat64& st, CDynamicMemoryBlock& block);
  static int write_security(const TCHAR* path, const CDynamicMemoryBlock& block);
  static int CopyFileSecurity(const TCHAR* from, const TCHAR* to);
  // Long-path forms have no use here: AllocLongPath copies the path as it is,
  // MakeLongPath returns null (use the path itself). Free with delete[].
  static TCHAR* AllocLongPath(const TCHAR* path, int length);
  static TCHAR* MakeLongPath(const TCHAR* path, int length);
  static int get_drive_list(CDriveArray& drives);

  // The C-runtime error number of a failed open from its Win32 error.
  static int ErrnoFromWin32(DWORD error);
};

// One drive: a mounted volume's root folder (with a final '/'), the path
// through which its files are reached, and its GetDriveType value.
class CFileAPI::CDriveInfo {
 public:
  CDriveInfo() : m_nType(0) {}
  CDriveInfo(const TCHAR* root, const TCHAR* title, unsigned type) : m_strRoot(root), m_strTitle(title), m_nType(type) {}
  const KString& GetRoot() const { return m_strRoot; }
  const KString& GetTitle() const { return m_strTitle; }
  unsigned GetType() const { return m_nType; }

  KString m_strRoot;
  KString m_strTitle;
  unsigned m_nType;
};

// The state of one folder search (CFileSearcher), cleared by find_close.
struct CFileSearchState {
  HANDLE hFind = INVALID_HANDLE_VALUE;
  std::conditional_t<sizeof(TCHAR) == 2, WIN32_FIND_DATAW, WIN32_FIND_DATAA> data{};
  KString strName;
  CFileAPI::CFileSystem* pFileSystem = nullptr;  // the plug-in that serves the folder, null for local files
  int bFileSystemKnown = 0;
  intptr_t nPluginState = 0;  // the plug-in's own search state
};
