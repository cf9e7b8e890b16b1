/*
 * Keeps the list of file types in memory and writes it back to its text file without losing lines
 * it does not understand. Load sorts each line into a type or a raw line, and a raw line remembers
 * how many types stood before it, so that Save can put it back in its place. Types are looked up
 * by title ignoring case, and the first match counts. Changes through Set and Remove stay in
 * memory until Save; SaveType does both in one call.
 */
#include "engine/core/FileTypesDatabase.h"

#include <filesystem>
#include <system_error>

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"
#include "engine/core/FileTypesUtil.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/CaseTables.h"

namespace {

const TCHAR* const kHeader = _T("# Ovindo file types: title&extension list");

struct CDefaultType {
  const TCHAR* title;
  const TCHAR* extensions;
};

const CDefaultType kDefaultTypes[] = {
    {_T("All files"), _T("*.*")},
    {_T("Documents"), _T("*.doc;*.docx;*.odt;*.rtf;*.txt;*.pdf;*.md;*.tex;")},
    {_T("Spreadsheets"), _T("*.xls;*.xlsx;*.ods;*.csv;")},
    {_T("Presentations"), _T("*.ppt;*.pptx;*.odp;")},
    {_T("Pictures"), _T("*.jpg;*.jpeg;*.png;*.gif;*.bmp;*.tif;*.tiff;*.svg;*.webp;*.heic;*.raw;")},
    {_T("Music"), _T("*.mp3;*.ogg;*.oga;*.flac;*.wav;*.m4a;*.aac;*.wma;*.opus;")},
    {_T("Videos"), _T("*.mp4;*.mkv;*.avi;*.mov;*.webm;*.mpg;*.mpeg;*.wmv;")},
    {_T("Archives"), _T("*.zip;*.7z;*.rar;*.tar;*.gz;*.bz2;*.xz;*.zst;")},
    {_T("E-mail"), _T("*.eml;*.mbox;*.msg;*.pst;*.vcf;*.ics;")},
    {_T("Databases"), _T("*.db;*.sqlite;*.sqlite3;*.mdb;*.accdb;*.odb;")},
    {_T("Source code"), _T("*.c;*.cpp;*.h;*.hpp;*.py;*.java;*.js;*.ts;*.go;*.rs;*.sh;*.html;*.css;")},
};

bool FileExists(const KString& path) {
  std::error_code error;
  // The overload with an error code gives false for a failed check instead of throwing.
  return std::filesystem::exists(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), error);
}

}  // namespace

const TCHAR* const CFileTypesDatabase::AllFilesType = _T("*.*");

CFileTypesDatabase::CFileTypesDatabase() : CFileTypesDatabase(CBackupFileNames::GetFileTypesDB()) {}

CFileTypesDatabase::CFileTypesDatabase(const TCHAR* path) : m_strPath(path) { Load(); }

CFileTypesDatabase::~CFileTypesDatabase() = default;

void CFileTypesDatabase::GetDefaultTypes(std::vector<CFileTypeInfo>& types) {
  types.clear();
  for (const CDefaultType& type : kDefaultTypes) types.emplace_back(type.title, type.extensions);
}

void CFileTypesDatabase::Load() {
  m_Types.clear();
  m_RawLines.clear();
  KStringArray lines;
  if (m_strPath.IsEmpty() || !ReadTextDatabase(m_strPath, lines)) {
    // A file that exists but cannot be read must not be taken for a missing one: the list stays
    // empty and m_bUnreadable makes Save refuse, so the user's file is not replaced by the
    // defaults. The built-in types are used when no file is found or the path is empty.
    if (!m_strPath.IsEmpty() && FileExists(m_strPath)) {
      m_bUnreadable = TRUE;
      m_strError = KString(_T("cannot read the file types of ")) + m_strPath;
      return;
    }
    m_RawLines.emplace_back(0, kHeader);
    std::vector<CFileTypeInfo> defaults;
    GetDefaultTypes(defaults);
    for (const CFileTypeInfo& type : defaults) m_Types.push_back(std::make_unique<CFileTypeInfo>(type));
    return;
  }
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    KStringArray fields;
    if (!line.IsEmpty() && line[0] != '#') CDBParser::SplitFields(line, fields);
    if (fields.GetSize() < 2 || fields[0].IsEmpty()) {
      // The number of types read so far marks the place: a comment line after the second type gets
      // 2.
      m_RawLines.emplace_back(m_Types.size(), line);
      continue;
    }
    auto type = std::make_unique<CFileTypeInfo>(fields[0], fields[1]);
    if (fields.GetSize() > 2) {
      // What remains after title and extensions is kept as extra fields, which Save appends again.
      fields.RemoveAt(0, 2);
      type->SetExtraFields(fields);
    }
    m_Types.push_back(std::move(type));
  }
}

