/*
 * Loads a text file into records of fields, lets callers walk, search and change them in memory,
 * and writes the whole file back on Save. Comment lines are held apart from the records, each with
 * the number of records before it, and Save merges the two lists again by that number. RemoveAt
 * keeps these numbers and the walk position in step with the records. A file that exists but could
 * not be read blocks Save until a later Load succeeds.
 */
#include "engine/base/StructuredDatabase.h"

#include <filesystem>
#include <system_error>

#include "engine/base/DBParser.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr int kMaxLine = 1 << 24;

bool FileExists(const KString& path) {
  std::error_code error;
  return std::filesystem::exists(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), error);
}

// UTF-16LE with a byte-order mark, for databases asked for in that set.
BOOL WriteUnicodeText(const TCHAR* path, const KString& text) {
  CSafeFileWriter writer;
  static const unsigned char kMark[] = {0xFF, 0xFE};
  std::vector<unsigned char> bytes(kMark, kMark + 2);
  for (int i = 0; i < text.GetLength(); ++i) {
    // The low byte goes first, as the mark FF FE announces: U+0041 becomes 41 00.
    bytes.push_back(static_cast<unsigned char>(text[i] & 0xFF));
    bytes.push_back(static_cast<unsigned char>(static_cast<uint16_t>(text[i]) >> 8));
  }
  return writer.Open(path) && writer.Write(bytes.data(), bytes.size()) && writer.Commit();
}

}  // namespace

CStructuredDatabase::CStructuredDatabase(const TCHAR* path, int parseMode, int itemWidth, int flags,
                                         CStringCharSetMode charSet)
    : m_strPath(path),
      m_nParseMode(parseMode == CDBParser::PARSE_LINES ? CDBParser::PARSE_LINES : CDBParser::PARSE_FIELDS),
      m_nItemWidth(parseMode == CDBParser::PARSE_LINES ? 1 : (itemWidth > 0 ? itemWidth : 1)),
      m_CharSet(charSet) {
  // A constructor returns nothing, so a failed load shows only through GetError.
  if (flags & LOAD_ON_OPEN) Load();
}

CStructuredDatabase::~CStructuredDatabase() = default;

BOOL CStructuredDatabase::Load() {
  // Cleared before reading, so a failed load leaves no old records or comments behind.
  RemoveAll();
  m_Comments.clear();
  m_strError.Empty();
  m_bUnreadable = FALSE;
  if (m_strPath.IsEmpty()) {
    m_strError = _T("no database file");
    return FALSE;
  }
  KStringArray lines;
  if (!lines.ReadFromFile(m_strPath, kMaxLine, 1, m_CharSet)) {
    if (!FileExists(m_strPath)) return TRUE;
    m_bUnreadable = TRUE;
    m_strError = KString(_T("cannot read ")) + m_strPath;
    return FALSE;
  }
  // A mark left in place would become part of the first field, or hide the '#' of a comment on the
  // first line.
  if (lines.GetSize() > 0 && lines[0].GetLength() > 0 && lines[0][0] == TCHAR(0xFEFF)) lines[0] = lines[0].Mid(1);
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    if (line.IsEmpty() || line[0] == '#') {
      // The record count so far is the comment's place: for the lines "#a", "x", "#b" the pairs
      // are 0 with "#a" and 1 with "#b".
      m_Comments.emplace_back(m_Records.size(), line);
      continue;
    }
    auto record = std::make_unique<KStringArray>();
    if (m_nParseMode == CDBParser::PARSE_FIELDS)
      CDBParser::SplitFields(line, *record);
    else
      record->Add(CDBParser::DecodeField(line));
    Pad(*record);
    m_Records.push_back(std::move(record));
  }
  return TRUE;
}

KString CStructuredDatabase::MakeLine(const KStringArray& record) const {
  if (m_nParseMode == CDBParser::PARSE_FIELDS) return CDBParser::JoinFields(record);
  return record.GetSize() ? CDBParser::EncodeField(record[0]) : KString();
}

