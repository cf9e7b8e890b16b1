/*
 * Works out where each copy of a file list goes, which earlier copy folders exist and whether the
 * space suffices. Folder names are built straight from the target text, so TrimTarget has to run
 * before the other methods use a target that ends with '/'.
 */
#include "runs/CopyFilesInfo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/Volume.h"
#include "platform/win32/CodePage.h"
#include "util/DirectoryScanner.h"
#include "util/PathUtil.h"

CCopyFilesInfo::CCopyFilesInfo(CFilesToBackupArray* files, int namesOnly, const TCHAR* folderName, int clearOldCopies)
    : strFolderName(folderName ? folderName : _T("")),
      bNamesOnly(namesOnly),
      bClearOldCopies(clearOldCopies),
      pFiles(files) {}

BOOL CCopyFilesInfo::IsVolumeRoot(const TCHAR* path) {
  if (!path || !*path) return FALSE;
  // Final separators are dropped so that "/mnt/usb/" can equal the mount point "/mnt/usb"; "/"
  // itself is kept.
  std::string native = Utf16ToUtf8(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (native == "/") return TRUE;
  MountEntry mount;
  // A folder deeper in a volume also has a mount, so only equality with the mount point makes it a
  // root.
  return FindMountOfPath(ReadMountTable(), native, mount) && mount.mountPoint == native;
}

void CCopyFilesInfo::TrimTarget() {
  // "/data/" becomes "/data", whose copy 0 is "/data.0"; the volume root "/mnt/usb/" stays, giving
  // "/mnt/usb/.0".
  if (strTarget.GetLength() > 1 && strTarget[strTarget.GetLength() - 1] == TCHAR('/') && !IsVolumeRoot(strTarget))
    strTarget = strTarget.Left(strTarget.GetLength() - 1);
}

KString CCopyFilesInfo::GetCopyFolder(int index) const {
  KString folder;
  folder.Format(_T("%s.%d"), static_cast<const TCHAR*>(strTarget), index);
  return folder;
}

KString CCopyFilesInfo::GetRelativeName(const KString& source, int namesOnly) {
  if (namesOnly) {
    // A folder entry ends with '/': its name is the last component.
    KString path = source;
    const BOOL folder = path.GetLength() > 1 && path[path.GetLength() - 1] == TCHAR('/');
    if (folder) path = path.Left(path.GetLength() - 1);
    KString name = GetShortFileName(path);
    if (folder) name += _T("/");
    return name;
  }
  // "/etc/hosts" becomes "etc/hosts", since GetDestination adds the separator itself.
  int start = 0;
  while (start < source.GetLength() && source[start] == TCHAR('/')) ++start;
  return source.Mid(start);
}

KString CCopyFilesInfo::GetDestination(int index, const KString& source) const {
  return GetCopyFolder(index) + _T("/") + GetRelativeName(source, bNamesOnly);
}

void CCopyFilesInfo::FindEarlierCopies(KStringArray& folders) const {
  folders.RemoveAll();
  // "/data" is searched for in "/" with the prefix "data.".
  const int separator = strTarget.ReverseFind(TCHAR('/'));
  // A root target's copies lie inside it and are named ".<number>".
  const KString parent = separator < 0 ? KString(_T("./")) : strTarget.Left(separator + 1);
  const KString prefix = (separator < 0 ? strTarget : strTarget.Mid(separator + 1)) + _T(".");
  KStringArray names;
  // A parent that can't be listed gives an empty result, just as when no copies exist.
  if (!CDirectoryScanner::List(parent, nullptr, names, CFileSearcher::INCLUDE_FOLDERS)) return;
  std::vector<std::pair<int, KString>> found;
  for (int i = 0; i < names.GetSize(); ++i) {
    const KString& name = names[i];
    if (name.GetLength() <= prefix.GetLength() || !(name.Left(prefix.GetLength()) == prefix)) continue;
    const KString number = name.Mid(prefix.GetLength());
    // Nine digits at most, so the number always fits an int.
    if (number.GetLength() > 9) continue;
    BOOL digits = TRUE;
    for (int c = 0; c < number.GetLength(); ++c)
      if (number[c] < TCHAR('0') || number[c] > TCHAR('9')) digits = FALSE;
    if (!digits) continue;
    const KString folder = (separator < 0 ? KString() : parent) + name;
    if (IsVolumeRoot(folder)) continue;
    found.emplace_back(static_cast<int>(number.GetDoubleSum()), folder);
  }
  // Sorted by number, not by text: copy 2 comes before copy 10.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : found) folders.Add(entry.second);
}

BOOL CCopyFilesInfo::HasEnoughSpace(uint64_t freeBytes, int copies, uint64_t total) {
  if (copies <= 0) return TRUE;
  const uint64_t limit = UINT64_MAX - kSpareBytes;
  // Dividing first keeps the product and sum below from overflowing. Two copies of 1000 bytes need
  // 2 * 1000 + 1024 = 3024 free bytes.
  if (total > limit / static_cast<uint64_t>(copies)) return FALSE;
  return freeBytes >= static_cast<uint64_t>(copies) * total + kSpareBytes;
}
