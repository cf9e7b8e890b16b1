/*
 * Holds the rules of a backup set: which files a run takes, how the set's files and folders are
 * called, and how its properties become a field record and return. ToFields works through ToRecord
 * and FromFields through FromRecord, so a new property needs a line in both; m_Record carries the
 * other fields from a load to the next save. File names come from SafeFileName over the set's name
 * or, when that is empty, its identity. A renamed set therefore looks for its log, catalogs and
 * storage folder under new paths. Folders are compared by prefix, after decoding and with a slash
 * at their end.
 */
#include "engine/core/ReserveSet.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/storages/StorageKind.h"
#include "engine/base/TextDatabaseFile.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileHandle.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"
#include "util/CharSet.h"
#include "util/RegUtil.h"

namespace {

// The moments as the language texts number them; also the field names.
constexpr int kCommandMoments[CReserveSet::COMMANDS_COUNT] = {2760, 2761, 2762, 2763, 2764};

// Replacing each '/' keeps the result a single path component, and replacing a leading '.' keeps
// it from being hidden or from being "." or "..". For example "../x" first becomes ".._x" and then
// "_._x". Dots further on stay, and an empty name stays empty, so callers that need a name must
// supply a fallback.
KString SafeFileName(const KString& name) {
  KString safe = name;
  safe.Replace(TCHAR('/'), TCHAR('_'));
  if (!safe.IsEmpty() && safe[0] == '.') safe.SetAt(0, TCHAR('_'));
  return safe;
}

// Takes out the old numbered entries before writing the new ones, because ToRecord starts from the
// record as loaded. With three old entries and one new one, numbers 1 and 2 would otherwise stay
// and LoadList would read them back.
void SaveList(CFieldRecord& record, const TCHAR* prefix, const KStringArray& list) {
  KString name;
  for (int i = 0;; ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    if (!record.Has(name)) break;
    record.Remove(name);
  }
  for (int i = 0; i < list.GetSize(); ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    record.Set(name, list[i]);
  }
}

// Reads from number 0 up to the first missing one, so the numbering must have no gap: entries 0, 1
// and 3 give a list of two.
void LoadList(const CFieldRecord& record, const TCHAR* prefix, KStringArray& list) {
  list.RemoveAll();
  KString name;
  for (int i = 0;; ++i) {
    name.Format(_T("%s.%d"), prefix, i);
    if (!record.Has(name)) break;
    list.Add(record.Get(name));
  }
}

bool SetEndsWithNoCase(const KString& text, const TCHAR* tail) {
  const int length = KStrLen(tail);
  // The length test has to come first, since a text shorter than the tail would put the pointer
  // before its start.
  return text.GetLength() >= length &&
         CompareStringsNoCase(static_cast<const TCHAR*>(text) + text.GetLength() - length, tail) == 0;
}

// `path` is `folder` or lies below it; both end with '/'.
bool IsPathInFolder(const KString& path, const KString& folder) {
  // The '/' at the end of `folder` keeps "/home/annex/" from counting as part of "/home/ann/". An
  // empty folder is refused because an empty prefix would match every path.
  return !folder.IsEmpty() && path.GetLength() >= folder.GetLength() && path.Left(folder.GetLength()) == folder;
}

// An empty folder stays empty; a slash added to it would turn it into the root "/".
KString FolderWithSlash(KString folder) {
  if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != '/') folder += TCHAR('/');
  return folder;
}

// The source folders of a list, decoded for this user, each ending with
// '/'; registry keys and single files are no folders.
KStringArray DecodedSourceFolders(const CFileFilterList& list) {
  KStringArray folders;
  for (int i = 0; i < list.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = list.GetItem(i);
    if (item->IsRegistryPath() || !item->IsFolder()) continue;
    // Stored paths may begin with a variable such as "$(Documents)", so they are decoded before
    // being compared with real paths.
    folders.Add(FolderWithSlash(CPathVariablesContainer::GetDecodedPath(item->GetPath())));
  }
  return folders;
}

// "Include.<n>" and "Exclude.<n>": their values are items whose parts carry
// an escaping of their own (CIncludeFileFilterItem::ToField).
bool IsFilterItemField(const KString& name) {
  for (const TCHAR* prefix : {_T("Include."), _T("Exclude.")}) {
    const int length = KStrLen(prefix);
    // "Include.12" is an item field. "Include." has no number and "Include.Count" no digits, so
    // both are treated as ordinary fields.
    if (name.GetLength() <= length || name.Left(length) != prefix) continue;
    for (int i = length; i < name.GetLength(); ++i)
      if (name[i] < '0' || name[i] > '9') return false;
    return true;
  }
  return false;
}

