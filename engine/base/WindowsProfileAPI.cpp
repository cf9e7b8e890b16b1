/*
 * Builds candidate mail folders from the profile and local data folders and keeps those that exist
 * as directories.
 */
#include "engine/base/WindowsProfileAPI.h"

#include "platform/win32/KnownFolders.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileSystem.h"
#include "util/ShellFolders.h"

namespace {
bool IsFolder(const KString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}  // namespace

void CWindowsProfileAPI::GetMailStorePaths(KStringArray& paths) {
  paths.RemoveAll();
  KString home = GetPathOfSpecialFolder(nullptr, CSIDL_PROFILE);
  KString data = GetPathOfSpecialFolder(nullptr, CSIDL_LOCAL_APPDATA);
  if (home.IsEmpty()) return;
  // Names are appended directly to both paths, so each must end with '/' by then.
  home.CheckCorrectPath();
  if (!data.IsEmpty()) data.CheckCorrectPath();
  // Without a data folder the candidate stays empty and is skipped; otherwise "evolution/mail/"
  // would be looked up relative to the current folder.
  const KString candidates[] = {home + _T(".thunderbird/"), home + _T(".mozilla-thunderbird/"),
                                data.IsEmpty() ? KString() : data + _T("evolution/mail/")};
  for (const KString& folder : candidates)
    if (!folder.IsEmpty() && IsFolder(folder) && paths.FindNoCase(folder, 0) < 0) paths.Add(folder);
}
