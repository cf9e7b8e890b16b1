#include "util/SafeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/FileSystem.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/TempFileName.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOpenFlags = _O_WRONLY | _O_BINARY | _O_NOINHERIT;
// Writes go out in pieces that CFileAPI::write's unsigned count can carry.
constexpr size_t kMaxPiece = size_t(1) << 30;
constexpr uint64_t kWriteBehindStep = uint64_t(8) << 20;
// Names a clean-up may take before they are held, in a row, before Open
// gives up.
constexpr int kHoldAttempts = 8;

// Paths in the ANSI code page, which is UTF-8 here: the native form.


// The mode a plain create gives a new file: 0666 less the process's umask.
fs::perms NewFileMode() { return static_cast<fs::perms>(0666 & ~GetFileCreationMask()); }

}  // namespace

CSafeFileWriter::~CSafeFileWriter() { Discard(); }

BOOL CSafeFileWriter::Fail(int error) {
  if (m_nError == 0)
    m_nError = error ? error : EINVAL;
  return FALSE;
}

BOOL CSafeFileWriter::Open(const TCHAR* target, int share) {
  m_nWritten = m_nStarted = m_nDropped = 0;
  Discard();
  m_nError = 0;
  if (target == nullptr || *target == 0)
    return Fail(ENOENT);

  if (CFileAPI::find_file_system(target)) {
    return OpenInPlace(target, share, false);
  }

  std::string native = NativeText(target);
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(native, error))) {
    const fs::path linked = fs::weakly_canonical(native, error);
    if (error)
      return Fail(ENOENT);
    native = linked.string();
  }
  const fs::file_status status = fs::status(native, error);
  // Devices and pipes cannot be replaced, only written to.
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status))
    return OpenInPlace(target, share, true);
  m_strTarget = FromNativeText(native);
  m_bTargetExisted = fs::exists(status);

  if (m_bTargetExisted) {
    m_hTarget = CFileAPI::open_create_path(m_strTarget, kOpenFlags, share, 0);
    if (m_hTarget.IsFailed())
      return Fail(m_hTarget.GetError());
  } else {
    const fs::path folder = fs::path(native).parent_path();
    if (!folder.empty())
      fs::create_directories(folder, error);
  }

  // The new contents' file is held from the start (HoldTempFile): the
  // clean-up of what killed runs left must not take it from a live writer.
  // A name such a clean-up took before it was held is given up for another.
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    KString temporary = GenerateTempFileName(m_strTarget);
    if (temporary.IsEmpty()) {
      const DWORD lastError = GetLastError();
      Discard();
      return Fail(CFileAPI::ErrnoFromWin32(lastError));
    }
    m_strTemporary = temporary;
    const std::string nativeTemporary = NativeText(m_strTemporary);
    m_nHold = ::open(nativeTemporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (m_nHold < 0 && errno != ENOENT) {
      // Not a clean-up's doing: the file made cannot be opened at all.
      const int openError = errno;
      Discard();
      return Fail(openError);
    }
    if (m_nHold >= 0 && HoldTempFile(m_nHold, nativeTemporary)) break;
    const int holdError = m_nHold < 0 ? ENOENT : EBUSY;
    ReleaseHold();
    // A clean-up has it, or had it: it is not ours to remove.
    m_strTemporary.Empty();
    if (attempt + 1 == kHoldAttempts) {
      Discard();
      return Fail(holdError);
    }
  }
  m_hFile = CFileAPI::open(m_strTemporary, kOpenFlags | _O_TRUNC, _SH_DENYRW, 0);
  if (m_hFile.IsFailed()) {
    const int openError = m_hFile.GetError();
    Discard();
    return Fail(openError);
  }
  return TRUE;
}

void CSafeFileWriter::ReleaseHold() {
  if (m_nHold >= 0) ::close(m_nHold);
  m_nHold = -1;
}

BOOL CSafeFileWriter::OpenInPlace(const TCHAR* target, int share, bool device) {
  _stat64 st;
  const bool existed = CFileAPI::stat(target, &st) == 0;
  // A device or pipe has no length to cut.
  m_hFile = device ? CFileAPI::open(target, kOpenFlags, share, 0) : CFileAPI::open_wb(target, share, 0);
  if (m_hFile.IsFailed())
    return Fail(m_hFile.GetError());
  m_strTarget = target;
  m_bInPlace = true;
  m_bRemoveOnFailure = !device && !existed;
  return TRUE;
}