// Whether `change` altered the text.
bool Changed(KString& text, const std::function<void(KString&)>& change) {
  const KString before = text;
  change(text);
  return text != before;
}

}  // namespace

CReserveSet::CReserveSet() = default;

void CReserveSet::Copy(const CReserveSet* other) {
  if (other && other != this) *this = *other;
}

BOOL CReserveSet::IsThisBackupSet(const TCHAR* name) const {
  if (!name || !*name) return FALSE;
  if (!m_strName.IsEmpty() && m_strName == name) return TRUE;
  if (!m_strDescription.IsEmpty() && CompareStringsNoCase(m_strDescription, name) == 0) return TRUE;
  return IsLocalArchive() && !m_strArchiveFile.IsEmpty() && m_strArchiveFile == name;
}

BOOL CReserveSet::IsThisBackupSet(const CReserveSet* other) const {
  if (!other) return FALSE;
  if (other == this) return TRUE;
  // Once either set has an identity, the identities alone decide, so a stored set and an unstored
  // one differ even under the same name. Names count only while neither has an identity, and two
  // empty names do not match.
  if (!m_strId.IsEmpty() || !other->m_strId.IsEmpty()) return m_strId == other->m_strId;
  return !m_strName.IsEmpty() && m_strName == other->m_strName;
}

KString CReserveSet::GetDisplayDescription() const { return m_strDescription.IsEmpty() ? m_strName : m_strDescription; }

BOOL CReserveSet::IsCorrectDescription() const { return IsCorrectDescription(m_strDescription); }

BOOL CReserveSet::IsCorrectDescription(const TCHAR* description) {
  const int length = KStrLen(description);
  if (length == 0 || length > MAX_DESCRIPTION) return FALSE;
  // Blanks pass the character test below, so a description of blanks alone has to be caught
  // separately.
  BOOL visible = FALSE;
  for (int i = 0; i < length; ++i) {
    const TCHAR ch = description[i];
    if (ch < 0x20 || ch == 0x7F || ch == '/') return FALSE;
    if (ch != ' ') visible = TRUE;
  }
  return visible;
}

BOOL CReserveSet::IsCorrectName(const KString& text) {
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] == '\r' || text[i] == '\n' || text[i] == 0) return FALSE;
  return TRUE;
}

BOOL CReserveSet::AreNamesCorrect(KString* error) const {
  if (IsCorrectName(m_strName) && IsCorrectName(m_strDescription) && IsCorrectName(m_strGroupName)) return TRUE;
  // The text shown is there to identify the set: the description, else the name, else the group.
  // It need not be the one that failed the test.
  if (error) {
    // The message stays on one line itself: the breaks are shown, not made.
    KString shown = m_strDescription.IsEmpty() ? m_strName : m_strDescription;
    if (shown.IsEmpty()) shown = m_strGroupName;
    KString visible;
    for (int i = 0; i < shown.GetLength(); ++i) {
      const TCHAR c = shown[i];
      if (c == '\r') visible += _T("\\r");
      else if (c == '\n') visible += _T("\\n");
      else if (c == 0) visible += _T("\\0");
      else visible += c;
    }
    error->Format(_T("The backup set \"%s\" is refused: its name, description or group holds a line break or a NUL ")
                  _T("character."),
                  static_cast<const TCHAR*>(visible));
  }
  return FALSE;
}

const CSMTPMailInfo* CReserveSet::GetOwnMailAccount() const {
  // The pointer leads into this set and must not outlive it; an incomplete account gives null.
  return m_SMTPInfo.IsAllFieldsExist() ? &m_SMTPInfo : nullptr;
}

BOOL CReserveSet::IsLocalArchive() const { return CStorageKind::Of(*this).LocalFiles; }

BOOL CReserveSet::IsVersionControlAvailable() const {
  // A zip copy holds one copy; what was mailed cannot be removed again.
  return !IsZipCopyStorage() && m_nStorageType != STORAGE_EMAIL;
}

void CReserveSet::CheckZIPExtension(KString& path) {
  if (path.IsEmpty()) return;
  const int slash = path.ReverseFind(TCHAR('/'));
  // A dot before the last slash belongs to a folder, so "/a.b/c" has no extension and becomes
  // "/a.b/c.zip".
  const int dot = path.ReverseFind(TCHAR('.'));
  KString extension = dot > slash ? path.Mid(dot) : KString();
  if (CompareStringsNoCase(extension, _T(".zip")) == 0) return;
  // Another extension is replaced, "/a/b.tar" giving "/a/b.zip". A dot that begins the file name
  // starts no extension, so "/a/.b" is kept whole and gives "/a/.b.zip".
  if (dot > slash + 1) path = path.Left(dot);
  path += _T(".zip");
}

