#pragma once
// CFieldRecord: an ordered list of named text fields, the shape in which the
// engine keeps a set, the configuration and other records in its databases.
//
// As lines, each field is "name=value" with the value escaped as
// CDBParser::EncodeField does (so line breaks and '%' survive). A record
// remembers every field it was loaded with; fields this build does not know
// are written back unchanged and in their place, so that a database edited
// by an older build keeps what a newer one stored.
#include <cstdint>

#include "util/KStringArray.h"

class CFieldRecord {
 public:
  int GetSize() const { return m_Names.GetSize(); }
  const KString& GetName(int index) const { return m_Names[index]; }
  const KString& GetValueAt(int index) const { return m_Values[index]; }

  BOOL Has(const TCHAR* name) const { return Find(name) >= 0; }
  // The value, or the default when the field is absent.
  KString Get(const TCHAR* name, const TCHAR* defaultValue = _T("")) const;
  int64_t GetInt(const TCHAR* name, int64_t defaultValue) const;
  // Replaces the first field of that name in place, or appends it.
  void Set(const TCHAR* name, const TCHAR* value);
  void SetInt(const TCHAR* name, int64_t value);
  void Remove(const TCHAR* name);
  // Appends a damaged line to be written back as it stands.
  void AppendRaw(const TCHAR* line);
  void RemoveAll();

  // Parses "name=value" lines. Lines without '=' or with an empty name are
  // reported through badLine (the first one's index) and make the result
  // FALSE; they are kept as they stand (unnamed, found by no name) and
  // written back unchanged, so a damaged line is never lost.
  BOOL FromLines(const KStringArray& lines, int* badLine = nullptr);
  void ToLines(KStringArray& lines) const;
  // One line: "name=value".
  static KString MakeLine(const TCHAR* name, const TCHAR* value);

 private:
  int Find(const TCHAR* name) const;
  KStringArray m_Names;
  KStringArray m_Values;
};
