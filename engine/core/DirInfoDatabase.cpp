#include "engine/core/DirInfoDatabase.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "engine/base/DBParser.h"
#include "engine/base/FieldRecord.h"
#include "engine/base/ReserveState.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/GuidText.h"
#include "util/LockSemaphore.h"
#include "util/RegUtil.h"

namespace {

constexpr const TCHAR* kComment = _T("# Ovindo backup sets");
constexpr const TCHAR* kVersionField = _T("OvindoSets");
constexpr const TCHAR* kSetLine = _T("[set]");

CFieldRecord RecordOf(const KStringArray& fields) {
  CFieldRecord record;
  record.FromLines(fields);
  return record;
}

// The record of `set` among `sets`: by identity, or, for a set and a record
// that both have none (made by an older build or by hand), by name. A new set
// never takes the place of a set that has an identity.
int FindRecord(const std::vector<KStringArray>& sets, const CReserveSet& set) {
  for (size_t i = 0; i < sets.size(); ++i) {
    const CFieldRecord record = RecordOf(sets[i]);
    const KString id = record.Get(_T("Id"));
    if (!set.m_strId.IsEmpty() ? id == set.m_strId
                               : (id.IsEmpty() && !set.m_strName.IsEmpty() && record.Get(_T("Name")) == set.m_strName))
      return static_cast<int>(i);
  }
  return -1;
}

// The first value of a field of a record, decoded (as CFieldRecord::Get
// finds it); only that field is decoded.
KString FieldOf(const KStringArray& record, const TCHAR* field) {
  const int length = KStrLen(field);
  for (int i = 0; i < record.GetSize(); ++i) {
    const KString& line = record[i];
    if (line.GetLength() > length && line[length] == '=' && line.Left(length) == field)
      return CDBParser::DecodeField(line.Mid(length + 1));
  }
  return KString();
}

// The folder a record's set keeps its backups, catalogs and log in.
KString FolderOf(const KStringArray& record) {
  return CReserveSet::GetFolderNameOf(FieldOf(record, _T("Name")), FieldOf(record, _T("Id")));
}

// A name no other set uses, made from the description: neither the name
// itself nor the folder it gives (a name with '/' shares the folder of one
// with '_' there).
KString UniqueName(const std::vector<KStringArray>& sets, const KString& description, int self) {
  KString base = description;
  base.TrimLeft();
  base.TrimRight();
  base.Replace(TCHAR('/'), TCHAR('_'));
  if (!base.IsEmpty() && base[0] == '.') base.SetAt(0, TCHAR('_'));
  std::vector<KString> taken;
  for (size_t i = 0; i < sets.size(); ++i)
    if (static_cast<int>(i) != self) taken.push_back(FolderOf(sets[i]));
  KString name = base;
  for (int n = 2;; ++n) {
    if (std::find(taken.begin(), taken.end(), CReserveSet::GetFolderNameOf(name, KString())) == taken.end())
      return name;
    name.Format(_T("%s (%d)"), static_cast<const TCHAR*>(base), n);
  }
}

// How a set left out for its folder is reported.
KString FolderTakenText(const KStringArray& record, const KStringArray& owner, const KString& folder) {
  KString text;
  text.Format(_T("The backup set \"%s\" is refused: its backups, catalogs and log would go to the folder \"%s\" "
                 "of the backup set \"%s\"."),
              static_cast<const TCHAR*>(FieldOf(record, _T("Description"))), static_cast<const TCHAR*>(folder),
              static_cast<const TCHAR*>(FieldOf(owner, _T("Description"))));
  return text;
}

// Whether a record's name, description and group can stand on one line (see
// CReserveSet::AreNamesCorrect); only those fields are decoded, so that a
// large file reads at the same pace.
BOOL RecordNamesCorrect(const KStringArray& record, KString* error) {
  CReserveSet names;
  for (int i = 0; i < record.GetSize(); ++i) {
    const KString& line = record[i];
    const int equal = line.Find(TCHAR('='));
    if (equal <= 0) continue;
    const KString name = line.Left(equal);
    KString* field = CompareStringsNoCase(name, _T("Name")) == 0          ? &names.m_strName
                     : CompareStringsNoCase(name, _T("Description")) == 0 ? &names.m_strDescription
                     : CompareStringsNoCase(name, _T("Group")) == 0       ? &names.m_strGroupName
                                                                          : nullptr;
    if (!field) continue;
    const KString value = CDBParser::DecodeField(line.Mid(equal + 1));
    // A later field of the same name is checked too: no reader may see a break.
    if (!CReserveSet::IsCorrectName(value) || field->IsEmpty()) *field = value;
  }
  return names.AreNamesCorrect(error);
}

}  // namespace

