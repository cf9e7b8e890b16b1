#pragma once
// CFileTypesDatabase: the named file types that filters refer to, one file
// per user (CBackupFileNames::GetFileTypesDB) or any copy of it.
//
// File format, UTF-8 text, one type per line, fields as CDBParser's
// PARSE_FIELDS writes them:
//   # Ovindo file types: title&extension list
//   All files&*.*
//   Documents&*.doc;*.docx;*.odt;*.pdf;*.rtf;*.txt;
// Comment lines, damaged lines (no title) and fields after the second are
// kept and written back in place. A file that does not exist holds the
// default types (written by the first Save); a file that exists but cannot
// be read holds nothing and is never overwritten.
#include <memory>
#include <vector>

#include "engine/core/FileTypeInfo.h"

class CFileTypesDatabase {
 public:
  // The extension list of the all-files type.
  static const TCHAR* const AllFilesType;
  enum { SAVE_STORE = 0, SAVE_REMOVE = 1 };

  // The user's database.
  CFileTypesDatabase();
  explicit CFileTypesDatabase(const TCHAR* path);
  CFileTypesDatabase(const CFileTypesDatabase&) = delete;
  CFileTypesDatabase& operator=(const CFileTypesDatabase&) = delete;
  virtual ~CFileTypesDatabase();

  int GetSize() const { return static_cast<int>(m_Types.size()); }
  // The type at index, null past the end.
  CFileTypeInfo* GetType(int index);
  // The type of that title (ignoring case, as users read titles), or null.
  CFileTypeInfo* FindByTitle(const TCHAR* title);
  // The first type whose extension list names the same masks (in any order
  // and case), or null.
  CFileTypeInfo* FindByExtensions(const TCHAR* extensions);

  // The file-name masks of a filter's type list: the parts of the list
  // (';'-separated) that are titles of types here give that type's masks,
  // every other part is a mask itself ("*.doc"). Filters name types either
  // way. Without duplicates (ignoring case), in list order.
  void GetMasksOfTypes(const TCHAR* types, KStringArray& masks);

  // Stores the type in memory: replaces the type of its title, or appends.
  void Set(const CFileTypeInfo& type);
  // Removes the type of that title; FALSE when there is none.
  BOOL Remove(const TCHAR* title);
  // Set (SAVE_STORE) or Remove (SAVE_REMOVE), then Save; the result of the
  // save (a removal of a type that is not there saves nothing: TRUE).
  BOOL SaveType(const CFileTypeInfo& type, int mode);
  // Writes the database; FALSE (the file as it was) on failure.
  BOOL Save();

  const KString& GetPath() const { return m_strPath; }
  // Why the file could not be read or written; empty when all went well.
  const KString& GetError() const { return m_strError; }

  // The types a new database starts with.
  static void GetDefaultTypes(std::vector<CFileTypeInfo>& types);

 private:
  void Load();
  int IndexOfTitle(const TCHAR* title) const;

  KString m_strPath;
  std::vector<std::unique_ptr<CFileTypeInfo>> m_Types;
  // Lines that are no type, each with the number of types before it.
  std::vector<std::pair<size_t, KString>> m_RawLines;
  BOOL m_bUnreadable = FALSE;
  KString m_strError;
};