BOOL CSafeFileWriter::Write(const void* data, size_t count) {
  if (m_nError != 0)
    return FALSE;
  if (m_hFile.IsFailed())
    return Fail(EBADF);
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const unsigned piece = static_cast<unsigned>(count < kMaxPiece ? count : kMaxPiece);
    const int written = m_hFile.write(bytes, piece);
    if (written != static_cast<int>(piece))
      return Fail(m_hFile.GetError() ? m_hFile.GetError() : ENOSPC);
    bytes += piece;
    count -= piece;
    m_nWritten += piece;
  }
  if (m_bWriteBehind && !m_bInPlace && m_nWritten - m_nStarted >= kWriteBehindStep) {
    // Only starts the writing; Commit's flush waits for it.
    const uint64_t length = (m_nWritten - m_nStarted) / kWriteBehindStep * kWriteBehindStep;
    sync_file_range(m_hFile.GetHandle(), static_cast<off64_t>(m_nStarted), static_cast<off64_t>(length),
                    SYNC_FILE_RANGE_WRITE);
    m_nStarted += length;
    // What was started a step before is waited for and its pages given
    // back: the file's next bytes go into those pages again. Pages that
    // memory has not held for a while cost far more to fill the first time
    // (under a hypervisor each one is faulted in by the host) than the
    // disk takes to write a step. A writing error counts here: the wait
    // takes it, so Commit's flush would not see it again.
    if (m_bDropBehind && m_nStarted - m_nDropped >= 2 * kWriteBehindStep) {
      const uint64_t end = m_nStarted - kWriteBehindStep;
      if (sync_file_range(m_hFile.GetHandle(), static_cast<off64_t>(m_nDropped), static_cast<off64_t>(end - m_nDropped),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0)
        return Fail(errno);
      posix_fadvise(m_hFile.GetHandle(), static_cast<off_t>(m_nDropped), static_cast<off_t>(end - m_nDropped),
                    POSIX_FADV_DONTNEED);
      m_nDropped = end;
    }
  }
  return TRUE;
}

BOOL CSafeFileWriter::WriteText(const char* text) { return Write(text, text ? std::strlen(text) : 0); }

BOOL CSafeFileWriter::Commit() {
  if (m_hFile.IsFailed() && m_nError == 0)
    Fail(EBADF);
  if (m_nError != 0) {
    Discard();
    return FALSE;
  }
  if (m_bInPlace) {
    // Written in place: all that is left is to close it.
    if (m_hFile.close() != 0) {
      Fail(EIO);
      Discard();
      return FALSE;
    }
    m_bInPlace = false;
    m_bRemoveOnFailure = false;
    m_strTarget.Empty();
    return TRUE;
  }

  // The contents must be on the disk before the name points at them, or a
  // crash right after the rename could leave an empty file in its place.
  if (_commit(m_hFile.GetHandle()) != 0 || m_hFile.close() != 0) {
    Fail(errno ? errno : EIO);
    Discard();
    return FALSE;
  }
  const std::string nativeTemporary = NativeText(m_strTemporary);
  std::error_code error;
  if (m_bTargetExisted)
    CFileAPI::CopyFileSecurity(m_strTarget, m_strTemporary);  // best effort: a non-owner cannot chown
  else
    fs::permissions(nativeTemporary, m_bPrivate ? fs::perms::owner_read | fs::perms::owner_write : NewFileMode(), error);
  m_hTarget.close();
  // Written through: the new name is on the disk too when Commit returns,
  // so that what is written after (a catalog after its archive, say)
  // never reaches the disk before it.
  if (!MoveFileEx(static_cast<const TCHAR*>(m_strTemporary), static_cast<const TCHAR*>(m_strTarget),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Fail(CFileAPI::ErrnoFromWin32(GetLastError()));
    Discard();
    return FALSE;
  }
  // Held until it has the target's name: no clean-up takes it before.
  ReleaseHold();
  m_strTemporary.Empty();
  m_strTarget.Empty();
  return TRUE;
}

void CSafeFileWriter::Discard() {
  m_hFile.close();
  m_hTarget.close();
  if (!m_strTemporary.IsEmpty())
    CFileAPI::remove_file(m_strTemporary);
  ReleaseHold();
  if (m_bInPlace && m_bRemoveOnFailure)
    CFileAPI::remove_file(m_strTarget);  // ours, and incomplete
  m_strTemporary.Empty();
  m_strTarget.Empty();
  m_bTargetExisted = false;
  m_bInPlace = false;
  m_bRemoveOnFailure = false;
}
