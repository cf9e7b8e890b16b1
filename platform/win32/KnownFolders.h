#pragma once
// Special folders: the shell's folder numbers (CSIDL) mapped onto the XDG
// folders of this platform, and the folders where Ovindo keeps its own files.
//
// `OVINDO_HOME`, when set, stands in for both the user's home and the system
// root, so that everything below lands in one folder (tests set it to a
// temporary folder):
//   home                     $OVINDO_HOME/home          else $HOME
//   XDG config / data / cache  <home>/.config, .local/share, .cache
//                            (else $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME when set)
//   machine data             $OVINDO_HOME/var/lib       else /var/lib
// The user folders (Desktop, Documents, Pictures, ...) come from
// <XDG config>/user-dirs.dirs, with the usual English names as defaults.
//
// Paths are UTF-8 here and never end with '/' (except the root itself).

#include <string>

#include "platform/win32/WinTypes.h"

struct HWND__;
typedef HWND__* HWND;

constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PROGRAMS = 0x0002;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
constexpr int CSIDL_FAVORITES = 0x0006;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_RECENT = 0x0008;
constexpr int CSIDL_SENDTO = 0x0009;
constexpr int CSIDL_STARTMENU = 0x000b;
constexpr int CSIDL_MYMUSIC = 0x000d;
constexpr int CSIDL_MYVIDEO = 0x000e;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_NETHOOD = 0x0013;
constexpr int CSIDL_FONTS = 0x0014;
constexpr int CSIDL_TEMPLATES = 0x0015;
constexpr int CSIDL_COMMON_STARTMENU = 0x0016;
constexpr int CSIDL_COMMON_PROGRAMS = 0x0017;
constexpr int CSIDL_COMMON_STARTUP = 0x0018;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_PRINTHOOD = 0x001b;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_INTERNET_CACHE = 0x0020;
constexpr int CSIDL_COOKIES = 0x0021;
constexpr int CSIDL_HISTORY = 0x0022;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_MYPICTURES = 0x0027;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002b;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002e;
constexpr int CSIDL_FLAG_DONT_VERIFY = 0x4000;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// The folder of a CSIDL (flags CSIDL_FLAG_CREATE / CSIDL_FLAG_DONT_VERIFY
// may be or-ed in). S_OK with the path; E_INVALIDARG for a folder this
// platform has no counterpart of; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
// when the folder does not exist and is neither to be made nor left
// unchecked. The path has no length limit here.
HRESULT GetSpecialFolder(int csidl, std::string& path);

// Win32 shapes over GetSpecialFolder. `path` holds MAX_PATH characters; a
// longer path fails with HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) and
// leaves it empty. The window and token arguments are not used.
HRESULT SHGetFolderPathW(HWND window, int csidl, HANDLE token, DWORD flags, LPWSTR path);
HRESULT SHGetFolderPathA(HWND window, int csidl, HANDLE token, DWORD flags, LPSTR path);
BOOL SHGetSpecialFolderPathW(HWND window, LPWSTR path, int csidl, BOOL create);
BOOL SHGetSpecialFolderPathA(HWND window, LPSTR path, int csidl, BOOL create);

// The user's home ($OVINDO_HOME/home when set).
std::string UserHomeFolder();
// The user's configuration folder (<XDG config>, ~/.config), where other
// programs keep their settings too.
std::string UserConfigFolder();
// Ovindo's per-user configuration (<XDG config>/ovindo: the user's registry
// lives below it) and data (<XDG data>/ovindo).
std::string OvindoUserConfigFolder();
std::string OvindoUserDataFolder();
// Ovindo's machine-wide folder (<machine data>/ovindo: the machine's registry
// lives below it), whether or not this process may write there.
std::string OvindoMachineFolder();
// The common data folder: the machine-wide folder when this process may write
// there (or make it), else the per-user data folder.
std::string OvindoCommonDataFolder();

#ifdef UNICODE
#define SHGetFolderPath SHGetFolderPathW
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW
#else
#define SHGetFolderPath SHGetFolderPathA
#define SHGetSpecialFolderPath SHGetSpecialFolderPathA
#endif
