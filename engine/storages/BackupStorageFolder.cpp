/*
 * Keeps backups in a directory tree below m_strRoot, which ends with '/', so that paths are made
 * by plain joining. Names from callers pass through GetLocalPath before a file is copied, deleted
 * or listed; it gives an empty path for a name that could lead out of the root. Copies in both
 * directions go through CopyComplete, which shows a file under its final name only when it is
 * whole. Both listing entry points end in List, which differs for them only in whether details are
 * read.
 */
#include "engine/storages/BackupStorageFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string_view>

#include "engine/storages/FolderListing.h"
#include "engine/storages/StorageFolderState.h"
#include "engine/base/PrivateFiles.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/FileHandle.h"
#include "util/NativeText.h"

namespace fs = std::filesystem;

namespace {


// A storage name below the root: relative, no "." or ".." parts.
bool IsSafeRelativeName(const KString& name) {
  // The check goes by whole path parts, so "Docs/../x" is refused while "Docs/a..b" passes.
  if (name.IsEmpty() || name[0] == '/') return false;
  for (const fs::path& part : fs::path(NativeText(name)))
    if (part == ".." || part == ".") return false;
  return true;
}

// Copies `from` to `to` through a temporary name beside `to`.
bool CopyComplete(const fs::path& from, const fs::path& to, KString& error) {
  std::error_code code;
  // An error here is not tested on its own: without the folder the copy below fails and reports
  // its own reason.
  fs::create_directories(to.parent_path(), code);
  // The temporary file lies in the target's folder, so the rename stays within one file system and
  // replaces an older target in a single step.
  const fs::path temporary = fs::path(to.string() + ".ovpart");
  // Made anew, never through what has the name (a link goes, not its
  // target): the copy creates the file exclusively.
  fs::remove(temporary, code);
  // The rename returns nothing, so the comma expression tests the code it leaves. When the copy
  // fails, the rename is skipped and the code still holds the copy's error.
  if (!fs::copy_file(from, temporary, fs::copy_options::none, code) ||
      (fs::rename(temporary, to, code), code)) {
    // A separate code for the cleanup, so that it cannot overwrite the error reported below.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    error = FromNativeText(to.string()) + _T(": ") + FromNativeText(code.message());
    return false;
  }
  return true;
}

}  // namespace

CBackupStorageFolder::CBackupStorageFolder(const CBackupStorageInfo& info)
    : CBackupStorage(info), m_strRoot(info.GetLocalStorageRoot()) {}

BOOL CBackupStorageFolder::CheckWritable(KString& reason) const {
  // The system's root directory is treated like a missing setting, so backups are never spread
  // directly into it.
  if (m_strRoot.IsEmpty() || m_strRoot == _T("/")) {
    reason = _T("No storage folder is given.");
    return FALSE;
  }
  // A folder where a removable disk belongs, with none mounted, is the
  // internal disk's: nothing is written there, even when it exists.
  if (CStorageFolderState::Examine(m_strRoot) == CStorageFolderState::MEDIUM_MISSING) {
    reason = CStorageFolderState::DescribeMissingMedium(m_strRoot);
    return FALSE;
  }
  if (!MakeFolder(m_strRoot, reason)) return FALSE;
  std::random_device random;
  // The random number together with O_EXCL makes sure that the probe is a new file: an existing
  // one is neither opened nor truncated, and the unlink below removes only what was created here.
  const std::string probe = NativeText(m_strRoot) + ".ovprobe-" + std::to_string(random());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    reason = KString(_T("The storage folder cannot be written: ")) + m_strRoot + _T(" (") +
             FromNativeText(strerror(errno)) + _T(")");
    return FALSE;
  }
  close(fd);
  unlink(probe.c_str());
  return TRUE;
}

BOOL CBackupStorageFolder::MakeFolder(const KString& folder, KString& reason) const {
  // Checked here as well as in CheckWritable, since this method can be called by itself for a
  // folder below the root. Making the folders with no disk mounted would put them on the internal
  // disk.
  if (CStorageFolderState::Examine(folder) == CStorageFolderState::MEDIUM_MISSING) {
    reason = CStorageFolderState::DescribeMissingMedium(folder);
    return FALSE;
  }
  std::error_code code;
  if (!MakePrivateFolders(folder, code)) {
    // MakePrivateFolders can fail without setting a code; the fixed text then stands in for the
    // system's message.
    reason = KString(_T("The storage folder cannot be made: ")) + folder + _T(" (") +
             FromNativeText(code ? code.message() : std::string("not a folder")) + _T(")");
    return FALSE;
  }
  return TRUE;
}

// Nothing stays open after this: the later operations work on paths alone, so the inherited Close
// has nothing to do.
BOOL CBackupStorageFolder::Open(KStringArray& errors) {
  KString reason;
  if (CheckWritable(reason)) return TRUE;
  errors.Add(reason);
  return FALSE;
}

KString CBackupStorageFolder::GetLocalSetFolder(const TCHAR* setName) const {
  return m_strRoot + setName + _T("/");
}

