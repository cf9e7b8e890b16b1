/*
 * Judges a storage folder by comparing its normalized path with the media folders and the mount
 * table, and asks the file system only when that comparison does not already settle it. The short
 * Examine passes this computer's mounts and media folders to the long one, which decides. The
 * media folder list is shared by the whole process, so it is read and replaced under g_mediaLock,
 * and readers get a copy.
 */
#include "engine/storages/StorageFolderState.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "util/NativeText.h"

namespace {

std::mutex g_mediaLock;
std::vector<std::string> g_mediaFolders;  // empty: the system's

// `path` is `folder` or lies below it (both without a final '/').
bool IsAtOrBelow(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  // The root needs its own case: for "/mnt" the character after the prefix "/" is 'm', so the test
  // below would fail.
  if (folder == "/") return true;
  // The prefix must end at a separator, or "/media2" would count as lying below "/media".
  return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string Lexical(const KString& folder) {
  // Works on the text alone, so the folder need not exist and links are not followed:
  // "/mnt/../home/" becomes "/home".
  std::string path = std::filesystem::path(NativeText(folder)).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::vector<std::string> CStorageFolderState::GetMediaFolders() {
  std::lock_guard<std::mutex> lock(g_mediaLock);
  if (!g_mediaFolders.empty()) return g_mediaFolders;
  return {"/media", "/run/media", "/mnt"};
}

void CStorageFolderState::SetMediaFolders(const std::vector<std::string>& folders) {
  std::lock_guard<std::mutex> lock(g_mediaLock);
  g_mediaFolders.clear();
  for (std::string folder : folders) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    g_mediaFolders.push_back(folder);
  }
}

std::string CStorageFolderState::GetMediaFolder(const KString& folder, const std::vector<std::string>& mediaFolders) {
  const std::string path = Lexical(folder);
  for (const std::string& media : mediaFolders)
    if (IsAtOrBelow(path, media) && path != media) return media;
  return std::string();
}

int CStorageFolderState::Examine(const KString& folder) {
  return Examine(folder, ReadMountTable(), GetMediaFolders());
}

int CStorageFolderState::Examine(const KString& folder, const std::vector<MountEntry>& mounts,
                                 const std::vector<std::string>& mediaFolders) {
  const std::string path = Lexical(folder);
  const std::string media = GetMediaFolder(folder, mediaFolders);
  if (!media.empty()) {
    // A medium is mounted on the media folder or below it, and holds the
    // folder; any other mount that holds it is the computer's own.
    MountEntry holder;
    // With only "/" mounted, "/mnt/usb/backup" is held by "/", which is not below "/mnt", so the
    // medium is missing even if the folder exists.
    if (!FindMountOfPath(mounts, path, holder) || !IsAtOrBelow(holder.mountPoint, media)) return MEDIUM_MISSING;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? READY : MISSING;
}

KString CStorageFolderState::DescribeMissingMedium(const KString& folder) {
  const std::string media = GetMediaFolder(folder, GetMediaFolders());
  return KString(_T("The storage folder ")) + folder + _T(" lies in ") + FromNativeText(media) +
         _T(", where removable disks are mounted, and no disk is mounted there: connect the disk, or choose another "
            "storage folder.");
}
