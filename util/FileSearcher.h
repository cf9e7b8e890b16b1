#pragma once
// CFileSearcher: the entries of one folder that match a list of masks, one
// by one, from local files or from the plug-in file system that serves the
// folder. CFileSearcher::CFileInfo is the record of one entry.

#include <cstdint>

#include "platform/win32/CrtIo.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"
#include "util/KStringArray.h"

struct CFileSearchState;  // util/FileAPI.h

class CFileSearcher {
 public:
  // Include flags of Open and CDirectoryScanner::List.
  static constexpr unsigned long INCLUDE_FILES = 1;
  static constexpr unsigned long INCLUDE_FOLDERS = 2;
  static constexpr unsigned long INCLUDE_DOTS = 4;
  static constexpr unsigned long FULL_PATHS = 8;

  class CFileInfo {
   public:
    CFileInfo();
    // Fills the record for `path`: 1, or 0 with attributes -1 and a zeroed
    // record when it does not exist.
    int Init(const TCHAR* path);
    // The same for the entry `name` of the open local folder `folder`;
    // `path` is its full path, `nativePath` the same as the system spells it.
    int InitAt(int folder, const char* name, const TCHAR* path, const char* nativePath);

    KString m_strName;         // the entry's name, or its full path when asked for
    unsigned long m_nAttributes;  // Windows attributes, -1 when unknown
    _stat64 m_stat;
    // A symbolic link taken as itself (m_stat its own, S_IFLNK): the CRC-32
    // of the text it holds, which its size and time alone do not tell
    // apart from another of the same length made in the same second.
    uint32_t m_nLinkCrc = 0;
  };

  CFileSearcher();
  CFileSearcher(const CFileSearcher&) = delete;
  CFileSearcher& operator=(const CFileSearcher&) = delete;
  virtual ~CFileSearcher();

  int Open(const TCHAR* folder, const KStringArray& masks, unsigned long flags, CFileInfo& info);
  int Open(const TCHAR* folder, const TCHAR* mask, unsigned long flags, CFileInfo& info);
  int FindNextFileW(CFileInfo& info);
  int Close();
  int IsFinished() const { return m_bFinished; }

 private:
  // Produces the next raw entry; false at the end (m_bFinished set) or on failure.
  bool find_next(CFileInfo& info, KString& name, int& isFolder, int& isFullPath);
  void find_close();

  int m_bAllEntries;
  KString m_strFolder;  // without a final '/', except the root "/"
  KStringArray m_masks;
  int m_nMaskIndex;
  unsigned long m_nFlags;
  int m_bFinished;
  CFileSearchState* m_pState;
};
