/*
 * Takes paths apart and joins them as text, and finds the program's, the current and the temporary
 * folder. The text functions go by the characters alone; GetFullPath asks for the current folder
 * when its path is relative, and IsPathInsideFolder compares what it returns. The functions for
 * the program's folder all start from one cached path, which SetCurrentModuleFileName can replace
 * and which is read and written under a lock.
 */
#include "util/PathUtil.h"

#include <mutex>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "platform/win32/Volume.h"
#include "util/DirectoryScanner.h"
#include "util/FileAPI.h"

namespace {

constexpr TCHAR kSlash = TCHAR('/');

int LastSlash(const TCHAR* path) {
  int last = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == kSlash) last = i;
  return last;
}

// The program path; filled on first use without a lock (as the program
// starts, before other threads ask).
KString& ProgramPathCache() {
  // Never freed, so a thread still running at exit does not meet a destroyed string.
  static KString* cache = new KString;
  return *cache;
}

// Guards the cache: sessions of the agent and workers of the engine ask for
// the program's path from many threads at once.
std::mutex& ProgramPathLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

}  // namespace

KString GetFileFolder(const TCHAR* path) {
  if (!path) return KString();
  int slash = LastSlash(path);
  KString folder;
  if (slash >= 0) folder.AssignCopy(slash + 1, path);
  return folder;
}

const TCHAR* GetShortFileName(const TCHAR* path) {
  if (!path) return path;
  // Without a slash LastSlash gives -1 and the result is `path` itself. It points into the
  // caller's text and is valid only as long as that is.
  return path + LastSlash(path) + 1;
}

KString GetFileTitle(const TCHAR* path) {
  KString title = GetShortFileName(path);
  // "a.tar.gz" gives "a.tar"; ".profile" gives an empty title, its only dot being at 0.
  int dot = title.ReverseFind(TCHAR('.'));
  return dot >= 0 ? title.Left(dot) : title;
}

void AppendPathComponent(const TCHAR* folder, const TCHAR* name, KString& out) {
  // Built apart from `out`, which may be the same string as an argument: GetFullPath passes `full`
  // as both.
  KString result = folder ? folder : _T("");
  if (!result.IsEmpty() && result[result.GetLength() - 1] != kSlash) result += kSlash;
  result += name ? name : _T("");
  out = result;
}

KString GetFullPath(const TCHAR* path) {
  KString full = path ? path : _T("");
  if (full.IsEmpty() || full[0] != kSlash) {
    KString current = GetCurrentFolder();
    AppendPathComponent(current, full, full);
  }
  bool trailing = full.GetLength() > 1 && full[full.GetLength() - 1] == kSlash;
  std::vector<KString> parts;
  // With "/a/b" as the current folder, "../c/./" becomes "/a/b/../c/./": a and b are kept, ".."
  // drops b, c is added and "." skipped, which gives "/a/c/". A ".." with nothing left to drop is
  // ignored.
  for (int at = 0; at < full.GetLength();) {
    int next = full.Find(kSlash, at);
    if (next < 0) next = full.GetLength();
    KString part = full.Mid(at, next - at);
    if (part == _T("..")) {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.IsEmpty() && part != _T(".")) {
      parts.push_back(part);
    }
    at = next + 1;
  }
  KString result;
  for (const KString& part : parts) {
    result += kSlash;
    result += part;
  }
  if (result.IsEmpty() || trailing) result += kSlash;
  return result;
}

KString ConvertShortToLongPathName(const TCHAR* path) { return KString(path ? path : _T("")); }

int IsSubFolder(const TCHAR* folder, const TCHAR* path) {
  if (!folder || !path) return 0;
  int folderLength = KStrLen(folder);
  if (folderLength >= KStrLen(path)) return 0;
  for (int i = 0; i < folderLength; ++i)
    if (folder[i] != path[i]) return 0;
  return 1;
}

int IsPathInsideFolder(const TCHAR* folder, const TCHAR* path) {
  if (!folder || !path || !*folder) return 0;
  KString base = GetFullPath(folder);
  KString full = GetFullPath(path);
  // The final slash on both keeps "/ab" from counting as inside "/a", and lets a folder count as
  // inside itself however it was written.
  if (base[base.GetLength() - 1] != kSlash) base += kSlash;
  if (full[full.GetLength() - 1] != kSlash) full += kSlash;
  return full.GetLength() >= base.GetLength() && full.Left(base.GetLength()) == base;
}