// Each step acts only on what still needs it, so a second call in a row changes nothing and
// returns FALSE.
BOOL CReserveSet::AutoConfigureStorage() {
  BOOL changed = FALSE;
  if (m_strName.IsEmpty() && IsCorrectDescription()) {
    // A name already given is kept, because folder and file names are built from it. A correct
    // description holds no '/', so only a leading '.' is altered here: ".cache" gives "_cache".
    m_strName = SafeFileName(m_strDescription);
    changed = TRUE;
  }
  const bool folderKind = m_nStorageType == STORAGE_FOLDER || m_nStorageType == STORAGE_REMOVABLE ||
                          m_nStorageType == STORAGE_ZIP_COPY_FOLDER;
  if (folderKind && !m_strStoragePath.IsEmpty() && m_strStoragePath[m_strStoragePath.GetLength() - 1] != '/') {
    m_strStoragePath += TCHAR('/');
    changed = TRUE;
  }
  if (!m_strArchiveFile.IsEmpty()) {
    const KString before = m_strArchiveFile;
    CheckZIPExtension(m_strArchiveFile);
    changed |= before != m_strArchiveFile;
  }
  return changed;
}

KString CReserveSet::GetChildFileName(const TCHAR* extension) const {
  // The identity stands in for a missing name, and "unnamed" for both, so that the file name is
  // more than the extension.
  KString base = SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName);
  if (base.IsEmpty()) base = _T("unnamed");
  return GetFNFromSessionBackupHome(_T("sets"), 1) + base + extension;
}

KString CReserveSet::GetRootCatalogFolder() const {
  // This is the same base as in GetStorageSetName. Two sets with one folder name would share this
  // catalog folder too, and DeleteCatalogFiles called for one would remove the catalogs of both.
  KString base = SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName);
  if (base.IsEmpty()) base = _T("unnamed");
  return GetLocalStorageFolder(_T("conf")) + base + _T("/");
}

// Each test can only refuse the file, so it must pass them all, and an exclusion wins over an
// inclusion.
BOOL CReserveSet::IsFileToBackup(const CFileSearcher::CFileInfo& info) const {
  if (!m_IncludeList.Matches(info)) return FALSE;
  if (m_ExcludeList.Matches(info.m_strName)) return FALSE;
  const int slash = info.m_strName.ReverseFind(TCHAR('/'));
  // When the name has no slash, ReverseFind gives -1 and the last component starts at position 0,
  // which is the whole text.
  if (IsLeftOutByFilterFlags(static_cast<const TCHAR*>(info.m_strName) + slash + 1, info.m_nAttributes, FALSE))
    return FALSE;
  const int64_t modified = static_cast<int64_t>(info.m_stat.st_mtime);
  // Both ends of the date range are inclusive, and a limit of 0 or less is off. With a start of
  // 1000, a file modified at 1000 is taken and one modified at 999 is not.
  if (m_nDateLimitFrom > 0 && modified < m_nDateLimitFrom) return FALSE;
  if (m_nDateLimitTo > 0 && modified > m_nDateLimitTo) return FALSE;
  const int64_t size = static_cast<int64_t>(info.m_stat.st_size);
  // A size equal to a limit passes: with a minimum of 100 and a maximum of 200, files of 100 to
  // 200 bytes are taken.
  if (m_nMaxFileSize > 0 && size > m_nMaxFileSize) return FALSE;
  if (m_nMinFileSize > 0 && size < static_cast<int64_t>(m_nMinFileSize)) return FALSE;
  return TRUE;
}

// FILTER_EMPTY_FOLDERS plays no part here, since a name and attributes do not tell whether a
// folder is empty; IsEmptyFolderToBackup answers for that flag. A null name is judged by its
// attributes alone.
BOOL CReserveSet::IsLeftOutByFilterFlags(const TCHAR* name, unsigned long attributes, BOOL folder) const {
  // The value for unknown attributes has every one of its 32 bits set, so without this test it
  // would look both hidden and system.
  const bool known = attributes != 0xFFFFFFFFul;
  if (m_nFilterFlags[FILTER_HIDDEN] &&
      ((name && name[0] == '.') || (known && (attributes & FILE_ATTRIBUTE_HIDDEN))))
    return TRUE;
  if (m_nFilterFlags[FILTER_SYSTEM] && known && (attributes & FILE_ATTRIBUTE_SYSTEM)) return TRUE;
  if (m_nFilterFlags[FILTER_TEMPORARY] && !folder && IsTemporaryFileName(name)) return TRUE;
  return FALSE;
}

