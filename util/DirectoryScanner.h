#pragma once
// CDirectoryScanner: folder listings and walks over CFileSearcher.

#include "util/FileSearcher.h"
#include "util/KStringArray.h"

class CDirectoryScanner {
 public:
  // Include flags: those of CFileSearcher, and EMPTY_OUTPUT to empty `out` first.
  static constexpr unsigned long EMPTY_OUTPUT = 0x10;

  // Called for every entry of a walk; zero stops it.
  class CVisitor {
   public:
    virtual int Visit(CFileSearcher::CFileInfo& info) = 0;
    virtual ~CVisitor() = default;
  };

  // Collects the files of a walk: full paths, or with `namesOnly` the names.
  class CFileListCollector : public CVisitor {
   public:
    explicit CFileListCollector(int namesOnly = 0) : m_bNamesOnly(namesOnly) {}
    int Visit(CFileSearcher::CFileInfo& info) override;
    KStringArray m_files;
    int m_bNamesOnly;
  };

  // Adds the entries of `folder` that match `masks` (names, or full paths
  // with flag 8). 1 when at least one was found or the search ended normally.
  static int List(const TCHAR* folder, const KStringArray& masks, KStringArray& out, unsigned long flags);
  static int List(const TCHAR* folder, const TCHAR* mask, KStringArray& out, unsigned long flags);
  // Calls the visitor for every matching entry (files and folders, full
  // paths), then, with `recurse`, walks every sub-folder the same way. A
  // symbolic link to a folder is visited but not entered, so that a link
  // back up the tree cannot make the walk endless. 0 when the visitor
  // stopped it or a sub-folder could not be searched.
  static int Enumerate(const TCHAR* folder, const KStringArray& masks, int recurse, CVisitor& visitor);
  static int Enumerate(const TCHAR* folder, const TCHAR* mask, int recurse, CVisitor& visitor);
  // Adds the mask, or "*.*" for null.
  static void AddFileMask(const TCHAR* mask, KStringArray& masks);
};