CDirInfoDatabase::CDirInfoDatabase(int) : m_strFile(CReserveState::GetSetsFile()) { Load(); }

CDirInfoDatabase::CDirInfoDatabase(const TCHAR* file, int) : m_strFile(file) { Load(); }

CDirInfoDatabase::~CDirInfoDatabase() = default;

void CDirInfoDatabase::Load() {
  m_Sets.clear();
  m_nNext = 0;
  m_Skipped.RemoveAll();
  m_SharedFolders.RemoveAll();
  m_bCorrect = ReadSets(m_strFile, m_Sets, nullptr, &m_strError, &m_Skipped, &m_SharedFolders);
  if (!m_bCorrect) m_Sets.clear();
}

CDirInfo* CDirInfoDatabase::GetNext() {
  if (m_nNext >= m_Sets.size()) return nullptr;
  return new CDirInfo(m_Sets[m_nNext++]);
}

BOOL CDirInfoDatabase::GetNext(KStringArray& fields) {
  if (m_nNext >= m_Sets.size()) return FALSE;
  fields = m_Sets[m_nNext++];
  return TRUE;
}

void CDirInfoDatabase::Delete(CDirInfo*& set) {
  delete set;
  set = nullptr;
}

int CDirInfoDatabase::GetSetsUsingKey(const TCHAR* keyName, KStringArray& descriptions) {
  descriptions.RemoveAll();
  if (!keyName || !*keyName) return 0;
  CDirInfoDatabase database(1);
  while (CDirInfo* set = database.GetNext()) {
    std::unique_ptr<CDirInfo> owned(set);
    if (set->m_strKeyName == keyName) descriptions.Add(set->GetDisplayDescription());
  }
  return descriptions.GetSize();
}

BOOL CDirInfoDatabase::ReplaceDatabaseFile(const TCHAR* file) {
  std::vector<KStringArray> sets;
  KStringArray header, shared;
  KString error;
  if (!ReadSets(file, sets, &header, &error, nullptr, &shared)) return FALSE;
  // A database in which two sets would share a folder replaces nothing.
  if (shared.GetSize()) return FALSE;
  BOOL written;
  {
    CSetsFileLock lock(m_strFile);
    written = WriteSets(m_strFile, sets, &header);
  }
  if (written) Load();
  return written;
}

int CDirInfoDatabase::Save(CDirInfo& set) {
  const int result = StoreSet(m_strFile, set);
  if (result == CDirInfo::SAVE_OK) {
    const size_t next = m_nNext;
    Load();
    m_nNext = next;
  }
  return result;
}

int CDirInfoDatabase::StoreSet(const TCHAR* file, CReserveSet& set) {
  if (!set.IsCorrectDescription() || !set.AreNamesCorrect()) return CDirInfo::SAVE_FAILED;
  CSetsFileLock lock(file);
  std::vector<KStringArray> sets;
  KStringArray header;
  // A file that is there but unreadable or not ours is never overwritten.
  if (IsFileExist(file) && !ReadRecords(file, sets, &header, nullptr)) return CDirInfo::SAVE_FAILED;
  const int self = FindRecord(sets, set);
  for (size_t i = 0; i < sets.size(); ++i) {
    if (static_cast<int>(i) == self) continue;
    if (CompareStringsNoCase(RecordOf(sets[i]).Get(_T("Description")), set.m_strDescription) == 0)
      return CDirInfo::SAVE_DESCRIPTION_USED;
  }
  // Identity and name are given on the copy that is written, and taken over
  // by the set only once it is stored.
  CReserveSet stored(set);
  if (stored.m_strId.IsEmpty()) stored.m_strId = GenerateGUIDString();
  if (self < 0 && stored.m_nCreatedTime == 0) stored.m_nCreatedTime = static_cast<int64_t>(std::time(nullptr));
  // Names name the set's folders, so no two sets share one. A set there is
  // keeps its name and so its folder, where its backups are; one that an
  // earlier set's folder kept out of the database (ReadSets) cannot be
  // stored. A new set gets a name of its own.
  if (self >= 0 && !stored.m_strName.IsEmpty()) {
    const KString folder = CReserveSet::GetFolderNameOf(stored.m_strName, stored.m_strId);
    for (int i = 0; i < self; ++i)
      if (FolderOf(sets[i]) == folder) return CDirInfo::SAVE_FAILED;
  } else {
    stored.m_strName = UniqueName(sets, stored.m_strName.IsEmpty() ? stored.m_strDescription : stored.m_strName, self);
  }
  KStringArray fields;
  stored.ToFields(fields);
  if (self >= 0)
    sets[self] = fields;
  else
    sets.push_back(fields);
  if (!WriteSets(file, sets, &header)) return CDirInfo::SAVE_FAILED;
  set.m_strId = stored.m_strId;
  set.m_strName = stored.m_strName;
  set.m_nCreatedTime = stored.m_nCreatedTime;
  return CDirInfo::SAVE_OK;
}

