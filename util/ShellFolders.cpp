/*
 * Finds the path of a special folder by trying sources in order until one gives a non-empty text:
 * the platform's GetSpecialFolder, the user's registry key, the machine's registry key and, for
 * three profile folders, GetSpecialFolder again without the check that the folder exists. The
 * registry steps share one constant table from folder number to value name.
 */
#include "util/ShellFolders.h"

#include <string>

#include "util/NativeText.h"
#include "util/RegUtil.h"

namespace {

// Both registry keys are searched with this one table, so it mixes value names of the two.
// FromRegistry scans it in full, so its order does not matter.
const CCSIDLInfo kCSIDLInfo[] = {
    {0, u"Desktop"},     {2, u"Programs"},         {20, u"Fonts"},          {11, u"Start Menu"}, {21, u"Templates"},
    {7, u"Startup"},     {8, u"Recent"},           {9, u"SendTo"},          {6, u"Favorites"},   {32, u"Cache"},
    {33, u"Cookies"},    {34, u"History"},         {5, u"Personal"},        {26, u"AppData"},    {19, u"NetHood"},
    {27, u"PrintHood"},  {38, u"ProgramFilesDir"}, {43, u"CommonFilesDir"}, {28, u"Local AppData"},
};
constexpr unsigned kCSIDLInfoCount = sizeof kCSIDLInfo / sizeof kCSIDLInfo[0];

// The reader's buffer: 1040 characters, of which it is given 1040 bytes.
constexpr int kBufferChars = 1040;


// The folder's value under `path` of `root`, when the table knows the folder.
KString FromRegistry(HKEY root, const TCHAR* path, int csidl) {
  const WCHAR* valueName = nullptr;
  for (const CCSIDLInfo& info : kCSIDLInfo)
    if (info.m_nCSIDL == csidl) valueName = info.m_pValueName;
  // A number outside the table ends here, before a key is opened; past this point the key must be
  // closed again.
  if (!valueName) return KString();
  HKEY key = nullptr;
  if (!ruOpenKey(root, path, &key, 2, KEY_QUERY_VALUE)) return KString();
  TCHAR buffer[kBufferChars];
  KString name = KString::GetStringFromUNICODE(valueName);
  KString result;
  if (ruGetValue(key, name, buffer, kBufferChars)) result = buffer;
  RegCloseKey(key);
  return result;
}

}  // namespace

KString GetPathOfSpecialFolder(HWND, int csidl) {
  KString path;
  std::string folder;
  if (SUCCEEDED(GetSpecialFolder(csidl, folder))) path = FromNativeText(folder);
  if (path.IsEmpty())
    path = FromRegistry(HKEY_CURRENT_USER, _T("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                        csidl);
  if (path.IsEmpty()) path = FromRegistry(HKEY_LOCAL_MACHINE, _T("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"), csidl);
  // The last resort of the profile: its data folders and itself, whether they
  // exist yet or not.
  if (path.IsEmpty() && (csidl == CSIDL_APPDATA || csidl == CSIDL_LOCAL_APPDATA || csidl == CSIDL_PROFILE) &&
      SUCCEEDED(GetSpecialFolder(csidl | CSIDL_FLAG_DONT_VERIFY, folder)))
    path = FromNativeText(folder);
  // Callers can append a file name directly. The emptiness test comes first because it guards the
  // index and keeps "not found" from turning into "/".
  if (!path.IsEmpty() && path[path.GetLength() - 1] != '/') path += TCHAR('/');
  return path;
}

KString GetDisplayTitleOfSpecialFolder(HWND, int csidl) {
  std::string folder;
  if (FAILED(GetSpecialFolder(csidl | CSIDL_FLAG_DONT_VERIFY, folder))) return KString();
  size_t slash = folder.find_last_of('/');
  // "/home/ann/Music" gives "Music". Without a slash, or with one at the very end as in "/", the
  // whole path is the title.
  return FromNativeText(slash == std::string::npos || slash + 1 == folder.size() ? folder : folder.substr(slash + 1));
}

unsigned GetCSIDLInfoArray(const CCSIDLInfo** table) {
  *table = kCSIDLInfo;
  return kCSIDLInfoCount;
}