KString GetOtherHomeOfPath(const TCHAR* path, const TCHAR* ownHome) {
  if (!path || !ownHome || !*ownHome) return KString();
  KString own(ownHome);
  if (own[own.GetLength() - 1] != kSlash) own += kSlash;
  const KString full(path);
  // The second test catches the own home written without its final slash.
  if (full.Left(own.GetLength()) == own || full + kSlash == own) return KString();
  KStringArray homes;
  homes.Add(_T("/home/"));
  // For "/srv/users/me/" this is "/srv/users/", so "/srv/users/x/f" yields "/srv/users/x/". A
  // holder of "/" is left out, or every top folder would pass for a home.
  const KString holder = GetFileFolder(own.Left(own.GetLength() - 1));
  if (holder.GetLength() > 1 && homes.Find(holder, 0) < 0) homes.Add(holder);
  for (int i = 0; i < homes.GetSize(); ++i) {
    if (full.GetLength() <= homes[i].GetLength() || full.Left(homes[i].GetLength()) != homes[i]) continue;
    const int end = full.Find(kSlash, homes[i].GetLength());
    // Needs a name and a slash behind it: "/home/x" and "/home//f" give nothing.
    if (end > homes[i].GetLength()) return full.Left(end + 1);
  }
  return KString();
}

int IsSafeFileName(const TCHAR* name) {
  if (!name || !*name) return 0;
  if (name[0] == TCHAR('.') && (!name[1] || (name[1] == TCHAR('.') && !name[2]))) return 0;
  for (const TCHAR* at = name; *at; ++at)
    if (*at == kSlash) return 0;
  return 1;
}

KString GetDriveRootName(int index) {
  if (index < 0) return KString();
  DWORD need = GetLogicalDriveStrings(0, static_cast<TCHAR*>(nullptr));
  std::vector<TCHAR> list(need + 1);
  DWORD got = GetLogicalDriveStrings(need + 1, list.data());
  // More than was asked for means the list grew between the two calls and did not fit.
  if (got > need) return KString();
  const TCHAR* root = list.data();
  // The list is a row of zero-terminated names, so each step skips a name and its zero; an empty
  // name ends it.
  for (int i = 0; root < list.data() + got && *root; ++i, root += KStrLen(root) + 1)
    if (i == index) return KString(root);
  return KString();
}

int IsUNCShareRoot(const TCHAR* path) {
  if (!path || path[0] != kSlash || path[1] != kSlash || !path[2] || path[2] == kSlash) return 0;
  const TCHAR* at = path + 2;
  while (*at && *at != kSlash) ++at;
  if (*at != kSlash || !at[1] || at[1] == kSlash) return 0;
  ++at;
  while (*at && *at != kSlash) ++at;
  // "//s/d" and "//s/d/" pass, "//s/d/x" does not.
  return !*at || (at[0] == kSlash && !at[1]);
}

KString GetCurrentModuleFileName() {
  std::lock_guard<std::mutex> guard(ProgramPathLock());
  KString& cache = ProgramPathCache();
  if (cache.IsEmpty()) {
    DWORD size = GetModuleFileName(nullptr, static_cast<TCHAR*>(nullptr), 0);
    std::vector<TCHAR> buffer(4096);
    size = GetModuleFileName(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A size that fills the buffer means a path cut short. It is not kept, so the next call asks
    // again.
    if (size && size < buffer.size()) cache = buffer.data();
  }
  return cache;
}

int SetCurrentModuleFileName(const TCHAR* path) {
  if (!path || !*path) return 0;
  KString full;
  if (path[0] == kSlash)
    full = path;
  else
    AppendPathComponent(GetCurrentFolder(), GetShortFileName(path), full);
  _stat64 st;
  if (CFileAPI::stat(full, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  // Taken only after the file was checked, so other threads do not wait for the disk.
  std::lock_guard<std::mutex> guard(ProgramPathLock());
  ProgramPathCache() = full;
  return 1;
}

KString GetProgramFolder() { return GetFileFolder(GetCurrentModuleFileName()); }

KString GetProgramFolderFileName(const TCHAR* name) { return GetProgramFolder() + (name ? name : _T("")); }

int SetCurrentDirectoryToProgram() {
  KString folder = GetProgramFolder();
  return !folder.IsEmpty() && SetCurrentDirectory(static_cast<const TCHAR*>(folder)) ? 1 : 0;
}

int GetProgramDirectoryListing(const TCHAR* mask, KStringArray& out, unsigned long flags) {
  return CDirectoryScanner::List(GetProgramFolder(), mask, out, flags);
}

KString GetCurrentFolder() {
  DWORD need = GetCurrentDirectory(0, static_cast<TCHAR*>(nullptr));
  KString folder;
  if (!need) return folder;
  TCHAR* buffer = folder.GetBuffer(static_cast<int>(need));
  DWORD got = GetCurrentDirectory(need, buffer);
  // The first size counts the final zero, the second does not: "/tmp" gives 5, then 4. If `got` is
  // not smaller, the folder changed to a longer one in between and the result is empty.
  folder.ReleaseBuffer(got < need ? static_cast<int>(got) : 0);
  return folder;
}

KString GetTempDirectory() {
  DWORD need = GetTempPath(0, static_cast<TCHAR*>(nullptr));
  KString folder;
  TCHAR* buffer = folder.GetBuffer(static_cast<int>(need));
  DWORD got = GetTempPath(need, buffer);
  folder.ReleaseBuffer(got < need ? static_cast<int>(got) : 0);
  folder = ConvertShortToLongPathName(folder);
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != kSlash) folder += kSlash;
  return folder;
}
