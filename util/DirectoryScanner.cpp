/*
 * Lists folders and walks folder trees with CFileSearcher. The overloads with a single mask wrap
 * it in an array and call the array forms, which run the search. A listing copies names to an
 * output array. A walk hands entries to a visitor, whose zero result passes back up through the
 * recursion and ends the whole walk.
 */
#include "util/DirectoryScanner.h"

#include "platform/win32/FileSystem.h"
#include "util/PathUtil.h"

int CDirectoryScanner::CFileListCollector::Visit(CFileSearcher::CFileInfo& info) {
  // Folders are not collected, but 1 is returned so that the walk goes on.
  if (info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY) return 1;
  if (m_bNamesOnly)
    m_files.Add(GetShortFileName(info.m_strName));
  else
    m_files.Add(info.m_strName);
  return 1;
}

int CDirectoryScanner::List(const TCHAR* folder, const KStringArray& masks, KStringArray& out, unsigned long flags) {
  if (flags & EMPTY_OUTPUT) out.RemoveAll();
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  int found = 0;
  // EMPTY_OUTPUT is 0x10, so the mask 0xF keeps it from the searcher.
  for (int ok = searcher.Open(folder, masks, flags & 0xF, info); ok; ok = searcher.FindNextFileW(info)) {
    out.Add(info.m_strName);
    found = 1;
  }
  return found || searcher.IsFinished() ? 1 : 0;
}

int CDirectoryScanner::List(const TCHAR* folder, const TCHAR* mask, KStringArray& out, unsigned long flags) {
  KStringArray masks;
  AddFileMask(mask, masks);
  return List(folder, masks, out, flags);
}

int CDirectoryScanner::Enumerate(const TCHAR* folder, const KStringArray& masks, int recurse, CVisitor& visitor) {
  // When the masks take every entry, the sub-folders are known from the first
  // listing and the folder need not be read a second time.
  bool allEntries = masks.Find(_T("*.*")) >= 0 || masks.Find(_T("*")) >= 0;
  KStringArray subFolders;
  {
    // This searcher's life ends with the block, so nested levels of the walk do not each hold one.
    CFileSearcher searcher;
    CFileSearcher::CFileInfo info;
    unsigned long flags = CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS | CFileSearcher::FULL_PATHS;
    for (int ok = searcher.Open(folder, masks, flags, info); ok; ok = searcher.FindNextFileW(info)) {
      if (!visitor.Visit(info)) return 0;
      if (recurse && allEntries && (info.m_nAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(info.m_nAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        subFolders.Add(info.m_strName);
    }
  }
  if (!recurse) return 1;
  // A mask such as "*.txt" can hide sub-folders from the first search, so a second one asks for
  // folders alone. These are not shown to the visitor here.
  if (!allEntries) {
    CFileSearcher searcher;
    CFileSearcher::CFileInfo info;
    unsigned long flags = CFileSearcher::INCLUDE_FOLDERS | CFileSearcher::FULL_PATHS;
    for (int ok = searcher.Open(folder, _T("*.*"), flags, info); ok; ok = searcher.FindNextFileW(info))
      if (!(info.m_nAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subFolders.Add(info.m_strName);
  }
  for (int i = 0; i < subFolders.GetSize(); ++i)
    if (!Enumerate(subFolders[i], masks, recurse, visitor)) return 0;
  return 1;
}

int CDirectoryScanner::Enumerate(const TCHAR* folder, const TCHAR* mask, int recurse, CVisitor& visitor) {
  KStringArray masks;
  AddFileMask(mask, masks);
  return Enumerate(folder, masks, recurse, visitor);
}

void CDirectoryScanner::AddFileMask(const TCHAR* mask, KStringArray& masks) { masks.Add(mask ? mask : _T("*.*")); }
