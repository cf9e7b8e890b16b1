#pragma once
// CCopyFilesInfo: one job of the copy-files wizard, shared by its two pages
// and the worker that copies: which files, where to, how many complete
// copies, and what to check and clear on the way. Copy number i of the list
// goes into the folder named by the target followed by "." and i.
//
// The job is built by RunCopyFilesWizard and outlives both pages and the
// worker; the file list stays the caller's.

#include <cstdint>

#include "engine/catalog/FilesToBackupArray.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CCopyFilesInfo {
 public:
  static constexpr int kMinCopies = 1;
  static constexpr int kMaxCopies = 999;
  // Bytes a target must have free beyond the copies themselves.
  static constexpr uint64_t kSpareBytes = 1024;

  CCopyFilesInfo(CFilesToBackupArray* files, int namesOnly, const TCHAR* folderName, int clearOldCopies);

  // Where page 1 stood when it ended with OK: page 2 opens there.
  RECT rcPage{};
  // The folder the copies are made beside (or, for a volume's root, in);
  // ends with '/' when page 1 hands it over.
  KString strTarget;
  // Appended to every volume offered as a target.
  KString strFolderName;
  int nCopies = 2;
  // Read every copy back and compare it with its original.
  int bVerify = 1;
  // 1: every file goes straight into the copy folder under its bare name;
  // 0: it keeps its path (without the leading '/').
  int bNamesOnly = 0;
  // Delete the copy folders of this job's copies before copying.
  int bClearOldCopies = 0;
  // Delete every earlier copy folder of this target before copying, after a
  // question that names them.
  int bClearDrive = 0;
  CFilesToBackupArray* pFiles = nullptr;

  // The target as the worker uses it: a final '/' dropped unless the target
  // is the root of its volume (whose copies are the folders ".0", ".1" ...
  // inside it, never beside it on another volume).
  void TrimTarget();
  // The folder of copy `index`: "<target>.<index>".
  KString GetCopyFolder(int index) const;
  // Where `source` goes in copy `index`.
  KString GetDestination(int index, const KString& source) const;
  // The name of `source` inside a copy folder: the bare name with names
  // only, else the path without its leading separators.
  static KString GetRelativeName(const KString& source, int namesOnly);
  // The copy folders of this target that exist now ("<target>.<number>"),
  // sorted; a folder that is the root of a volume is never among them.
  void FindEarlierCopies(KStringArray& folders) const;
  // Enough free bytes for `copies` copies of `total` bytes and the spare
  // bytes; a need that does not fit 64 bits is never enough.
  static BOOL HasEnoughSpace(uint64_t freeBytes, int copies, uint64_t total);
  // Nonzero for "/" and for the mount point of a volume.
  static BOOL IsVolumeRoot(const TCHAR* path);
};
