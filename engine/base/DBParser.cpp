/*
 * Reads a whole text file into memory and then serves it record by record. Parse fills m_Lines and
 * resets the position, so it has to come first; each GetNextLine then replaces m_Fields with the
 * parts of the next record. The static functions escape, split and join fields and need no file.
 */
#include "engine/base/DBParser.h"

namespace {

// Long enough that no record of ours is ever cut into pieces by the reader.
constexpr int kMaxLine = 1 << 24;

int HexValue(TCHAR ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

}  // namespace

CDBParser::CDBParser(const TCHAR* path, CStringCharSetMode mode) : m_strPath(path), m_CharSet(mode) {}

BOOL CDBParser::Parse(int mode) {
  m_nMode = mode;
  m_nNext = 0;
  m_nLine = 0;
  m_Fields.RemoveAll();
  m_strBlockTitle.Empty();
  if (!m_Lines.ReadFromFile(m_strPath, kMaxLine, 1, m_CharSet)) {
    m_Lines.RemoveAll();
    return FALSE;
  }
  // A byte-order mark written by an editor is not part of the first record.
  if (m_Lines.GetSize() > 0 && m_Lines[0].GetLength() > 0 && m_Lines[0][0] == TCHAR(0xFEFF))
    m_Lines[0] = m_Lines[0].Mid(1);
  return TRUE;
}

// Returns 1 only for a record: comments, empty lines and block titles are passed over in the loop.
// The fields are cleared first, so after the end GetField gives empty text.
int CDBParser::GetNextLine() {
  m_Fields.RemoveAll();
  while (m_nNext < m_Lines.GetSize()) {
    KString line = m_Lines[m_nNext++];
    m_nLine = m_nNext;
    if (line.IsEmpty() || line[0] == '#') continue;
    switch (m_nMode) {
      case PARSE_INI: {
        KString trimmed = line;
        trimmed.TrimLeft();
        trimmed.TrimRight();
        if (trimmed.GetLength() >= 2 && trimmed[0] == '[' && trimmed[trimmed.GetLength() - 1] == ']') {
          m_strBlockTitle = trimmed.Mid(1, trimmed.GetLength() - 2);
          // Goes on with the while loop; the title stays in force for the lines that follow, until
          // another title or a new Parse.
          continue;
        }
        if (trimmed.IsEmpty()) continue;
        const int equal = trimmed.Find(TCHAR('='));
        if (equal < 0) {
          m_Fields.Add(trimmed);
        } else {
          KString name = trimmed.Left(equal);
          KString value = trimmed.Mid(equal + 1);
          name.TrimRight();
          value.TrimLeft();
          m_Fields.Add(name);
          m_Fields.Add(value);
        }
        return 1;
      }
      case PARSE_FIELDS:
        SplitFields(line, m_Fields);
        return 1;
      default:
        m_Fields.Add(line);
        return 1;
    }
  }
  return 0;
}

KString CDBParser::GetField(int index) const {
  if (index < 0 || index >= m_Fields.GetSize()) return KString();
  return m_Fields[index];
}

KString CDBParser::EncodeField(const TCHAR* text) {
  KString out;
  if (!text) return out;
  for (const TCHAR* p = text; *p; ++p) {
    switch (*p) {
      case '%': out += _T("%25"); break;
      case '&': out += _T("%26"); break;
      case '#': out += _T("%23"); break;
      case '\r': out += _T("%0D"); break;
      case '\n': out += _T("%0A"); break;
      default: out += *p;
    }
  }
  return out;
}

// For example, "%26" becomes '&' (2 * 16 + 6 = 38), while "%zz" is copied as it stands.
KString CDBParser::DecodeField(const TCHAR* text) {
  KString out;
  if (!text) return out;
  for (const TCHAR* p = text; *p; ++p) {
    if (*p == '%') {
      const int high = HexValue(p[1]);
      // The second digit is looked at only after a valid first one, so a '%' at the end of the
      // text never leads past the terminator.
      const int low = high >= 0 ? HexValue(p[2]) : -1;
      // "%00" is left as it is, since a zero character would end the text.
      if (high >= 0 && low >= 0 && (high | low) != 0) {
        out += TCHAR(high * 16 + low);
        p += 2;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// Cuts before decoding, so an escaped '&' does not separate: "a%26b&c" gives "a&b" and "c". An
// empty line gives one empty field.
void CDBParser::SplitFields(const TCHAR* line, KStringArray& fields) {
  fields.RemoveAll();
  if (!line) return;
  const TCHAR* start = line;
  for (const TCHAR* p = line;; ++p) {
    if (*p == '&' || *p == 0) {
      KString raw;
      raw.AssignCopy(static_cast<int>(p - start), start);
      fields.Add(DecodeField(raw));
      if (*p == 0) break;
      start = p + 1;
    }
  }
}

KString CDBParser::JoinFields(const KStringArray& fields) {
  KString line;
  for (int i = 0; i < fields.GetSize(); ++i) {
    if (i) line += TCHAR('&');
    line += EncodeField(fields[i]);
  }
  return line;
}
