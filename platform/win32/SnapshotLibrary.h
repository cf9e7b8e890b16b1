#pragma once
// The call interface of the snapshot helper library, and its loader.
//
// The helper library (libovsnapshot.so beside the programs) exports, with C
// linkage:
//   int CreateSnapshotForDrives(DWORD* context, const WCHAR* drives, WCHAR* output);
//     `drives`: the roots (mount points, each ending with '/') of the volumes
//     to snapshot, joined by '|'. `output`: SNAPSHOT_OUTPUT_SIZE bytes,
//     zero-filled by the caller; on success it holds zero-terminated entries
//     "root=snapshot folder" one after another, ended by an empty entry.
//     Nonzero on success; *context is then nonzero while snapshots are held.
//   int FreeSnapshots(DWORD* context);
//     Releases what the context holds (nothing when it holds nothing) and
//     sets it to 0.
// A snapshot folder shows the volume as it was, read-only, at the same
// relative paths.
//
// The helper program (ovsnapshot) runs the library in a process of its own:
//   ovsnapshot -s "<library>" "<drives>" "<result file>" "<lock name>"
// It makes the snapshots, writes the entries to the result file (which the
// caller created empty) in one write, as UTF-16LE lines separated by '\n',
// then waits for the named lock "Local\<lock name>", which the caller holds
// until the snapshots may go, frees them and ends. Without snapshots it
// writes nothing and ends at once.

#include "platform/win32/WinTypes.h"

constexpr unsigned SNAPSHOT_OUTPUT_SIZE = 400000;

typedef int (*SnapshotCreateProc)(DWORD* context, const WCHAR* drives, WCHAR* output);
typedef int (*SnapshotFreeProc)(DWORD* context);

class CSnapshotLibrary {
 public:
  CSnapshotLibrary() = default;
  CSnapshotLibrary(const CSnapshotLibrary&) = delete;
  CSnapshotLibrary& operator=(const CSnapshotLibrary&) = delete;
  ~CSnapshotLibrary() { Unload(); }

  // Loads the library at `path` (UTF-16); nonzero when it loaded. The two
  // functions may still be missing: see GetCreate and GetFree.
  BOOL Load(const WCHAR* path);
  BOOL Load(const char* path);
  void Unload();
  BOOL IsLoaded() const { return m_pModule != nullptr; }
  SnapshotCreateProc GetCreate() const { return m_pCreate; }
  SnapshotFreeProc GetFree() const { return m_pFree; }

 private:
  void* m_pModule = nullptr;
  SnapshotCreateProc m_pCreate = nullptr;
  SnapshotFreeProc m_pFree = nullptr;
};
