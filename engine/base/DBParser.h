#pragma once
// CDBParser: reads the engine's text databases line by line.
//
// Every database of the engine is UTF-8 text (unless a caller asks for another
// character set), one record per line, "\n" or "\r\n" ended. Three line
// shapes are read:
//   PARSE_LINES (0)  the whole line is the one field;
//   PARSE_INI   (1)  "[title]" starts a block (GetIniBlockTitle), other lines
//                    are "name=value" and give the fields name and value;
//   PARSE_FIELDS (2) fields separated by '&'; inside a field '%', '&', '#', CR
//                    and LF are written as %25, %26, %23, %0D and %0A, so any
//                    text survives a write and a read (EncodeField).
// Empty lines and lines that begin with '#' are comments in every mode.
#include "util/CharSet.h"
#include "util/KStringArray.h"

class CDBParser {
 public:
  enum { PARSE_LINES = 0, PARSE_INI = 1, PARSE_FIELDS = 2 };

  explicit CDBParser(const TCHAR* path, CStringCharSetMode mode = CHARSET_UTF8);
  virtual ~CDBParser() = default;

  // Reads the file for the given line shape. FALSE when it cannot be read
  // (then there are no lines).
  BOOL Parse(int mode);
  // Moves to the next record line: 1 while there is one, 0 at the end.
  int GetNextLine();

  int GetFieldCount() const { return m_Fields.GetSize(); }
  // The field at index, empty past the last one.
  KString GetField(int index) const;
  const KStringArray& GetFields() const { return m_Fields; }
  // The title of the INI block the current line belongs to.
  const KString& GetIniBlockTitle() const { return m_strBlockTitle; }
  // 1-based number of the current line in the file, for error texts.
  int GetLineNumber() const { return m_nLine; }

  // The escaping of PARSE_FIELDS, also used for name=value databases.
  static KString EncodeField(const TCHAR* text);
  // Undoes EncodeField; a '%' that starts no valid escape stays as it is.
  static KString DecodeField(const TCHAR* text);
  // Splits a PARSE_FIELDS line into decoded fields.
  static void SplitFields(const TCHAR* line, KStringArray& fields);
  // Builds a PARSE_FIELDS line from fields.
  static KString JoinFields(const KStringArray& fields);

 private:
  KString m_strPath;
  CStringCharSetMode m_CharSet;
  int m_nMode = PARSE_LINES;
  KStringArray m_Lines;
  int m_nNext = 0;  // index of the next line to read
  int m_nLine = 0;
  KStringArray m_Fields;
  KString m_strBlockTitle;
};