BOOL CFileTypesDatabase::Save() {
  if (m_bUnreadable) return FALSE;
  KStringArray lines;
  size_t raw = 0;
  // Runs one step past the last type, so that raw lines at the end of the file are written too.
  for (size_t i = 0; i <= m_Types.size(); ++i) {
    // Raw lines numbered up to i go before type i, so one with number 2 lands between the second
    // and third type. In the last step all remaining ones are written whatever their number.
    for (; raw < m_RawLines.size() && (m_RawLines[raw].first <= i || i == m_Types.size()); ++raw)
      lines.Add(m_RawLines[raw].second);
    if (i == m_Types.size()) break;
    KStringArray fields;
    fields.Add(m_Types[i]->GetTitle());
    fields.Add(m_Types[i]->GetExtensions());
    fields.Append(m_Types[i]->GetExtraFields());
    lines.Add(CDBParser::JoinFields(fields));
  }
  if (WriteTextDatabase(m_strPath, lines, FALSE)) {
    m_strError.Empty();
    return TRUE;
  }
  m_strError = KString(_T("cannot write the file types to ")) + m_strPath;
  return FALSE;
}

int CFileTypesDatabase::IndexOfTitle(const TCHAR* title) const {
  if (!title) return -1;
  for (size_t i = 0; i < m_Types.size(); ++i)
    if (CompareStringsNoCase(m_Types[i]->GetTitle(), title) == 0) return static_cast<int>(i);
  return -1;
}

CFileTypeInfo* CFileTypesDatabase::GetType(int index) {
  return index >= 0 && index < GetSize() ? m_Types[static_cast<size_t>(index)].get() : nullptr;
}

// An unknown title gives index -1, which GetType turns into null.
CFileTypeInfo* CFileTypesDatabase::FindByTitle(const TCHAR* title) { return GetType(IndexOfTitle(title)); }

CFileTypeInfo* CFileTypesDatabase::FindByExtensions(const TCHAR* extensions) {
  if (!extensions) return nullptr;
  for (auto& type : m_Types)
    if (CFileTypesUtil::IsSameExtsList(type->GetExtensions(), extensions)) return type.get();
  return nullptr;
}

// Each part between semicolons is tried as a title first and otherwise read as an extension.
// "Presentations;*.PPT;*.txt" gives the three masks of that type and "*.txt"; "*.PPT" is dropped,
// as duplicates are found ignoring case.
void CFileTypesDatabase::GetMasksOfTypes(const TCHAR* types, KStringArray& masks) {
  masks.RemoveAll();
  if (!types) return;
  KString rest(types);
  while (!rest.IsEmpty()) {
    const int end = rest.Find(TCHAR(';'));
    KString part = end < 0 ? rest : rest.Left(end);
    rest = end < 0 ? KString() : rest.Mid(end + 1);
    part.TrimLeft();
    part.TrimRight();
    if (part.IsEmpty()) continue;
    KStringArray partMasks;
    if (const CFileTypeInfo* type = FindByTitle(part))
      CFileTypesUtil::GetExtsList(partMasks, type->GetExtensions());
    else
      CFileTypesUtil::GetExtsList(partMasks, part);
    for (int i = 0; i < partMasks.GetSize(); ++i)
      if (masks.FindNoCase(partMasks[i]) < 0) masks.Add(partMasks[i]);
  }
}

void CFileTypesDatabase::Set(const CFileTypeInfo& type) {
  const int index = IndexOfTitle(type.GetTitle());
  if (index >= 0) {
    // The stored title keeps its spelling; fields a newer build added stay
    // unless the caller brings its own.
    CFileTypeInfo& stored = *m_Types[static_cast<size_t>(index)];
    stored.SetExtensions(type.GetExtensions());
    if (type.GetExtraFields().GetSize()) stored.SetExtraFields(type.GetExtraFields());
    return;
  }
  m_Types.push_back(std::make_unique<CFileTypeInfo>(type));
}

BOOL CFileTypesDatabase::Remove(const TCHAR* title) {
  const int index = IndexOfTitle(title);
  if (index < 0) return FALSE;
  // Erasing frees the type, so pointers to it from GetType or the Find methods become invalid;
  // those to other types stay good, since each type is allocated on its own.
  m_Types.erase(m_Types.begin() + index);
  for (auto& raw : m_RawLines)
    if (raw.first > static_cast<size_t>(index)) --raw.first;
  return TRUE;
}

BOOL CFileTypesDatabase::SaveType(const CFileTypeInfo& type, int mode) {
  if (mode == SAVE_REMOVE) {
    // A title that is not in the list needs no writing and counts as removed, unless the file
    // could not be read.
    if (!Remove(type.GetTitle())) return !m_bUnreadable;
  } else {
    Set(type);
  }
  // When writing fails the change still stays in memory, and a later Save tries it again.
  return Save();
}