BOOL CReserveSet::IsTemporaryFileName(const TCHAR* name) {
  if (!name || !*name) return FALSE;
  const KString text = name;
  const int length = text.GetLength();
  if (text[length - 1] == '~' || text.Left(2) == _T("~$") || text.Left(7) == _T(".~lock.")) return TRUE;
  // The name must be longer than two characters, so that "#" and "##" do not count as text between
  // two signs.
  if (length > 2 && text[0] == '#' && text[length - 1] == '#') return TRUE;
  static const TCHAR* const kExtensions[] = {_T(".tmp"), _T(".temp"), _T(".swp"), _T(".swo"), _T(".part"),
                                             _T(".crdownload")};
  for (const TCHAR* extension : kExtensions)
    if (SetEndsWithNoCase(text, extension)) return TRUE;
  return FALSE;
}

std::vector<CReserveSet::CLeftOutFolder> CReserveSet::GetLeftOutFolders() const {
  std::vector<CLeftOutFolder> folders;
  // Only the set's own folder: the storage folder may hold the user's
  // other files (a storage in the documents of a set that saves the home).
  if (IsLocalArchive() && !GetLocalStorageRoot().IsEmpty())
    folders.push_back({GetStorageSetFolder(), CLeftOutFolder::STORAGE});
  folders.push_back({FolderWithSlash(GetFNFromSessionBackupHome(_T(""), 0)), CLeftOutFolder::PROGRAM_DATA});
  const KString common = FolderWithSlash(GetCommonFolderFileName(_T("")));
  // The storage folder was added before the per-user one, so back() is the per-user folder here.
  // The common folder is added only when it is a different one.
  if (common != folders.back().Path) folders.push_back({common, CLeftOutFolder::PROGRAM_DATA});
  return folders;
}

KString CReserveSet::GetStorageFolderInsideSources() const {
  // GetStorageSetFolder puts "/" in place of an empty root, so an unset storage must be ruled out
  // first; otherwise a folder such as "/Letters/" would be judged.
  if (!IsLocalArchive() || GetLocalStorageRoot().IsEmpty()) return KString();
  const KString setFolder = GetStorageSetFolder();
  const KStringArray sources = DecodedSourceFolders(m_IncludeList);
  for (int i = 0; i < sources.GetSize(); ++i)
    if (IsPathInFolder(setFolder, sources[i])) return setFolder;
  return KString();
}

// The added slash lets a source folder count as inside itself: "/home/ann" becomes "/home/ann/",
// which equals the decoded source.
BOOL CReserveSet::BacksUpFolder(const KString& folder) const { return IsInSourceFolders(FolderWithSlash(folder)); }

BOOL CReserveSet::IsInSourceFolders(const KString& path) const {
  // These folders are tried first because they may lie inside a source, and the source test below
  // would then answer TRUE for them.
  for (const CLeftOutFolder& folder : GetLeftOutFolders())
    if (IsPathInFolder(path, folder.Path)) return FALSE;
  const KStringArray sources = DecodedSourceFolders(m_IncludeList);
  for (int i = 0; i < sources.GetSize(); ++i)
    if (IsPathInFolder(path, sources[i])) return TRUE;
  return FALSE;
}

BOOL CReserveSet::IsLastStorageFolderGone() const {
  // When the last folder differs from the present root, the set now stores elsewhere, and the
  // absence of the old folder is of no concern.
  if (!IsLocalArchive() || m_strLastStorageFolder.IsEmpty() || m_strLastStorageFolder != GetLocalStorageRoot()) return FALSE;
  std::error_code error;
  // A missing folder gives false without an error. An error, such as refused access, leaves the
  // question open, so it is not reported as gone.
  if (std::filesystem::exists(NativeText(m_strLastStorageFolder), error) || error) return FALSE;
  return GetCatalogFiles().GetSize() > 0;
}
KStringArray CReserveSet::GetSourceFolders() const { return DecodedSourceFolders(m_IncludeList); }