BOOL CStructuredDatabase::Save() {
  // Only Load clears this flag; adding records or calling RemoveAll does not make the file
  // writable again.
  if (m_bUnreadable) {
    m_strError = KString(_T("not saved: the file could not be read and would be lost: ")) + m_strPath;
    return FALSE;
  }
  KString text;
  size_t comment = 0;
  // Runs one step past the last record so that comments at the end of the file are written too.
  for (size_t i = 0; i <= m_Records.size(); ++i) {
    // At the end every comment left is written, also those that stood
    // behind records removed since.
    for (; comment < m_Comments.size() && (m_Comments[comment].first <= i || i == m_Records.size()); ++comment) {
      text += m_Comments[comment].second;
      text += _T("\r\n");
    }
    if (i == m_Records.size()) break;
    // EncodeField writes a leading '#' as %23, so a record never reads back
    // as a comment; a record with no text at all (one empty field) has no
    // line of its own and is not stored.
    const KString line = MakeLine(*m_Records[i]);
    if (line.IsEmpty()) continue;
    text += line;
    text += _T("\r\n");
  }
  const BOOL saved =
      m_CharSet == CHARSET_UNICODE ? WriteUnicodeText(m_strPath, text) : WriteTextDatabaseText(m_strPath, text, m_bPrivate);
  if (saved) {
    m_strError.Empty();
    return TRUE;
  }
  m_strError = KString(_T("cannot write ")) + m_strPath;
  return FALSE;
}

void CStructuredDatabase::Pad(KStringArray& record) const {
  while (record.GetSize() < m_nItemWidth) record.Add(KString());
}

KStringArray* CStructuredDatabase::GetAt(int index) {
  // Each record is allocated by itself, so the pointer stays valid while others are added or
  // removed. It dies when its own record is removed or at the next Load or RemoveAll.
  return index >= 0 && index < GetSize() ? m_Records[static_cast<size_t>(index)].get() : nullptr;
}

const KStringArray* CStructuredDatabase::GetAt(int index) const {
  return index >= 0 && index < GetSize() ? m_Records[static_cast<size_t>(index)].get() : nullptr;
}

KStringArray* CStructuredDatabase::GetFirst() {
  m_nNext = 0;
  return GetNext();
}

KStringArray* CStructuredDatabase::GetNext() {
  if (m_nNext >= m_Records.size()) return nullptr;
  return m_Records[m_nNext++].get();
}

int CStructuredDatabase::Add(const KStringArray& record) {
  auto copy = std::make_unique<KStringArray>(record);
  Pad(*copy);
  m_Records.push_back(std::move(copy));
  return GetSize() - 1;
}

void CStructuredDatabase::RemoveAt(int index) {
  if (index < 0 || index >= GetSize()) return;
  m_Records.erase(m_Records.begin() + index);
  // Comments behind the removed record move up by one. With a comment at 2, removing record 1
  // makes it 1, still in front of the same record; one directly before the removed record keeps
  // its number.
  for (auto& comment : m_Comments)
    if (comment.first > static_cast<size_t>(index)) --comment.first;
  // Keeps a walk from skipping a record: after GetFirst the position is 1, and removing record 0
  // sets it back to 0, where the former record 1 now stands.
  if (m_nNext > static_cast<size_t>(index)) --m_nNext;
}

int CStructuredDatabase::Find(int column, const TCHAR* value, int start) const {
  if (column < 0 || !value) return -1;
  for (int i = start < 0 ? 0 : start; i < GetSize(); ++i) {
    const KStringArray& record = *m_Records[static_cast<size_t>(i)];
    // Records may differ in length, so one too short for the column is passed over.
    if (column < record.GetSize() && record[column] == value) return i;
  }
  return -1;
}

int CStructuredDatabase::DeleteByColumn(int column, const TCHAR* value) {
  int removed = 0;
  // The search goes on at the same index because the next record has moved into it. The value must
  // not point into a record of this database, as removing that record would free it.
  for (int index = Find(column, value); index >= 0; index = Find(column, value, index)) {
    RemoveAt(index);
    ++removed;
  }
  return removed;
}

void CStructuredDatabase::RemoveAll() {
  // Comments stay, and a Save after this still writes them.
  m_Records.clear();
  m_nNext = 0;
}
