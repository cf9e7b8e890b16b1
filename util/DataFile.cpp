#include "util/DataFile.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "util/FileAPI.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"

namespace {

// Lines are read in pieces of this size and joined again, so a value of any
// length reads back whole.
constexpr int kLinePiece = 16384;


bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && IsBlank(text[first]))
    ++first;
  while (last > first && IsBlank(text[last - 1]))
    --last;
  return text.substr(first, last - first);
}

bool HasLineBreak(const TCHAR* text) {
  for (; text && *text; ++text)
    if (*text == '\r' || *text == '\n')
      return true;
  return false;
}

// A name and value that the reader gives back as they are; anything else
// would change other entries when the file is read again.
bool CanWrite(const TCHAR* name, const TCHAR* value) {
  if (name == nullptr || value == nullptr || HasLineBreak(name) || HasLineBreak(value))
    return false;
  if (*name == '#')
    return false;
  for (const TCHAR* c = name; *c; ++c)
    if (*c == '=')
      return false;
  return true;
}

BOOL WriteWhole(const TCHAR* path, const std::string& text) {
  CSafeFileWriter file;
  if (!file.Open(path, _SH_DENYWR) || !file.Write(text.data(), text.size()))
    return FALSE;
  return file.Commit();
}

}  // namespace

BOOL CDataFile::Load(const TCHAR* path) {
  if (path == nullptr)
    return FALSE;
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  if (file.IsFailed())
    return FALSE;
  KStringArray names, values;
  std::vector<char> piece(kLinePiece);
  std::string line;
  for (;;) {
    line.clear();
    bool read = false;
    while (file.get_string(piece.data(), kLinePiece)) {
      read = true;
      const size_t length = std::strlen(piece.data());
      line.append(piece.data(), length);
      if (length + 1 < static_cast<size_t>(kLinePiece) || piece[length - 1] == '\n')
        break;
    }
    if (file.GetError() != 0)
      return FALSE;  // a file read only in part would lose entries on the next Save
    if (!read)
      break;
    if (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == '#')
      continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    names.Add(KString::GetStringFromANSI(Trimmed(line.substr(0, equals)).c_str()));
    values.Add(KString::GetStringFromANSI(Trimmed(line.substr(equals + 1)).c_str()));
  }
  m_Names = names;
  m_Values = values;
  return TRUE;
}

BOOL CDataFile::Save(const TCHAR* path) const {
  std::string text;
  for (int i = 0; i < m_Names.GetSize(); ++i) {
    if (!CanWrite(m_Names[i], m_Values[i])) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    text += NativeText(static_cast<const TCHAR*>(m_Names[i]));
    text += '=';
    text += NativeText(static_cast<const TCHAR*>(m_Values[i]));
    text += "\r\n";
  }
  return WriteWhole(path, text);
}

int CDataFile::FindName(const TCHAR* name) const { return name ? m_Names.Find(name) : -1; }

KString CDataFile::GetValue(const TCHAR* name) const {
  const int index = FindName(name);
  return index < 0 ? KString() : m_Values[index];
}

int CDataFile::GetIntValue(const TCHAR* name) const {
  const KString value = GetValue(name);
  if (value.IsEmpty())
    return -1;
  // The C runtime's rules: leading white space, a sign, then digits up to
  // the first other character; out of range gives the nearest limit.
  const TCHAR* c = value;
  while (*c == ' ' || (*c >= '\t' && *c <= '\r'))
    ++c;
  const bool negative = *c == '-';
  if (*c == '-' || *c == '+')
    ++c;
  long long number = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    number = number * 10 + (*c - '0');
    if (number > static_cast<long long>(INT_MAX) + 1)
      number = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative)
    return static_cast<int>(-number);
  return number > INT_MAX ? INT_MAX : static_cast<int>(number);
}

int CDataFile::SetValue(const TCHAR* name, const TCHAR* value) {
  const int index = FindName(name);
  if (index >= 0) {
    m_Values[index] = value;
    return 1;
  }
  m_Names.Add(name);
  m_Values.Add(value);
  return 0;
}

int CDataFile::SetValue(const TCHAR* name, unsigned value) {
  KString text;
  text.Format(_T("%u"), value);
  return SetValue(name, static_cast<const TCHAR*>(text));
}

int CDataFile::RemoveValue(const TCHAR* name) {
  const int index = FindName(name);
  if (index < 0)
    return 0;
  m_Names.RemoveAt(index);
  m_Values.RemoveAt(index);
  return 1;
}

BOOL CDataFile::WriteCommentedValues(const TCHAR* path, const CCommentedValue* records, int count) {
  if (count < 0 || (records == nullptr && count > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string text;
  for (int i = 0; i < count; ++i) {
    const CCommentedValue& record = records[i];
    if (!CanWrite(record.name, record.value) || HasLineBreak(record.comment)) {
      SetLastError(ERROR_INVALID_DATA);
      return FALSE;
    }
    text += "\n\n# ";
    text += NativeText(record.comment);
    text += '\n';
    text += NativeText(record.name);
    text += '=';
    text += NativeText(record.value);
    text += "\r\n";
  }
  return WriteWhole(path, text);
}
