#pragma once
// CSafeFileWriter: writes a file so that it is replaced as a whole. The new
// contents go to a temporary file beside the target, which takes the target's
// place only once everything was written and flushed; until then, and after
// any failure, the target keeps what it had (or stays absent), and no
// temporary file is left behind.
//
// The temporary file is held (HoldTempFile) until it has the target's name,
// so that no clean-up of a killed run's leftovers takes it meanwhile.
//
// A target that is a symbolic link has its link target replaced, not the
// link. A replaced file keeps its owner, mode and extended attributes; a new
// one gets the mode a plain create would give it. Paths that a plug-in file
// system serves are written in place (a plug-in cannot rename atomically), as
// are devices and pipes; a failure there removes only a file that the write
// itself created.

#include <cstddef>
#include <cstdint>

#include "platform/win32/CrtIo.h"
#include "util/FileHandle.h"
#include "util/KString.h"

class CSafeFileWriter {
 public:
  CSafeFileWriter() = default;
  CSafeFileWriter(const CSafeFileWriter&) = delete;
  CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;
  // An uncommitted file is discarded.
  ~CSafeFileWriter();

  // Starts the replacement of target. The target, when it exists, must open
  // for writing with the given share mode, as an in-place write would need,
  // and stays open that way until Commit, so that programs of ours that
  // share-lock it see it busy. A missing folder is created. FALSE when the
  // file cannot be written (GetError tells why).
  BOOL Open(const TCHAR* target, int share = _SH_DENYWR);

  // Appends bytes; FALSE, and the whole file fails, when not all were
  // written.
  BOOL Write(const void* data, size_t count);
  BOOL WriteText(const char* text);

  // For large files: each written stretch goes to the disk at once, in the
  // background (sync_file_range), so the flush at Commit finds little left
  // to do and the writing overlaps with the work that makes the data.
  void SetWriteBehind(bool on) { m_bWriteBehind = on; }
  // With writing behind, for a file that is not read again soon: the
  // stretch before the one just started is waited for and its cached pages
  // are dropped, so the file goes through a few megabytes of pages used
  // over and over and pushes nothing else out of the cache.
  void SetDropBehind(bool on) { m_bDropBehind = on; }
  // A new target gets the owner's access alone (0600) instead of the mode
  // a plain create would give it; a replaced one keeps its own.
  void SetPrivate(bool on) { m_bPrivate = on; }
  // Puts the new contents in place; FALSE when anything failed on the way
  // (the target is then as it was before Open).
  BOOL Commit();
  // Drops the new contents; the target stays as it was.
  void Discard();

  // The C-runtime error number of the first failure, 0 when none.
  int GetError() const { return m_nError; }

 private:
  BOOL Fail(int error);
  BOOL OpenInPlace(const TCHAR* target, int share, bool device);
  void ReleaseHold();

  KString m_strTarget;     // the file being replaced (a link's target)
  KString m_strTemporary;  // the new contents until they take the target's place
  CFileHandle m_hFile;     // the new contents
  CFileHandle m_hTarget;   // the existing target, held open for its share mode
  int m_nHold = -1;        // the new contents' file, its writer's lock (HoldTempFile) on it
  bool m_bTargetExisted = false;
  bool m_bInPlace = false;          // a plug-in's file or a device, written directly
  bool m_bRemoveOnFailure = false;  // written in place, and created by us
  int m_nError = 0;
  bool m_bWriteBehind = false;
  bool m_bDropBehind = false;
  bool m_bPrivate = false;
  uint64_t m_nWritten = 0;  // bytes of the new contents so far
  uint64_t m_nStarted = 0;  // of which the disk write has been started
  uint64_t m_nDropped = 0;  // of which it ended and the pages were dropped
};