// A null name becomes an empty one, which the check refuses, so the callers have a single failure
// to test for: an empty path.
KString CBackupStorageFolder::GetLocalPath(const TCHAR* remoteName) const {
  const KString name = remoteName ? remoteName : _T("");
  return IsSafeRelativeName(name) ? m_strRoot + name : KString();
}

BOOL CBackupStorageFolder::SendFile(const TCHAR* localFile, const TCHAR* remoteName, const TCHAR* folder,
                                    KStringArray& errors) {
  // The folder is joined before the check, so that ".." in either part is caught. "Docs/S1" and
  // "a.dat" give "Docs/S1/a.dat" below the root.
  KString name = folder && *folder ? KString(folder) + _T("/") + remoteName : KString(remoteName);
  const KString target = GetLocalPath(name);
  KString error;
  if (target.IsEmpty()) {
    errors.Add(name + _T(": not a name below the storage folder"));
    return FALSE;
  }
  if (!CopyComplete(NativeText(localFile), NativeText(target), error)) {
    errors.Add(error);
    return FALSE;
  }
  return TRUE;
}

BOOL CBackupStorageFolder::GetFile(const TCHAR* remoteName, const TCHAR* localFile, KStringArray& errors) {
  const KString source = GetLocalPath(remoteName);
  KString error;
  if (source.IsEmpty()) {
    errors.Add(KString(remoteName) + _T(": not a name below the storage folder"));
    return FALSE;
  }
  if (!CopyComplete(NativeText(source), NativeText(localFile), error)) {
    errors.Add(error);
    return FALSE;
  }
  return TRUE;
}

BOOL CBackupStorageFolder::DeleteFile(const TCHAR* remoteName, KStringArray& errors) {
  const KString path = GetLocalPath(remoteName);
  std::error_code code;
  // Removing a file that does not exist returns false without an error code. That counts as a
  // failure too, and the message then carries no reason in brackets.
  if (path.IsEmpty() || !fs::remove(NativeText(path), code)) {
    errors.Add(KString(_T("The file cannot be deleted from the storage: ")) + remoteName +
               (code ? KString(_T(" (")) + FromNativeText(code.message()) + _T(")") : KString()));
    return FALSE;
  }
  // Its folder goes with its last file (never the root).
  fs::path parent = fs::path(NativeText(path)).parent_path();
  // parent_path drops the final '/', so it is added back for the comparison with the root. The
  // removal fails on a folder that still holds something, and that failure is ignored on purpose.
  // Only one level goes: after the last file of "Docs/S1", "S1" is removed and "Docs" stays.
  if (parent.string() + "/" != NativeText(m_strRoot)) fs::remove(parent, code);
  return TRUE;
}

BOOL CBackupStorageFolder::DeleteSetData(const TCHAR* setName, KStringArray& errors) {
  // The base class deletes file by file through DeleteFile above, which also takes away session
  // folders as they become empty; the set's own folder is left for the step below.
  if (!CBackupStorage::DeleteSetData(setName, errors)) return FALSE;
  const KString folder = GetLocalPath(setName);
  std::error_code code;
  // Only an empty folder goes: what the listing leaves out (work files of a
  // transfer under way) stays with it.
  if (!folder.IsEmpty() && folder != m_strRoot) fs::remove(NativeText(folder), code);
  return TRUE;
}

BOOL CBackupStorageFolder::ListFiles(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                     KStringArray& errors) {
  return List(folder, recursive, false, files, errors);
}

// The names come from the folders' own entries; a stat per file is what
// the sizes and times cost.
BOOL CBackupStorageFolder::ListNames(const KString& folder, int recursive, std::vector<CDiskFileInfo>& files,
                                     KStringArray& errors, BOOL& detailed) {
  detailed = FALSE;
  return List(folder, recursive, true, files, errors);
}

BOOL CBackupStorageFolder::List(const KString& folder, int recursive, bool namesOnly,
                                std::vector<CDiskFileInfo>& files, KStringArray& errors) {
  // The empty folder name means the root and must not reach GetLocalPath, which refuses it.
  const KString base = folder.IsEmpty() ? m_strRoot : GetLocalPath(folder);
  if (base.IsEmpty()) return FALSE;
  const std::string root = NativeText(m_strRoot);
  std::error_code code;
  if (!fs::is_directory(NativeText(base), code)) {
    // A set that was never backed up has no folder yet: an empty listing.
    if (fs::is_directory(root, code)) return TRUE;
    errors.Add(KString(_T("The storage folder cannot be read: ")) + base);
    return FALSE;
  }
  // The base was made by putting the root in front, so cutting off the root's length gives the
  // path below it: "/backup/Docs" with the root "/backup/" gives "Docs", and the root itself gives
  // an empty start.
  const std::string start = NativeText(base).substr(root.size());
  if (!CFolderListing::List(root, start, recursive != 0, files, namesOnly)) {
    errors.Add(KString(_T("The storage folder cannot be read: ")) + base);
    return FALSE;
  }
  return TRUE;
}
