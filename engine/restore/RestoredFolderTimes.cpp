/*
 * Works in two passes around a restore. Note walks up from each restored path and records in
 * m_Missing the folders that lstat does not find; Apply looks those folders up in the archives and
 * sets their times on disk. Note must run before the restore writes anything, since a folder
 * already made would no longer count as missing. Both passes keep folders as backed-up paths
 * without a final '/', and join them to the restore folder by dropping their leading '/'.
 */
#include "engine/restore/RestoredFolderTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "engine/archive/UnzFile.h"
#include "engine/archive/ZipFileInfo.h"
#include "util/NativeText.h"

CRestoredFolderTimes::CRestoredFolderTimes(const KString& folder) : m_strPrefix(NativeText(folder)) {
  if (m_strPrefix.empty() || m_strPrefix.back() != '/') m_strPrefix += '/';
}

bool CRestoredFolderTimes::IsMissing(const std::string& folder) const {
  struct stat state {};
  // Other failures, such as a denied search, do not count as missing, and a dangling link counts
  // as present because lstat does not follow it.
  return lstat((m_strPrefix + folder.substr(1)).c_str(), &state) != 0 && errno == ENOENT;
}

void CRestoredFolderTimes::Note(const KString& path) {
  std::string native = NativeText(path);
  const bool isFolder = !native.empty() && native.back() == '/';
  while (!native.empty() && native.back() == '/') native.pop_back();
  if (native.empty() || native[0] != '/') return;
  if (isFolder && m_Seen.insert(native).second && IsMissing(native)) m_Missing.insert(native);
  // Its folders, the deepest first, up to one seen before: those above it
  // were looked at then.
  for (size_t slash = native.rfind('/'); slash != std::string::npos && slash > 0; slash = native.rfind('/', slash - 1)) {
    const std::string folder = native.substr(0, slash);
    // After "/home/u/a.txt" has entered "/home/u" and "/home", "/home/b.txt" stops here at once.
    if (!m_Seen.insert(folder).second) break;
    if (IsMissing(folder)) m_Missing.insert(folder);
  }
}

void CRestoredFolderTimes::Apply(const std::vector<KString>& archives) const {
  // The times found for each folder: from the newest archive that has it.
  std::map<std::string, CZipEntryInfo> found;
  for (const KString& archive : archives) {
    // Ends the search once each missing folder has its times; with none missing, no archive is
    // opened.
    if (found.size() == m_Missing.size()) break;
    CUnzFile unz;
    if (!unz.Open(archive, false)) continue;
    for (const std::string& folder : m_Missing) {
      // Archives come newest first, so an older one must not replace times already found.
      if (found.count(folder)) continue;
      CZipEntryInfo info;
      if (unz.LocateFile(FromNativeText(ZipMeta::MakeEntryName(FromNativeText(folder)) + "/"), 1) == 0 &&
          unz.GetCurrentFileInfo(info) && info.IsDirectory())
        found.emplace(folder, info);
    }
  }
  std::vector<const std::pair<const std::string, CZipEntryInfo>*> folders;
  for (const auto& entry : found) folders.push_back(&entry);
  // The deepest first: a folder's time is given after everything in it.
  std::stable_sort(folders.begin(), folders.end(), [](const auto* a, const auto* b) {
    // Depth is the number of slashes: "/a/b" (2) goes before "/a" (1).
    return std::count(a->first.begin(), a->first.end(), '/') > std::count(b->first.begin(), b->first.end(), '/');
  });
  for (const auto* folder : folders) {
    const std::string target = m_strPrefix + folder->first.substr(1);
    struct stat state {};
    if (lstat(target.c_str(), &state) != 0 || !S_ISDIR(state.st_mode)) continue;
    const CZipEntryInfo& info = folder->second;
    // Zero seconds counts as no access time, so the modification time serves for both.
    const CZipTime& accessed = info.AccessTime.Seconds ? info.AccessTime : info.ModificationTime;
    const struct timespec times[2] = {{accessed.Seconds, accessed.Nanoseconds},
                                      {info.ModificationTime.Seconds, info.ModificationTime.Nanoseconds}};
    utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
}
