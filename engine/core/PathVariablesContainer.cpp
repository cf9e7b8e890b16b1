/*
 * Swaps the leading folder of a path for a variable such as $(Documents) and back, so that a
 * stored path can follow the user's folders. The constructor fills the table from the system's
 * known folders, and Encode and Decode search it.
 */
#include "engine/core/PathVariablesContainer.h"

#include <string>

#include "platform/win32/KnownFolders.h"
#include "util/CharSet.h"

namespace {

struct CKnownFolder {
  const TCHAR* name;
  int csidl;
};

const CKnownFolder kKnownFolders[] = {
    {_T("Documents"), CSIDL_PERSONAL},   {_T("Desktop"), CSIDL_DESKTOPDIRECTORY},
    {_T("Pictures"), CSIDL_MYPICTURES},  {_T("Music"), CSIDL_MYMUSIC},
    {_T("Videos"), CSIDL_MYVIDEO},       {_T("AppData"), CSIDL_APPDATA},
    {_T("LocalAppData"), CSIDL_LOCAL_APPDATA}, {_T("Home"), CSIDL_PROFILE},
};

// The path continues past `length` characters into a folder or ends there.
bool IsFolderBoundary(const TCHAR* path, int length) { return path[length] == 0 || path[length] == '/'; }

}  // namespace

CPathVariablesContainer::CPathVariablesContainer() {
  for (const CKnownFolder& known : kKnownFolders) {
    std::string folder;
    // The flag asks for the path without checking that the folder exists. A folder the system
    // cannot name gets no variable.
    if (GetSpecialFolder(known.csidl | CSIDL_FLAG_DONT_VERIFY, folder) != S_OK || folder.empty()) continue;
    AddVariable(known.name, KString::GetStringFromANSI(folder.c_str(), CP_UTF8));
  }
}

// Folders are kept without a trailing '/', which lets Encode and Decode join the rest of a path
// unchanged. Adding a known name again replaces its folder.
void CPathVariablesContainer::AddVariable(const TCHAR* name, const TCHAR* folder) {
  KString path(folder);
  while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
  // The root is in every path: as a variable it would only hide paths.
  if (!name || !*name || path.GetLength() < 2 || path[0] != '/') return;
  const KString variable = KString(_T("$(")) + name + _T(")");
  for (CVariable& known : m_Variables)
    if (known.name == variable) {
      known.folder = path;
      return;
    }
  m_Variables.push_back(CVariable{variable, path});
}

// The longest matching folder wins. With Home as /home/u and Documents as /home/u/Documents,
// /home/u/Documents/a.txt becomes $(Documents)/a.txt, but /home/u/Documents2 becomes
// $(Home)/Documents2, because a match must end at a folder boundary.
KString CPathVariablesContainer::Encode(const TCHAR* path) const {
  if (!path) return KString();
  const CVariable* best = nullptr;
  for (const CVariable& variable : m_Variables) {
    const int length = variable.folder.GetLength();
    if (KStrLen(path) < length || KString(path).Left(length) != variable.folder || !IsFolderBoundary(path, length))
      continue;
    if (!best || length > best->folder.GetLength()) best = &variable;
  }
  if (!best) return KString(path);
  return best->name + (path + best->folder.GetLength());
}

// A path with an unknown variable, or with text directly after the ')', comes back unchanged.
KString CPathVariablesContainer::Decode(const TCHAR* path) const {
  if (!path) return KString();
  if (path[0] != '$' || path[1] != '(') return KString(path);
  for (const CVariable& variable : m_Variables) {
    const int length = variable.name.GetLength();
    if (KString(path).Left(length) == variable.name && IsFolderBoundary(path, length))
      return variable.folder + (path + length);
  }
  return KString(path);
}

// Builds a fresh table on each call, so variables added to another container do not count here.
KString CPathVariablesContainer::GetEncodedPath(const TCHAR* path) { return CPathVariablesContainer().Encode(path); }

KString CPathVariablesContainer::GetDecodedPath(const TCHAR* path) { return CPathVariablesContainer().Decode(path); }
