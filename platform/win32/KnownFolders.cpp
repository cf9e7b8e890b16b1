/*
 * Turns CSIDL numbers into paths and finds the program's own folders. A request passes from the
 * SHGet functions through FolderPath to GetSpecialFolder, which has FolderOf choose the path and
 * then makes or checks the folder. The paths are built on UserHomeFolder, XdgBase and
 * MachineDataRoot, all of which look at OVINDO_HOME first. Nothing is cached: the environment and
 * user-dirs.dirs are read again on each lookup.
 */
#include "platform/win32/KnownFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <fstream>

#include "platform/win32/CodePage.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The size test keeps the root "/" from becoming an empty string, which callers take to mean "not
// set".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string Join(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string OvindoHome() { return WithoutTrailingSlash(Env("OVINDO_HOME")); }

// $XDG_*_HOME when set to an absolute path (the XDG rules ignore relative
// ones), else the home's default below it. OVINDO_HOME overrides both.
std::string XdgBase(const char* variable, const char* underHome) {
  if (OvindoHome().empty()) {
    std::string value = Env(variable);
    if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
  }
  return Join(UserHomeFolder(), underHome);
}

std::string MachineDataRoot() {
  std::string home = OvindoHome();
  return home.empty() ? "/var/lib" : home + "/var/lib";
}

// The path must begin with '/', since it is appended directly; without OVINDO_HOME it comes back
// unchanged.
std::string SystemPath(const char* path) { return OvindoHome() + path; }

// A value of user-dirs.dirs: a double-quoted path that starts with $HOME/
// or is absolute; backslash escapes the next character.
std::string UserDirValue(const std::string& raw, const std::string& home) {
  // With home /home/ann, the raw text "$HOME/My \"Docs\"" in its quotes gives /home/ann/My "Docs".
  // Text after the closing quote is ignored, and a value that is neither absolute nor below $HOME
  // gives an empty string.
  std::string value;
  size_t i = 0;
  bool quoted = !raw.empty() && raw[0] == '"';
  if (quoted) ++i;
  for (; i < raw.size(); ++i) {
    char c = raw[i];
    if (quoted && c == '"') break;
    if (c == '\\' && i + 1 < raw.size()) c = raw[++i];
    value += c;
  }
  // The sixth character is checked so that a name such as $HOMER/x is not taken for $HOME.
  if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
    return WithoutTrailingSlash(home + value.substr(5));
  if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
  return "";
}

std::string UserDir(const char* key, const char* fallback) {
  std::string home = UserHomeFolder();
  std::ifstream file(Join(XdgBase("XDG_CONFIG_HOME", ".config"), "user-dirs.dirs"));
  std::string line, found;
  std::string prefix = std::string(key) + "=";
  while (std::getline(file, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The last matching line wins. If its value is unusable it also clears an earlier good one,
    // and the fallback is used.
    if (line.compare(start, prefix.size(), prefix) == 0) found = UserDirValue(line.substr(start + prefix.size()), home);
  }
  return found.empty() ? Join(home, fallback) : found;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the missing parents first, by recursion. It stops at the first ancestor that exists, at a
// path directly below the root, or at a relative name without a slash. On failure errno is left
// for GetSpecialFolder to translate.
bool MakeFolders(const std::string& folder, mode_t mode) {
  if (IsFolder(folder)) return true;
  size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), mode)) return false;
  // EEXIST with a folder in place counts as success: another process may have made it after the
  // check above.
  return mkdir(folder.c_str(), mode) == 0 || (errno == EEXIST && IsFolder(folder));
}

// The folder of a CSIDL without its flags; empty when there is none here.
std::string FolderOf(int csidl) {
  switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY: return UserDir("XDG_DESKTOP_DIR", "Desktop");
    case CSIDL_PERSONAL: return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_MYMUSIC: return UserDir("XDG_MUSIC_DIR", "Music");
    case CSIDL_MYVIDEO: return UserDir("XDG_VIDEOS_DIR", "Videos");
    case CSIDL_MYPICTURES: return UserDir("XDG_PICTURES_DIR", "Pictures");
    case CSIDL_TEMPLATES: return UserDir("XDG_TEMPLATES_DIR", "Templates");
    case CSIDL_PROFILE: return UserHomeFolder();
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: return XdgBase("XDG_DATA_HOME", ".local/share");
    case CSIDL_INTERNET_CACHE: return XdgBase("XDG_CACHE_HOME", ".cache");
    case CSIDL_FONTS: return Join(XdgBase("XDG_DATA_HOME", ".local/share"), "fonts");
    // Menu entries and programs started at log-on are desktop files here.
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU: return Join(XdgBase("XDG_DATA_HOME", ".local/share"), "applications");
    case CSIDL_STARTUP: return Join(XdgBase("XDG_CONFIG_HOME", ".config"), "autostart");
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU: return SystemPath("/usr/share/applications");
    case CSIDL_COMMON_STARTUP: return SystemPath("/etc/xdg/autostart");
    case CSIDL_COMMON_APPDATA: return MachineDataRoot();
    default: return "";
  }
}

}  // namespace

