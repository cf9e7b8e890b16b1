#pragma once
// CDataFile: a small settings file of name=value lines, held in memory.
//
// File format (text in the ANSI code page): one entry per line, the name, '='
// and the value; written with "\r\n", read with "\n" or "\r\n". Empty lines and
// lines that begin with '#' are comments, lines without '=' are ignored. The
// name is the text before the first '=', the value the rest of the line; both
// lose leading and trailing blanks when read. Names compare exactly, and a
// name that occurs twice is kept twice (lookups find the first).

#include "util/KStringArray.h"

class CDataFile {
 public:
  // One entry of WriteCommentedValues.
  struct CCommentedValue {
    const TCHAR* name;
    const TCHAR* comment;
    const TCHAR* value;
  };

  CDataFile() = default;
  virtual ~CDataFile() = default;

  // Replaces the entries with those of the file. FALSE when the file cannot
  // be opened or read; the entries are then left as they were.
  BOOL Load(const TCHAR* path);
  // Writes every entry in order. The file is replaced as a whole: on any
  // failure, or when an entry cannot be written as a line that reads back
  // the same (a line break in a name or value, '=' in a name, a name that
  // begins with '#'), it is left as it was and FALSE returned.
  BOOL Save(const TCHAR* path) const;

  // The value of the first entry of that name; empty when there is none.
  KString GetValue(const TCHAR* name) const;
  // The same for a name formatted printf-style (Windows rules).
  template <class A0, class... A>
  KString GetValue(const TCHAR* format, const A0& first, const A&... rest) const {
    KString name;
    name.Format(format, first, rest...);
    return GetValue(static_cast<const TCHAR*>(name));
  }
  // -1 when the value is absent or empty, else its decimal value by the C
  // runtime's rules (text that is no number gives 0).
  int GetIntValue(const TCHAR* name) const;

  // 1 when an entry of that name was changed in place, 0 when the entry was
  // appended.
  int SetValue(const TCHAR* name, const TCHAR* value);
  int SetValue(const TCHAR* name, unsigned value);
  // Removes the first entry of that name; 1 when there was one.
  int RemoveValue(const TCHAR* name);

  int GetSize() const { return m_Names.GetSize(); }

  // Writes a file of entries, each below a blank line pair and a comment
  // line: "\n\n# comment\nname=value\r\n". Replaced as a whole like Save.
  static BOOL WriteCommentedValues(const TCHAR* path, const CCommentedValue* records, int count);

 private:
  int FindName(const TCHAR* name) const;

  KStringArray m_Names;
  KStringArray m_Values;
};