void CReserveSet::ToRecord(CFieldRecord& record) const {
  // Starting from the loaded record lets the fields that nothing below sets survive the save.
  record = m_Record;
  record.Set(_T("Id"), m_strId);
  record.Set(_T("Name"), m_strName);
  record.Set(_T("Description"), m_strDescription);
  record.Set(_T("Group"), m_strGroupName);
  record.SetInt(_T("BackupType"), m_nBackupType);
  record.Set(_T("ArchiveComment"), m_strArchiveComment);
  SaveStorageFields(record);
  record.Set(_T("KeyName"), m_strKeyName);
  record.Set(_T("Password"), m_strPassword);
  m_Trigger.SaveFields(record, _T("Schedule"));
  KString days;
  // One digit is written per day, beginning with Monday, so full runs on Monday and Friday give
  // "1000100".
  for (int flag : m_bFullRunWeekDays) days += flag ? TCHAR('1') : TCHAR('0');
  record.Set(_T("FullRunWeekDays"), days);
  record.SetInt(_T("FullRunInterval"), m_nFullRunInterval);
  record.SetInt(_T("PatchMode"), m_nPatchMode);
  record.SetInt(_T("PatchThresholdKB"), m_nPatchThresholdKB);
  record.SetInt(_T("FirstRunMarker"), m_nFirstRunMarker);
  record.SetInt(_T("Created"), m_nCreatedTime);
  record.SetInt(_T("ExistingSet"), static_cast<int64_t>(m_nExistingSet));
  record.SetInt(_T("ScheduleOption1"), m_nScheduleOption1);
  record.SetInt(_T("ScheduleOption2"), m_nScheduleOption2);
  record.SetInt(_T("ScheduleNumber"), m_nScheduleNumber);
  m_IncludeList.SaveFields(record, _T("Include"));
  m_ExcludeList.SaveFields(record, _T("Exclude"));
  record.SetInt(_T("DateLimitFrom"), m_nDateLimitFrom);
  record.SetInt(_T("DateLimitTo"), m_nDateLimitTo);
  KString flags;
  flags.Format(_T("%d,%d,%d,%d"), m_nFilterFlags[0], m_nFilterFlags[1], m_nFilterFlags[2], m_nFilterFlags[3]);
  record.Set(_T("FilterFlags"), flags);
  record.SetInt(_T("MaxFileSize"), m_nMaxFileSize);
  record.SetInt(_T("MinFileSize"), m_nMinFileSize);
  record.SetInt(_T("VersionsToKeep"), m_nVersionsToKeep);
  record.SetInt(_T("DaysToKeep"), m_nDaysToKeep);
  record.SetInt(_T("RetentionNumber"), m_nRetentionNumber);
  record.SetInt(_T("RetentionFlag"), m_nRetentionFlag);
  record.SetInt(_T("CDOption"), m_nCDOption);
  record.SetInt(_T("ZipCopyOption"), m_nZipCopyOption);
  record.SetInt(_T("MiscOptionA"), m_nMiscOptionA);
  record.SetInt(_T("MiscOptionB"), m_nMiscOptionB);
  record.SetInt(_T("ExternalCommands"), m_bExternalCommands);
  KString name;
  for (int i = 0; i < COMMANDS_COUNT; ++i) {
    // Moment 0 gives "Command2760", and SaveList stores its first command as "Command2760.0".
    // Changing the order or the numbers in kCommandMoments would detach the commands of sets
    // already saved.
    name.Format(_T("Command%d"), kCommandMoments[i]);
    SaveList(record, name, m_ExternalCommands[i]);
  }
  m_SMTPInfo.SaveFields(record, _T("Mail"));
  record.Set(_T("CDPConfiguration"), m_strCDPConfiguration);
  record.SetInt(_T("CloneValue"), m_nCloneValue);
  record.SetInt(_T("LastBackupTime"), m_nLastBackupTime);
  record.SetInt(_T("LastFullBackupTime"), m_nLastFullBackupTime);
  record.Set(_T("LastStorageFolder"), m_strLastStorageFolder);
}