std::string UserHomeFolder() {
  std::string home = OvindoHome();
  if (!home.empty()) {
    // A HOME inside the root is a home staged there (a sample user's), and
    // stays the home; any other is the real user's, which stays out.
    const std::string own = WithoutTrailingSlash(Env("HOME"));
    // The comparison includes the slash: with OVINDO_HOME=/tmp/t, a HOME of /tmp/t/users/ann is
    // kept, while /tmp/t2/ann is outside and gives /tmp/t/home.
    if (own.size() > home.size() + 1 && own.compare(0, home.size() + 1, home + "/") == 0) return own;
    return home + "/home";
  }
  home = WithoutTrailingSlash(Env("HOME"));
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  // Without HOME the password database decides. getpwuid_r can return 0 and still find no entry,
  // so the result pointer is tested too; pw_dir points into the local buffer and is copied before
  // returning.
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return WithoutTrailingSlash(found->pw_dir);
  return "/";
}

std::string UserConfigFolder() { return XdgBase("XDG_CONFIG_HOME", ".config"); }

std::string OvindoUserConfigFolder() { return Join(UserConfigFolder(), "ovindo"); }

std::string OvindoUserDataFolder() { return Join(XdgBase("XDG_DATA_HOME", ".local/share"), "ovindo"); }

std::string OvindoMachineFolder() { return Join(MachineDataRoot(), "ovindo"); }

std::string OvindoCommonDataFolder() {
  std::string machine = OvindoMachineFolder();
  // Asking for the folder may create it. Adding files to a folder needs both write and search
  // permission, hence the two access bits. The per-user fallback is returned without being made or
  // checked.
  if (MakeFolders(machine, 0755) && access(machine.c_str(), W_OK | X_OK) == 0) return machine;
  return OvindoUserDataFolder();
}

HRESULT GetSpecialFolder(int csidl, std::string& path) {
  // The flags share the number with the folder and must go before the switch: 0x801a is
  // CSIDL_APPDATA (0x1a) with CSIDL_FLAG_CREATE.
  path = FolderOf(csidl & ~CSIDL_FLAG_MASK);
  if (path.empty()) return E_INVALIDARG;
  // CSIDL_FLAG_CREATE is tested first, so with both flags set the folder is still made. On each
  // failure the path ends up empty.
  if (csidl & CSIDL_FLAG_CREATE) {
    // The process's umask narrows 0777 to the user's usual permissions.
    if (!MakeFolders(path, 0777)) {
      HRESULT hr = HRESULT_FROM_WIN32(Win32ErrorFromErrno(errno));
      path.clear();
      return hr;
    }
  } else if (!(csidl & CSIDL_FLAG_DONT_VERIFY) && !IsFolder(path)) {
    path.clear();
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  return S_OK;
}

namespace {

// The folder in the caller's width, into a buffer of MAX_PATH characters.
template <class Char>
HRESULT FolderPath(int csidl, Char* path) {
  if (!path) return E_INVALIDARG;
  // Ended before anything can fail, so that the caller finds an empty string on each later error.
  path[0] = 0;
  std::string folder;
  HRESULT hr = GetSpecialFolder(csidl, folder);
  if (FAILED(hr)) return hr;
  std::basic_string<Char> text;
  if constexpr (sizeof(Char) == 1)
    text = folder;
  else
    text = Utf8ToUtf16(folder);
  // The length is counted in the caller's characters, UTF-8 bytes or UTF-16 units, and must leave
  // room for the terminator: MAX_PATH - 1 is the longest that fits.
  if (text.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  std::copy(text.c_str(), text.c_str() + text.size() + 1, path);
  return S_OK;
}

}  // namespace

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR path) { return FolderPath(csidl, path); }

HRESULT SHGetFolderPathA(HWND, int csidl, HANDLE, DWORD, LPSTR path) { return FolderPath(csidl, path); }

BOOL SHGetSpecialFolderPathW(HWND window, LPWSTR path, int csidl, BOOL create) {
  // Without `create` a folder that does not exist gives FALSE, unless the caller put
  // CSIDL_FLAG_DONT_VERIFY into csidl.
  return SUCCEEDED(SHGetFolderPathW(window, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}

BOOL SHGetSpecialFolderPathA(HWND window, LPSTR path, int csidl, BOOL create) {
  return SUCCEEDED(SHGetFolderPathA(window, csidl | (create ? CSIDL_FLAG_CREATE : 0), nullptr, 0, path));
}
