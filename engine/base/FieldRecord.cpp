/*
 * Keeps names and values in two parallel arrays where the same index means the same field, so
 * adding or removing must touch both. FromLines decodes the values and ToLines encodes them again;
 * in between they are plain text, except for damaged lines, which are held raw under an empty
 * name.
 */
#include "engine/base/FieldRecord.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "engine/base/DBParser.h"
#include "util/CharSet.h"

int CFieldRecord::Find(const TCHAR* name) const {
  // An empty name must not match, or a lookup could find, and Set overwrite, a damaged line kept
  // without a name.
  if (!name || !*name) return -1;
  return m_Names.Find(name);
}

KString CFieldRecord::Get(const TCHAR* name, const TCHAR* defaultValue) const {
  const int index = Find(name);
  return index < 0 ? KString(defaultValue) : m_Values[index];
}

int64_t CFieldRecord::GetInt(const TCHAR* name, int64_t defaultValue) const {
  const int index = Find(name);
  if (index < 0) return defaultValue;
  const std::string text = static_cast<const char*>(CImmutableANSIString(m_Values[index], CP_UTF8));
  if (text.empty()) return defaultValue;
  // strtoll sets errno only on failure, so an older error has to be cleared before the check
  // below.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // A value that is no number (or out of range) is as good as absent.
  if (errno != 0 || end == text.c_str() || *end != 0) return defaultValue;
  return value;
}

void CFieldRecord::Set(const TCHAR* name, const TCHAR* value) {
  const int index = Find(name);
  if (index >= 0) {
    m_Values[index] = value;
  } else {
    m_Names.Add(name);
    m_Values.Add(value);
  }
}

void CFieldRecord::SetInt(const TCHAR* name, int64_t value) {
  KString text;
  text.Format(_T("%I64d"), value);
  Set(name, text);
}

void CFieldRecord::Remove(const TCHAR* name) {
  const int index = Find(name);
  if (index >= 0) {
    m_Names.RemoveAt(index);
    m_Values.RemoveAt(index);
  }
}

void CFieldRecord::AppendRaw(const TCHAR* line) {
  m_Names.Add(KString());
  m_Values.Add(line);
}

void CFieldRecord::RemoveAll() {
  m_Names.RemoveAll();
  m_Values.RemoveAll();
}

BOOL CFieldRecord::FromLines(const KStringArray& lines, int* badLine) {
  RemoveAll();
  BOOL good = TRUE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    const int equal = line.Find(TCHAR('='));
    // Covers both a line without '=' (-1) and one with an empty name (0).
    if (equal <= 0) {
      if (good && badLine) *badLine = i;
      good = FALSE;
      // Kept as it stands (an unnamed field) so that saving loses nothing.
      m_Names.Add(KString());
      m_Values.Add(line);
      continue;
    }
    // The first '=' divides the line: "a=b=c" gives the name "a" and the value "b=c".
    m_Names.Add(line.Left(equal));
    m_Values.Add(CDBParser::DecodeField(line.Mid(equal + 1)));
  }
  return good;
}

// Appends without clearing the array, so a caller can put lines of its own first.
void CFieldRecord::ToLines(KStringArray& lines) const {
  for (int i = 0; i < m_Names.GetSize(); ++i)
    lines.Add(m_Names[i].IsEmpty() ? m_Values[i] : MakeLine(m_Names[i], m_Values[i]));
}

KString CFieldRecord::MakeLine(const TCHAR* name, const TCHAR* value) {
  return KString(name) + _T("=") + CDBParser::EncodeField(value);
}