void CReserveSet::FromRecord(const CFieldRecord& record) {
  // Fields missing from an older database get the defaults of a new set.
  *this = CReserveSet();
  // This has to follow the reset above, which would clear it again.
  m_Record = record;
  m_strId = record.Get(_T("Id"));
  m_strName = record.Get(_T("Name"));
  m_strDescription = record.Get(_T("Description"));
  m_strGroupName = record.Get(_T("Group"));
  m_nBackupType = static_cast<int>(record.GetInt(_T("BackupType"), BACKUP_REGULAR));
  m_strArchiveComment = record.Get(_T("ArchiveComment"));
  LoadStorageFields(record);
  m_strKeyName = record.Get(_T("KeyName"));
  m_strPassword = record.Get(_T("Password"));
  m_Trigger.LoadFields(record, _T("Schedule"));
  const KString days = record.Get(_T("FullRunWeekDays"), _T("0000000"));
  // A text that is too short leaves the remaining days off: "01" sets Tuesday only.
  for (int i = 0; i < 7; ++i) m_bFullRunWeekDays[i] = i < days.GetLength() && days[i] == '1';
  m_nFullRunInterval = static_cast<int>(record.GetInt(_T("FullRunInterval"), 0));
  m_nPatchMode = static_cast<int>(record.GetInt(_T("PatchMode"), 0));
  m_nPatchThresholdKB = static_cast<int>(record.GetInt(_T("PatchThresholdKB"), 0));
  m_nFirstRunMarker = record.GetInt(_T("FirstRunMarker"), 0);
  m_nCreatedTime = record.GetInt(_T("Created"), 0);
  // A record without this field counts as an existing set, not as one that the wizard treats as
  // new.
  m_nExistingSet = static_cast<uint64_t>(record.GetInt(_T("ExistingSet"), 1));
  m_nScheduleOption1 = static_cast<int>(record.GetInt(_T("ScheduleOption1"), 1));
  m_nScheduleOption2 = static_cast<int>(record.GetInt(_T("ScheduleOption2"), 0));
  m_nScheduleNumber = static_cast<int>(record.GetInt(_T("ScheduleNumber"), 0));
  m_IncludeList.LoadFields(record, _T("Include"));
  m_ExcludeList.LoadFields(record, _T("Exclude"));
  m_nDateLimitFrom = record.GetInt(_T("DateLimitFrom"), 0);
  m_nDateLimitTo = record.GetInt(_T("DateLimitTo"), 0);
  KStringArray flags;
  record.Get(_T("FilterFlags"), _T("0,0,0,0")).DivideOnParts(flags, TCHAR(','));
  // Missing parts count as 0, so "1,0" turns on the filter for hidden entries and no other.
  for (int i = 0; i < 4; ++i) m_nFilterFlags[i] = i < flags.GetSize() ? ruTextToInt(flags[i]) : 0;
  m_nMaxFileSize = record.GetInt(_T("MaxFileSize"), 0);
  m_nMinFileSize = static_cast<uint32_t>(record.GetInt(_T("MinFileSize"), 0));
  m_nVersionsToKeep = static_cast<int>(record.GetInt(_T("VersionsToKeep"), 0));
  m_nDaysToKeep = static_cast<int>(record.GetInt(_T("DaysToKeep"), 0));
  m_nRetentionNumber = static_cast<int>(record.GetInt(_T("RetentionNumber"), 0));
  m_nRetentionFlag = static_cast<int>(record.GetInt(_T("RetentionFlag"), 0));
  m_nCDOption = static_cast<int>(record.GetInt(_T("CDOption"), 0));
  m_nZipCopyOption = static_cast<int>(record.GetInt(_T("ZipCopyOption"), 0));
  m_nMiscOptionA = static_cast<int>(record.GetInt(_T("MiscOptionA"), 0));
  m_nMiscOptionB = static_cast<int>(record.GetInt(_T("MiscOptionB"), 0));
  m_bExternalCommands = static_cast<int>(record.GetInt(_T("ExternalCommands"), 0));
  KString name;
  for (int i = 0; i < COMMANDS_COUNT; ++i) {
    name.Format(_T("Command%d"), kCommandMoments[i]);
    LoadList(record, name, m_ExternalCommands[i]);
  }
  m_SMTPInfo.LoadFields(record, _T("Mail"));
  m_strCDPConfiguration = record.Get(_T("CDPConfiguration"));
  m_nCloneValue = record.GetInt(_T("CloneValue"), 0);
  m_nLastBackupTime = record.GetInt(_T("LastBackupTime"), 0);
  m_nLastFullBackupTime = record.GetInt(_T("LastFullBackupTime"), 0);
  m_strLastStorageFolder = record.Get(_T("LastStorageFolder"));
}

void CReserveSet::ToFields(KStringArray& fields) const {
  fields.RemoveAll();
  CFieldRecord record;
  ToRecord(record);
  record.ToLines(fields);
}

BOOL CReserveSet::FromFields(const KStringArray& fields) {
  CFieldRecord record;
  const BOOL good = record.FromLines(fields);
  // The properties are replaced even when some lines were damaged, so a caller that gets FALSE no
  // longer has the former set.
  FromRecord(record);
  return good;
}

