#pragma once
// CPathVariablesContainer: known folders written as path variables in the
// paths a set stores, so that a set keeps working for another user or after
// the user's folders moved: "/home/ann/Documents/Letters/" is stored as
// "$(Documents)/Letters/" and read back as the current Documents folder.
//
// A stored path that begins with "$(" is always a variable (the paths we
// encode are absolute). A variable this build does not know, or a folder
// this platform cannot tell, leaves the path as it stands.
#include <vector>

#include "util/KString.h"

class CPathVariablesContainer {
 public:
  // The user's known folders: Documents, Desktop, Pictures, Music, Videos,
  // AppData, LocalAppData, Home.
  CPathVariablesContainer();
  // Adds a variable (name without "$(" and ")") for a folder, or points
  // a known one at another folder.
  void AddVariable(const TCHAR* name, const TCHAR* folder);

  // The path with the deepest known folder it lies in (or equals) replaced
  // by its variable; unchanged when it lies in none.
  KString Encode(const TCHAR* path) const;
  // The path with a leading variable replaced by its folder.
  KString Decode(const TCHAR* path) const;

  // The same with the user's known folders.
  static KString GetEncodedPath(const TCHAR* path);
  static KString GetDecodedPath(const TCHAR* path);

 private:
  struct CVariable {
    KString name;    // "$(Documents)"
    KString folder;  // without a trailing '/'
  };
  std::vector<CVariable> m_Variables;
};
