#pragma once
// CStructuredDatabase: a small database of records of a fixed number of text
// fields (the set groups, a template's drive list).
//
// File format, one record per line:
//   PARSE_FIELDS (2): fields separated by '&', escaped as CDBParser does;
//   PARSE_LINES (0):  the whole line is the one field (escaped the same way).
// Empty lines and lines that begin with '#' are comments; they are kept and
// written back in their place. A record with fewer fields than the item
// width is padded with empty fields; one with more keeps them (written back
// unchanged); a record with no text at all (a single empty field) has no
// line and is not stored. Saving replaces the whole file atomically
// (TextDatabaseFile.h), in UTF-8 unless the character set is CHARSET_UNICODE
// (UTF-16LE then).
#include <memory>
#include <vector>

#include "util/CharSet.h"
#include "util/KStringArray.h"

class CStructuredDatabase {
 public:
  // Flag bits.
  enum { LOAD_ON_OPEN = 1 };  // read the file in the constructor

  CStructuredDatabase(const TCHAR* path, int parseMode, int itemWidth, int flags,
                      CStringCharSetMode charSet = CHARSET_UTF8);
  CStructuredDatabase(const CStructuredDatabase&) = delete;
  CStructuredDatabase& operator=(const CStructuredDatabase&) = delete;
  virtual ~CStructuredDatabase();

  // Reads the file again. A missing file is an empty database (TRUE); a file
  // that cannot be read leaves the database empty, FALSE, and Save refuses
  // to overwrite it until a Load succeeds.
  BOOL Load();
  // Writes all records; FALSE (the file as it was) on failure.
  BOOL Save();

  int GetItemWidth() const { return m_nItemWidth; }
  int GetSize() const { return static_cast<int>(m_Records.size()); }
  // The record at index, null past the end. Changes made through it are
  // written by the next Save.
  KStringArray* GetAt(int index);
  const KStringArray* GetAt(int index) const;
  // Walks the records in file order; null at the end.
  KStringArray* GetFirst();
  KStringArray* GetNext();

  // Appends a copy of the record (padded to the item width); its index.
  int Add(const KStringArray& record);
  void RemoveAt(int index);
  // Index of the first record at or after start whose field `column`
  // equals the value exactly, -1 when none.
  int Find(int column, const TCHAR* value, int start = 0) const;
  // Removes every record whose field `column` equals the value exactly;
  // the number removed. Save writes the change.
  int DeleteByColumn(int column, const TCHAR* value);
  void RemoveAll();

  // A private database (secrets, hints) is made and kept owner-only (0600)
  // before anything is written into it.
  void SetPrivate(BOOL privateFile) { m_bPrivate = privateFile; }
  const KString& GetPath() const { return m_strPath; }
  // Why the last Load or Save failed; empty when it did not.
  const KString& GetError() const { return m_strError; }

 private:
  void Pad(KStringArray& record) const;
  KString MakeLine(const KStringArray& record) const;

  KString m_strPath;
  int m_nParseMode;
  int m_nItemWidth;
  CStringCharSetMode m_CharSet;
  std::vector<std::unique_ptr<KStringArray>> m_Records;
  // Comment lines, each with the number of records before it.
  std::vector<std::pair<size_t, KString>> m_Comments;
  size_t m_nNext = 0;
  BOOL m_bUnreadable = FALSE;
  BOOL m_bPrivate = FALSE;
  KString m_strError;
};