BOOL CDirInfoDatabase::RemoveSet(const TCHAR* file, const CReserveSet& set) {
  CSetsFileLock lock(file);
  if (!IsFileExist(file)) return TRUE;
  std::vector<KStringArray> sets;
  KStringArray header;
  if (!ReadRecords(file, sets, &header, nullptr)) return FALSE;
  const int self = FindRecord(sets, set);
  if (self < 0) return TRUE;
  sets.erase(sets.begin() + self);
  return WriteSets(file, sets, &header);
}

BOOL CDirInfoDatabase::ReadSets(const TCHAR* file, std::vector<KStringArray>& sets, KStringArray* header,
                                KString* error, KStringArray* skipped, KStringArray* sharedFolders) {
  if (!ReadRecords(file, sets, header, error)) return FALSE;
  size_t kept = 0;
  // Folder -> the record that has it. Two sets whose names give one folder
  // ("a/b" and "a_b", written by an older build or by hand) would run into
  // each other's backups: the first keeps it, a later one is left out and
  // reported, and stays in the file as it is.
  std::map<std::basic_string<TCHAR>, size_t> folders;
  for (size_t i = 0; i < sets.size(); ++i) {
    KString why;
    if (!RecordNamesCorrect(sets[i], &why)) {
      if (skipped) skipped->Add(why);
      continue;
    }
    const KString folder = FolderOf(sets[i]);
    const std::basic_string<TCHAR> key(static_cast<const TCHAR*>(folder));
    const auto owner = folders.find(key);
    if (owner != folders.end()) {
      const KString why = FolderTakenText(sets[i], sets[owner->second], folder);
      if (skipped) skipped->Add(why);
      if (sharedFolders) sharedFolders->Add(why);
      continue;
    }
    folders.emplace(key, kept);
    if (kept != i) sets[kept] = std::move(sets[i]);
    ++kept;
  }
  sets.resize(kept);
  return TRUE;
}

BOOL CDirInfoDatabase::ReadRecords(const TCHAR* file, std::vector<KStringArray>& sets, KStringArray* header,
                                   KString* error) {
  sets.clear();
  if (header) header->RemoveAll();
  KStringArray lines;
  if (!ReadTextDatabase(file, lines)) {
    if (error) error->Format(_T("The sets database %s cannot be read."), file);
    return FALSE;
  }
  // A file made empty on purpose (a new set template) is a database that
  // holds no sets yet; its header is written with its first set.
  if (lines.GetSize() == 0 && GetFileLength(file) == 0) {
    if (error) error->Empty();
    return TRUE;
  }
  bool versionSeen = false;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    if (line.IsEmpty() || line[0] == '#') continue;
    if (!versionSeen) {
      const int equal = line.Find(TCHAR('='));
      if (equal <= 0 || line.Left(equal) != kVersionField || ruTextToInt(line.Mid(equal + 1)) < 1) {
        if (error) error->Format(_T("%s is not a sets database (line %d)."), file, i + 1);
        sets.clear();
        return FALSE;
      }
      versionSeen = true;
      continue;
    }
    if (line == kSetLine) {
      // The set's lines up to the next set line join its record at once:
      // added one by one, each record would move a score of times.
      int end = i + 1;
      int count = 0;
      for (; end < lines.GetSize() && lines[end] != kSetLine; ++end)
        if (!lines[end].IsEmpty() && lines[end][0] != '#') ++count;
      KStringArray& record = sets.emplace_back();
      record.SetSize(count);
      int at = 0;
      for (int j = i + 1; j < end; ++j)
        if (!lines[j].IsEmpty() && lines[j][0] != '#') record[at++] = lines[j];
      i = end - 1;
      continue;
    }
    if (sets.empty()) {
      if (header) header->Add(line);
    } else {
      sets.back().Add(line);
    }
  }
  if (!versionSeen) {
    if (error) error->Format(_T("%s is not a sets database (it is empty)."), file);
    return FALSE;
  }
  if (error) error->Empty();
  return TRUE;
}

BOOL CDirInfoDatabase::WriteSets(const TCHAR* file, const std::vector<KStringArray>& sets, const KStringArray* header) {
  KStringArray lines;
  lines.Add(kComment);
  lines.Add(CFieldRecord::MakeLine(kVersionField, KString().Format(_T("%d"), FORMAT_VERSION)));
  if (header) lines.Append(*header);
  for (const KStringArray& set : sets) {
    lines.Add(kSetLine);
    lines.Append(set);
  }
  return WriteTextDatabase(file, lines, TRUE);
}