void CReserveSet::ChangeTexts(KStringArray& fields, const std::function<void(KString&)>& change) {
  for (int i = 0; i < fields.GetSize(); ++i) {
    const int equal = fields[i].Find(TCHAR('='));
    // A line without '=', or with nothing before it, has no field name and is passed over.
    if (equal <= 0) continue;
    const KString name = fields[i].Left(equal);
    KString value = CDBParser::DecodeField(fields[i].Mid(equal + 1));
    bool changed = false;
    if (IsFilterItemField(name)) {
      KStringArray parts;
      // Item fields are escaped on two levels: the value as a whole, decoded above, and the parts
      // within it. Writing back goes the other way, JoinFields first and MakeLine last.
      CDBParser::SplitFields(value, parts);
      // The call stands to the left of ||, so `change` still runs on the parts that follow the
      // first altered one.
      for (int p = 0; p < parts.GetSize(); ++p) changed = Changed(parts[p], change) || changed;
      if (changed) value = CDBParser::JoinFields(parts);
    } else {
      changed = Changed(value, change);
    }
    if (changed) fields[i] = CFieldRecord::MakeLine(name, value);
  }
}

BOOL CReserveSet::SaveToFile(const TCHAR* file, const KStringArray& extra) const {
  KStringArray fields;
  ToFields(fields);
  // The extra lines follow the set's own fields in the same array, so they become part of this one
  // set.
  fields.Append(extra);
  return CDirInfoDatabase::WriteSets(file, {fields}, nullptr);
}

// --- Storage layout and catalogs ---

KString CReserveSet::GetBackupKey(int64_t backupTime) {
  const time_t seconds = static_cast<time_t>(backupTime);
  struct tm parts {};
  // UTC keeps the keys free of time zone and daylight saving shifts, and the fixed widths let them
  // sort by time as text. The time 90061, a day, an hour, a minute and a second after the start of
  // 1970, gives "19700102010101".
  gmtime_r(&seconds, &parts);
  KString key;
  key.Format(_T("%04d%02d%02d%02d%02d%02d"), parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
             parts.tm_min, parts.tm_sec);
  return key;
}

int64_t CReserveSet::GetBackupTimeOfCatalogFile(const TCHAR* key) {
  if (!key) return 0;
  int digits[14];
  for (int i = 0; i < 14; ++i) {
    // The closing NUL is no digit, so a short key returns here before anything past its end is
    // read. What follows the 14 digits is ignored, as the "-2" in "20240131120000-2".
    if (key[i] < '0' || key[i] > '9') return 0;
    digits[i] = key[i] - '0';
  }
  auto number = [&digits](int first, int count) {
    int value = 0;
    for (int i = first; i < first + count; ++i) value = value * 10 + digits[i];
    return value;
  };
  struct tm parts {};
  parts.tm_year = number(0, 4) - 1900;
  // In "20240131120000" positions 4 and 5 give 1 for January, which struct tm counts as month 0.
  parts.tm_mon = number(4, 2) - 1;
  parts.tm_mday = number(6, 2);
  parts.tm_hour = number(8, 2);
  parts.tm_min = number(10, 2);
  parts.tm_sec = number(12, 2);
  if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31 || parts.tm_hour > 23 ||
      parts.tm_min > 59 || parts.tm_sec > 60)
    return 0;
  // timegm takes the parts as UTC, matching gmtime_r in GetBackupKey; mktime would shift the
  // result by the local offset.
  return static_cast<int64_t>(timegm(&parts));
}

KString CReserveSet::GetStorageSetFolder() const {
  KString folder = GetLocalStorageRoot();
  if (folder.IsEmpty()) folder = _T("/");
  return folder + GetStorageSetName() + _T("/");
}

KString CReserveSet::GetStorageSetName() const { return GetFolderNameOf(m_strName, m_strId); }

KString CReserveSet::GetFolderNameOf(const KString& name, const KString& id) {
  // Not one to one ("a/b" and "a_b" give one folder), and kept so: the
  // folders of the sets there are must not move. The sets database keeps
  // two sets from sharing one instead.
  KString base = SafeFileName(name.IsEmpty() ? id : name);
  return base.IsEmpty() ? KString(_T("unnamed")) : base;
}

KString CReserveSet::GetSessionFolderName(int64_t sessionStart) const {
  const time_t seconds = static_cast<time_t>(sessionStart);
  struct tm parts {};
  // Local time is used here while keys are in UTC, so a session begun near midnight may show
  // another day than the key of its backup.
  localtime_r(&seconds, &parts);
  KString base = SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName);
  KString name;
  name.Format(_T("%s_%02d-%02d-%04d_%02d-%02d"), static_cast<const TCHAR*>(base), parts.tm_mday, parts.tm_mon + 1,
              parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
  return name;
}

KString CReserveSet::GetArchiveFileName(const TCHAR* key) const {
  return SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName) + _T("_") + key + _T(".zip");
}

BOOL CReserveSet::IsOwnCatalogName(const TCHAR* name) const {
  const KString text = name ? name : _T("");
  const KString prefix = SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName) + _T("_");
  const KString ext = CBackupFileNames::CATALOG_EXT;
  // The length test leaves a key of at least 14 characters for the Mid below.
  if (text.GetLength() < prefix.GetLength() + 14 + ext.GetLength() || text.Left(prefix.GetLength()) != prefix ||
      !CBackupFileNames::IsCatalogFile(text))
    return FALSE;
  // The key: 14 digits of its time, then "-N" when two backups shared it.
  const KString key = text.Mid(prefix.GetLength(), text.GetLength() - prefix.GetLength() - ext.GetLength());
  for (int i = 0; i < key.GetLength(); ++i) {
    const TCHAR c = key[i];
    // The first 14 characters must be digits, which keeps apart sets whose names begin alike. For
    // the set "Letters", the file "Letters_2_20240131120000.ovcat" leaves the key
    // "2_20240131120000", and its '_' is refused.
    if (i < 14 ? !(c >= '0' && c <= '9') : !((c >= '0' && c <= '9') || (i == 14 && c == '-'))) return FALSE;
  }
  // A key of 15 characters is refused, because a '-' needs at least one digit after it:
  // "20240131120000-2" has 16.
  return key.GetLength() == 14 || (key.GetLength() > 15 && key[14] == '-');
}

KString CReserveSet::GetCatalogFileName(const TCHAR* key) const {
  return SafeFileName(m_strName.IsEmpty() ? m_strId : m_strName) + _T("_") + key + CBackupFileNames::CATALOG_EXT;
}

KString CReserveSet::GetStorageLogFileName(const TCHAR* key) { return KString(_T("log_")) + key + _T(".txt"); }

KString CReserveSet::GetChecksumFileName(const TCHAR* key) {
  return KString(CBackupFileNames::CHECKSUM_FILE_PREFIX) + key + _T(".sha256");
}

KString CReserveSet::GetCatalogFN(const TCHAR* fileName) const {
  KString name = fileName ? fileName : _T("");
  const int slash = name.ReverseFind(TCHAR('/'));
  if (slash >= 0) name = name.Mid(slash + 1);
  // A catalog name is kept as it is, while an archive name trades its extension:
  // "Letters_20240131120000.zip" gives "Letters_20240131120000.ovcat".
  if (!CBackupFileNames::IsCatalogFile(name)) {
    const int dot = name.ReverseFind(TCHAR('.'));
    if (dot > 0) name = name.Left(dot);
    name += CBackupFileNames::CATALOG_EXT;
  }
  return GetRootCatalogFolder() + name;
}

KStringArray CReserveSet::GetCatalogFiles() const {
  KStringArray result;
  const KString folder = GetRootCatalogFolder();
  std::vector<std::pair<int64_t, KString>> found;
  std::error_code error;
  // A folder that cannot be opened, for example because it does not exist yet, sets `error` and
  // yields no entries, so the result is an empty list.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(CImmutableANSIString(folder, CP_UTF8)), error)) {
    if (!entry.is_regular_file(error)) continue;
    const KString name = KString::GetStringFromANSI(entry.path().filename().string().c_str(), CP_UTF8);
    if (!CBackupFileNames::IsCatalogFile(name)) continue;
    // "<set>_<key>.ovcat": the key follows the last '_' before the key's 14
    // digits; order by the time it stands for, then by name.
    int64_t time = 0;
    for (int i = name.GetLength() - 1; i >= 0 && !time; --i)
      if (name[i] == '_') time = GetBackupTimeOfCatalogFile(static_cast<const TCHAR*>(name) + i + 1);
    // A catalog whose name holds no valid key is still listed, with time 0, and so comes ahead of
    // the dated ones.
    found.emplace_back(time, folder + name);
  }
  // The directory is read in no fixed order, so the oldest-first result rests on this sort. Names
  // are compared by code unit, whatever the user's language.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::u16string_view(a.second) < std::u16string_view(b.second);
  });
  for (const auto& item : found) result.Add(item.second);
  return result;
}

BOOL CReserveSet::IsCatalogFilesExist() const { return GetCatalogFiles().GetSize() > 0; }

BOOL CReserveSet::DeleteCatalogFiles() const {
  const KStringArray files = GetCatalogFiles();
  BOOL all = TRUE;
  for (int i = 0; i < files.GetSize(); ++i) {
    std::error_code error;
    // A file that is already gone makes remove return false without an error and counts as
    // removed. After a failure the loop goes on with the other files.
    if (!std::filesystem::remove(std::string(CImmutableANSIString(files[i], CP_UTF8)), error) && error) all = FALSE;
  }
  return all;
}
