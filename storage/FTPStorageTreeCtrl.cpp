/*
 * Shows a set's storage as a tree of sessions, backups and files, and hands the checked files on
 * for deletion or download. LoadStorage takes one listing; AddStorageFile puts each entry under a
 * session by its folder and under a backup by the time in its file name. File rows are added late,
 * by EnsureFileItems, when a backup is expanded, checked or searched; if the listing had names
 * alone, FillSessionDetails first reads sizes and times for the whole session. The records in
 * m_Records are shared by pointer with the backups' lists and the file rows, so rows and sessions
 * have to go before them.
 */
#include "storage/FTPStorageTreeCtrl.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/restore/RestoreInfo.h"
#include "gui/FolderBrowse.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/NamedIcon.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/Time.h"
#include "resources/gui.h"
#include "resources/storage.h"
#include "util/CaseTables.h"
#include "util/KDateUtil.h"

namespace {

// SYSTEMTIME has no comparison of its own; as an array it can be the key of a session's ByTime
// map. Each field counts, so two times meet in one backup only when they agree down to the
// millisecond.
std::array<WORD, 8> TimeKey(const SYSTEMTIME& time) {
  return {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
          time.wMilliseconds};
}

BOOL StartsWithNoCase(const TCHAR* text, int textLength, const TCHAR* prefix) {
  // A text shorter than the prefix fails on its length, before any characters are compared.
  const int length = KStrLen(prefix);
  return textLength >= length && CompareStringsNoCaseLen(text, prefix, static_cast<unsigned>(length)) == 0;
}

// The number of the `count` characters at `first` (clipped to the text);
// 0 when they are not a number.
WORD NumberAt(const KString& text, int first, int count) {
  // A start before the text shortens the count by the part cut off. For "5-03-2024_10-20", 15
  // characters long, the day is asked for at -1 with count 2 and becomes position 0 with count 1,
  // which gives 5.
  if (first < 0) {
    count += first;
    first = 0;
  }
  if (count <= 0 || first >= text.GetLength()) return 0;
  int value = 0;
  const KString part = text.Mid(first, count);
  for (int i = 0; i < part.GetLength(); ++i) {
    // One other character makes the whole number 0; the digits before it are not kept.
    if (part[i] < '0' || part[i] > '9') return 0;
    value = value * 10 + (part[i] - '0');
  }
  return static_cast<WORD>(value);
}

// The session's start from its folder name "..DD-MM-YYYY_HH-MM" (any
// character between the numbers).
SYSTEMTIME SessionTimeFromName(const KString& name) {
  // Positions count from the end, so the text before the date may have any length. In
  // "Set_25-12-2023_18-30" n is 20: the day is read at 4, the month at 7, the year at 10, the hour
  // at 15 and the minute at 18. Weekday, seconds and milliseconds stay 0.
  const int n = name.GetLength();
  SYSTEMTIME time{};
  time.wDay = NumberAt(name, n - 16, 2);
  time.wMonth = NumberAt(name, n - 13, 2);
  time.wYear = NumberAt(name, n - 10, 4);
  time.wHour = NumberAt(name, n - 5, 2);
  time.wMinute = NumberAt(name, n - 2, 2);
  return time;
}

// Without a slash ReverseFind gives -1, so Mid starts at 0 and returns the whole name.
KString BareName(const KString& path) { return path.Mid(path.ReverseFind(TCHAR('/')) + 1); }

}  // namespace

int CFTPStorageTreeCtrl::CBackupInfo::Compare(const CBackupInfo& other) const {
  return KDateUtil::CompareDates(Time, other.Time, 0);
}

// The operands are swapped against CBackupInfo::Compare, so a later session comes first while
// backups run from early to late.
int CFTPStorageTreeCtrl::CSessionInfo::Compare(const CSessionInfo& other) const {
  return KDateUtil::CompareDates(other.SessionTime, SessionTime, 0);
}

CFTPStorageTreeCtrl::CFTPStorageTreeCtrl() = default;

// The notification is reflected from the parent window, so the tree fills its own rows without the
// parent's help.
const MessageMap* CFTPStorageTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFTPStorageTreeCtrl>(CCheckTreeCtrl::GetMessageMap())
                                    .NotifyReflect(TVN_ITEMEXPANDING, &CFTPStorageTreeCtrl::OnItemExpanding);
  return &map;
}

CFTPStorageTreeCtrl::~CFTPStorageTreeCtrl() {
  // The file rows carry pointers into m_Records, so they go while the records still exist.
  if (m_hWnd) DeleteAllItems();
  ClearSessions();
}

void CFTPStorageTreeCtrl::ClearSessions() {
  // The cached pointer and the two maps refer to sessions and backups, and the backups' lists
  // refer to the records. Clearing in this order leaves none of them pointing at something already
  // gone.
  m_pLastSession = nullptr;
  // The pair -1 and FALSE stands for no time converted yet. A file whose time really is -1 then
  // counts as one that cannot be shown.
  m_nLastModified = -1;
  m_bLastModifiedShown = FALSE;
  m_UnfilledBackups.clear();
  m_SessionsByName.clear();
  m_Sessions.RemoveAll(1);
  m_Records.clear();
}

void CFTPStorageTreeCtrl::CreateImageLists() {
  m_IconImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
  m_nFolderImage = AddNamedIcon(m_IconImages, u"IDI_DISK_FOLDER");
  m_nFileImage = AddNamedIcon(m_IconImages, u"IDI_DISK_FILE");
  CBitmap checks;
  m_CheckImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 16);
  // Magenta is the mask colour: its pixels are transparent in the check images.
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_CheckImages.Add(&checks, RGB(255, 0, 255));
  SetImageLists(&m_CheckImages, &m_IconImages, 16, 16, RGB(255, 0, 255));
}

void CFTPStorageTreeCtrl::LoadStorage(CDirInfo* set) {
  m_pSet = set;
  // The image lists are made at the first load and kept for later ones.
  if (!m_IconImages.GetSafeHandle()) CreateImageLists();
  // The rows go before ClearSessions frees the records they point to. With a null set the tree is
  // left empty.
  DeleteAllItems();
  ClearSessions();
  if (!set) {
    return;
  }
  m_strSetName = set->GetStorageSetName();
  m_bListingDetailed = TRUE;
  KStringArray errors;
  CBackupStorage* storage = set->OpenStorage(errors);
  // Only the set's own folder: other sets that share the storage are not
  // this set's to delete from.
  if (storage && storage->BeginFileListing(1, m_strSetName, TRUE)) {
    // Read before the loop, because AddStorageFile uses it to decide whether an entry's
    // modification time counts.
    m_bListingDetailed = storage->ListingHasDetails();
    // The backups point into the listing, which the tree keeps as it is.
    std::vector<CDiskFileInfo> listing = storage->TakeListing();
    for (CDiskFileInfo& record : listing) AddStorageFile(record);
    // Moving a vector hands over its buffer, so the addresses AddStorageFile stored stay good. A
    // copy would leave the backups pointing into the local listing, which ends with this block.
    m_Records.push_back(std::move(listing));
  } else {
    if (storage) errors.Append(storage->GetListingErrors());
    KString text = GetLangText(IDS_STORAGE_OPEN_FAILED) + _T("\n\n");
    for (int i = 0; i < errors.GetSize(); ++i) text += errors[i] + _T("\n");
    ShowTextMessage(text, MB_ICONERROR);
  }
  // Reached after a failure too; the loop below then finds no sessions.
  set->CloseStorage();

  m_Sessions.Sort();
  // Numbers count down along the sorted list: with three sessions the first row gets 3 and the
  // last gets 1.
  int number = m_Sessions.GetSize();
  for (CSessionInfo* session = m_Sessions.GetFirst(); session; session = m_Sessions.GetNext(), --number) {
    session->Number = number;
    HTREEITEM item = InsertItem(GetSessionLabel(*session), m_nFolderImage, m_nFolderImage, TVI_ROOT, TVI_LAST);
    session->Item = item;
    session->Backups.Sort();
    auto* cursor = session->Backups.GetHeadNode();
    for (; cursor; cursor = cursor->pNext) InsertBackupItem(cursor->pItem, item);
    // Both maps serve only to group the listing's entries. The backups stay in the session's list,
    // and the memory of a large listing's keys is given back.
    session->ByTime.clear();
    session->ByKeyDigits.clear();
    Expand(item, TVE_EXPAND);
  }
  if (HTREEITEM first = GetRootItem()) SelectItem(first);
}

// A listing may hold a million entries: the names are read in place, the
// session of the entry before is tried first, a modification time equal to
// the one before is not converted again, and a backup key's time is
// decoded once per session.
void CFTPStorageTreeCtrl::AddStorageFile(CDiskFileInfo& info) {
  const TCHAR* path = info.m_strName;
  const int length = info.m_strName.GetLength();
  // For "a/S/f.zip" the last slash is at 3 and the one before at 1, so the file is "f.zip", the
  // session "S" and the folder "a/S". A path with fewer than two slashes has no session folder and
  // is left out.
  int fileSlash = length - 1;
  while (fileSlash >= 0 && path[fileSlash] != '/') --fileSlash;
  if (fileSlash < 0) return;
  const TCHAR* fileName = path + fileSlash + 1;
  const int fileLength = length - fileSlash - 1;
  // Left out before a session is made, so a folder that holds nothing but such files does not
  // appear in the tree.
  if (CBackupFileNames::IsBackupInformationFile(fileName) || IsAutomaticUpdateLog(fileName)) return;
  int sessionSlash = fileSlash - 1;
  while (sessionSlash >= 0 && path[sessionSlash] != '/') --sessionSlash;
  if (sessionSlash < 0) return;
  const std::u16string_view sessionName(path + sessionSlash + 1, static_cast<size_t>(fileSlash - sessionSlash - 1));

  CSessionInfo* session = m_pLastSession;
  if (!session || std::u16string_view(session->Name, static_cast<size_t>(session->Name.GetLength())) != sessionName) {
    // The reference is to the map's own slot: a null there means a new name, and filling `found`
    // stores the session for later entries.
    CSessionInfo*& found = m_SessionsByName[std::u16string(sessionName)];
    if (!found) {
      found = m_Sessions.InsertAfter(new CSessionInfo);
      found->Name = info.m_strName.Mid(sessionSlash + 1, fileSlash - sessionSlash - 1);
      // Files directly in the set's own folder have no start time in their folder name. The
      // present time stands in for it, without seconds and weekday, as in a time read from a name.
      if (CompareStringsNoCase(found->Name, m_strSetName) == 0) {
        GetLocalTime(&found->SessionTime);
        found->SessionTime.wDayOfWeek = found->SessionTime.wSecond = found->SessionTime.wMilliseconds = 0;
      } else {
        found->SessionTime = SessionTimeFromName(found->Name);
      }
      // The first time begins at the session's start and only moves earlier, in NoteModified.
      found->FirstTime = found->SessionTime;
      found->DetailsRead = m_bListingDetailed;
    }
    session = m_pLastSession = found;
  }
  const std::u16string_view folder(path, static_cast<size_t>(fileSlash));
  // One session name can occur under several parent folders. Each folder is kept once, because
  // FillSessionDetails lists them one by one; the last one is compared first, as neighbouring
  // entries often share it.
  if (session->Folders.empty() ||
      std::u16string_view(session->Folders.back(), static_cast<size_t>(session->Folders.back().GetLength())) != folder) {
    bool known = false;
    for (const KString& other : session->Folders)
      known = known || std::u16string_view(other, static_cast<size_t>(other.GetLength())) == folder;
    if (!known) session->Folders.push_back(info.m_strName.Left(fileSlash));
  }

  // Without details the time is read with the sizes, when they are needed.
  if (m_bListingDetailed && !NoteModified(*session, info.m_stat.st_mtime)) return;

  // The key is what follows "log_", "checksum_" or the set's name and an underscore. The length
  // setLength + 15 covers the name, the underscore and fourteen characters of key, and is checked
  // before fileName[setLength] is read.
  const TCHAR* key = nullptr;
  const int setLength = m_strSetName.GetLength();
  if (StartsWithNoCase(fileName, fileLength, _T("log_")))
    key = fileName + 4;
  else if (StartsWithNoCase(fileName, fileLength, _T("checksum_")))
    key = fileName + 9;
  else if (fileLength >= setLength + 15 && StartsWithNoCase(fileName, fileLength, m_strSetName) &&
           fileName[setLength] == '_')
    key = fileName + setLength + 1;
  const int keyLength = key ? fileLength - static_cast<int>(key - fileName) : 0;

  CBackupInfo* backup = nullptr;
  if (keyLength > 13) {
    // Only the first fourteen characters of a key make its time.
    uint64_t digits = 0;
    int i = 0;
    // Fourteen decimal digits fit easily into 64 bits. Since the map takes only keys with exactly
    // fourteen digits, two different keys cannot give the same number, even with leading zeros.
    for (; i < 14 && key[i] >= '0' && key[i] <= '9'; ++i) digits = digits * 10 + static_cast<uint64_t>(key[i] - '0');
    auto decode = [&]() -> CBackupInfo* {
      SYSTEMTIME time{};
      if (!KDateUtil::TimeToSystemTime(CReserveSet::GetBackupTimeOfCatalogFile(key), time)) return nullptr;
      return GetBackup(*session, time);
    };
    if (i == 14) {
      // A failed decoding is stored as null as well, so further files with that key are dropped
      // without another try. A key with some other character among the first fourteen is decoded
      // each time.
      const auto [known, added] = session->ByKeyDigits.try_emplace(digits, nullptr);
      if (added) known->second = decode();
      backup = known->second;
    } else {
      backup = decode();
    }
    // A key whose time cannot be converted leaves the file out, unlike a file with no key, which
    // still gets a place in the tree.
    if (!backup) return;
  } else {
    // Files without a key, or with one under fourteen characters, share one backup per session
    // with an all-zero time.
    backup = GetBackup(*session, SYSTEMTIME{});
  }
  // The list takes the address of the caller's record, which must therefore stay where it is until
  // ClearSessions.
  backup->Files.InsertAfter(&info);
}

// Moves the session's first time back when the file is older. FALSE means the time cannot be shown
// as a date, and both callers then leave the file out.
BOOL CFTPStorageTreeCtrl::NoteModified(CSessionInfo& session, int64_t modified) {
  // Neighbouring files often have the same time, so the last conversion and its outcome are kept
  // for the next call.
  if (modified != m_nLastModified) {
    m_nLastModified = modified;
    m_bLastModifiedShown = KDateUtil::TimeToSystemTime(modified, m_LastModified);
  }
  if (!m_bLastModifiedShown) return FALSE;
  if (KDateUtil::CompareDates(m_LastModified, session.FirstTime, 0) < 0) session.FirstTime = m_LastModified;
  return TRUE;
}

// Finds or makes the session's one backup for this exact time. The pointer back to the session
// lets a backup row reach the session's details later.
CFTPStorageTreeCtrl::CBackupInfo* CFTPStorageTreeCtrl::GetBackup(CSessionInfo& session, const SYSTEMTIME& time) {
  CBackupInfo*& backup = session.ByTime[TimeKey(time)];
  if (!backup) {
    backup = session.Backups.InsertAfter(new CBackupInfo);
    backup->Time = time;
    backup->Session = &session;
  }
  return backup;
}

KString CFTPStorageTreeCtrl::GetSessionLabel(const CSessionInfo& session) const {
  // Without a language manager there is no line to format, and the folder name serves as the
  // label.
  if (!g_pLangManager) return session.Name;
  // Both times, also where they are one: until its files' times are read
  // (and where none is older), a session's first time is its start.
  return g_pLangManager->GetMessage(IDS_STORAGE_SESSION_LINE, session.Number,
                                    static_cast<const TCHAR*>(GetDateTimeText(session.FirstTime)),
                                    static_cast<const TCHAR*>(GetDateTimeText(session.SessionTime)));
}

// The size is shown once it is known.
KString CFTPStorageTreeCtrl::GetBackupLabel(const CBackupInfo& backup) const {
  KString label;
  // Until the details are read the records hold no real sizes, so no total is shown.
  // FillSessionDetails sets the label again afterwards.
  if (backup.Session && !backup.Session->DetailsRead) {
    label.Format(_T("%s %s"), static_cast<const TCHAR*>(GetLangText(IDS_BACKUP_OF)),
                 static_cast<const TCHAR*>(GetDateTimeText(backup.Time)));
    return label;
  }
  uint64_t total = 0;
  for (auto* node = backup.Files.GetHeadNode(); node; node = node->pNext)
    total += static_cast<uint64_t>(node->pItem->m_stat.st_size);
  label.Format(_T("%s %s (%s)"), static_cast<const TCHAR*>(GetLangText(IDS_BACKUP_OF)),
               static_cast<const TCHAR*>(GetDateTimeText(backup.Time)),
               static_cast<const TCHAR*>(KString::FormatSize(total)));
  return label;
}

void CFTPStorageTreeCtrl::InsertBackupItem(CBackupInfo* backup, HTREEITEM sessionItem) {
  const KString label = GetBackupLabel(*backup);
  TVINSERTSTRUCT insert{};
  insert.hParent = sessionItem;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  insert.item.pszText = const_cast<TCHAR*>(static_cast<const TCHAR*>(label));
  insert.item.iImage = insert.item.iSelectedImage = m_nFolderImage;
  // The child count gives the row its expand button although no file rows exist yet; expanding it
  // calls EnsureFileItems, which adds them.
  insert.item.cChildren = 1;  // every backup holds a file: it was made for one
  backup->Item = CCheckTreeCtrl::InsertItem(&insert);
  // An entry here means that the file rows are still to be added; EnsureFileItems removes it.
  m_UnfilledBackups.emplace(backup->Item, backup);
}

// Reads sizes and times for a whole session at once, so its other backups need no further
// connection. The records change only after each folder has been read: a failure half-way leaves
// the session as it was.
BOOL CFTPStorageTreeCtrl::FillSessionDetails(CSessionInfo& session) {
  if (session.DetailsRead) return TRUE;
  KStringArray errors;
  CBackupStorage* storage = m_pSet ? m_pSet->OpenStorage(errors) : nullptr;
  std::unordered_map<std::u16string, CDiskFileInfo> details;
  BOOL read = storage != nullptr;
  for (size_t i = 0; read && i < session.Folders.size(); ++i) {
    std::vector<CDiskFileInfo> files;
    read = storage->ListFolderDetails(session.Folders[i], files, errors);
    for (CDiskFileInfo& file : files) {
      const KString name = file.m_strName;
      // The full name is the key and has to match the first listing's name exactly, letter case
      // included. When a name comes twice, emplace keeps the first.
      details.emplace(std::u16string(static_cast<const TCHAR*>(name), static_cast<size_t>(name.GetLength())),
                      std::move(file));
    }
  }
  // The storage is closed before any message is shown, so it is not held open while the user
  // reads.
  if (m_pSet) m_pSet->CloseStorage();
  if (!read) {
    // Said once per load: checking a whole session would ask each backup.
    if (!session.DetailsFailed) {
      KString text = GetLangText(IDS_STORAGE_OPEN_FAILED) + _T("\n\n");
      for (int i = 0; i < errors.GetSize(); ++i) text += errors[i] + _T("\n");
      ShowTextMessage(text, MB_ICONERROR);
    }
    // DetailsRead stays FALSE, so expanding or checking a backup later tries the storage again,
    // but without a second message.
    session.DetailsFailed = TRUE;
    return FALSE;
  }
  // What is gone since the names were read, or has a time that cannot be
  // shown, is left out as a full listing leaves it out.
  m_nLastModified = -1;
  for (auto* backupNode = session.Backups.GetHeadNode(); backupNode; backupNode = backupNode->pNext) {
    ClassLinkList2<CDiskFileInfo>& files = backupNode->pItem->Files;
    for (auto* node = files.GetHeadNode(); node;) {
      // The next node is taken first because Remove may end this one. Only the link goes: the
      // record itself belongs to m_Records.
      auto* next = node->pNext;
      CDiskFileInfo* file = node->pItem;
      const auto found = details.find(
          std::u16string(static_cast<const TCHAR*>(file->m_strName), static_cast<size_t>(file->m_strName.GetLength())));
      if (found != details.end() && NoteModified(session, found->second.m_stat.st_mtime))
        file->m_stat = found->second.m_stat;
      else
        files.Remove(node, 0);
      node = next;
    }
  }
  // Set before the labels are made again, because GetBackupLabel leaves the size out until it is
  // TRUE.
  session.DetailsRead = TRUE;
  if (session.Item) SetItemText(session.Item, GetSessionLabel(session));
  for (auto* node = session.Backups.GetHeadNode(); node; node = node->pNext)
    if (node->pItem->Item) SetItemText(node->pItem->Item, GetBackupLabel(*node->pItem));
  return TRUE;
}

// Adds a backup's file rows once. An item that is not waiting in the map, such as a session, a
// file or a filled backup, gives TRUE at once, so callers may pass any item.
BOOL CFTPStorageTreeCtrl::EnsureFileItems(HTREEITEM backupItem) {
  const auto found = m_UnfilledBackups.find(backupItem);
  if (found == m_UnfilledBackups.end()) return TRUE;
  CBackupInfo* backup = found->second;
  // On failure the entry stays in the map, so the next expand or check tries again.
  if (backup->Session && !FillSessionDetails(*backup->Session)) return FALSE;
  m_UnfilledBackups.erase(found);
  backup->Files.Sort();
  for (auto* node = backup->Files.GetHeadNode(); node; node = node->pNext) {
    CDiskFileInfo* file = node->pItem;
    KString number, label;
    number.FormatBigNumber(static_cast<uint64_t>(file->m_stat.st_size));
    const KString size =
        g_pLangManager ? g_pLangManager->GetMessage(IDS_BYTES_COUNT, static_cast<const TCHAR*>(number)) : number;
    label.Format(_T("%s (%s)"), static_cast<const TCHAR*>(BareName(file->m_strName)), static_cast<const TCHAR*>(size));
    HTREEITEM fileItem = InsertItem(label, m_nFileImage, m_nFileImage, backupItem, TVI_LAST);
    // The record's address marks a row as a file; ProcessCheckedFiles reads it back.
    SetItemData(fileItem, reinterpret_cast<DWORD_PTR>(file));
  }
  return TRUE;
}

void CFTPStorageTreeCtrl::EnsureAllFileItems() {
  if (m_UnfilledBackups.empty()) return;
  CScopedWaitCursor wait(this);
  // The items are copied first, because EnsureFileItems erases from the map and would break a loop
  // running over it.
  std::vector<HTREEITEM> items;
  items.reserve(m_UnfilledBackups.size());
  for (const auto& entry : m_UnfilledBackups) items.push_back(entry.first);
  for (HTREEITEM item : items) EnsureFileItems(item);
}

void CFTPStorageTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  // A result of 1 makes the tree control refuse the expansion. A collapse carries no TVE_EXPAND
  // and passes without reading anything.
  const auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  // A backup whose files cannot be read stays closed.
  *result = (info->action & TVE_EXPAND) && !EnsureFileItems(info->itemNew.hItem) ? 1 : 0;
}

// Called before the check goes down to the item's children: a checked
// backup gets its file rows first, so that each of them is checked too.
// A backup whose files cannot be read does not stay checked: it would
// hand over nothing.
void CFTPStorageTreeCtrl::OnItemCheckChanged(HTREEITEM item, int newState) {
  // Clearing a check needs no file rows, so it never goes to the storage.
  const BOOL filled = newState == 0 || EnsureFileItems(item);
  CCheckTreeCtrl::OnItemCheckChanged(item, newState);
  if (!filled) SetCheck(item, 0, 0);
}

KString CFTPStorageTreeCtrl::GetDateTimeText(const SYSTEMTIME& time) {
  WCHAR buffer[100];
  KString text;
  // A part that cannot be formatted is left out. The all-zero time of files without a key has
  // month 0, which GetDateFormatW refuses, so such a label shows the time of day alone. The
  // weekday may be 0 for any date, as the function works it out itself.
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, buffer, 100) > 0) text = buffer;
  text += _T(" ");
  if (GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &time, nullptr, buffer, 100) > 0) text += buffer;
  return text;
}

BOOL CFTPStorageTreeCtrl::IsAutomaticUpdateLog(const TCHAR* name) {
  if (!name) return FALSE;
  const int length = KStrLen(name);
  if (!StartsWithNoCase(name, length, _T("automaticupdate_"))) return FALSE;
  // Only the last extension counts: "automaticupdate_1.log.bak" ends in ".bak" and is not taken
  // for a log.
  int dot = length - 1;
  while (dot >= 0 && name[dot] != '.') --dot;
  return dot >= 0 && CompareStringsNoCase(name + dot, _T(".log")) == 0;
}

// Returns 1 when something was found and also when the prompt was cancelled; 0 means that no item
// was selected or nothing more was found, each after a message.
int CFTPStorageTreeCtrl::Find() {
  HTREEITEM start = GetSelectedItem();
  if (!start) {
    ShowInfoMessage(IDS_SELECT_TREE_ITEM, MB_OK);
    return 0;
  }
  KString text = m_strSearchText;
  if (!ShowInputDialog(IDS_FIND_PROMPT, text, m_strSearchText, 0)) return 1;
  m_strSearchText = text;
  // The search reads the labels of the files too.
  EnsureAllFileItems();
  if (FindItems(start, FALSE)) return 1;
  ShowInfoMessage(IDS_NOTHING_MORE_FOUND, MB_OK);
  return 0;
}

BOOL CFTPStorageTreeCtrl::MatchItem(HTREEITEM item, BOOL isStart) {
  // The start item is passed over; otherwise a repeated search would stop at the hit it has just
  // selected.
  if (isStart) return 0;
  const CString label = GetItemText(item);
  if (label.Find(static_cast<const TCHAR*>(m_strSearchText)) < 0) return 0;
  // The hit becomes the selection, and the next Find starts from there.
  SelectItem(item);
  EnsureVisible(item);
  return 1;
}

void CFTPStorageTreeCtrl::ProcessCheckedFiles(int runType, const TCHAR* folder) {
  CFilesToBackupArray files;
  CRestoreInfo request;
  for (int i = 0; i < GetRecordCount(); ++i) {
    const auto* record = reinterpret_cast<const CDiskFileInfo*>(GetCheckedItemDataAt(i));
    // Only file rows carry a record. Checked sessions and backups give null here and count through
    // the file rows below them.
    if (!record) continue;
    CFileSearcher::CFileInfo file;
    file.m_strName = record->m_strName;
    file.m_nAttributes = 0;
    file.m_stat = record->m_stat;
    files.Add(file, 0);
  }
  // The folder matters for a download; a deletion passes an empty one.
  request.TargetFolder = folder ? folder : _T("");
  // The request and the file array are locals, so their addresses hold only until this method
  // returns.
  if (GetWindowRoads().RunSetWindow) GetWindowRoads().RunSetWindow(m_pSet, runType, &request, &files);
}

// Needs a set: DeleteCheckedFiles tests m_pSet before it calls. Two checks follow each other,
// first against the stored password and then by logging on with the typed one.
BOOL CFTPStorageTreeCtrl::CheckDeletePassword(CWnd* owner) {
  KString typed;
  // A cancelled prompt stops, also for a logon without a password.
  if (!ShowInputDialog(IDS_FTP_DELETE_PASSWORD_PROMPT, typed, _T(""), TRUE)) return FALSE;
  // A typing error ends here, before any connection is made.
  if (!(typed == m_pSet->m_FTPLogon.m_strPassword)) {
    ShowInfoMessage(IDS_PASSWORDS_DIFFER, MB_OK);
    return FALSE;
  }
  // The stored text alone proves nothing (it may be empty or stale): the
  // server has to accept it.
  CBackupStorageInfo storage = *m_pSet;
  storage.m_FTPLogon.m_strPassword = typed;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> opened;
  {
    CScopedWaitCursor wait(owner ? owner : this);
    // Only whether the storage opens matters, so it is closed straight away. The wait cursor ends
    // with this block, before the list of errors appears.
    opened.reset(CBackupStorageHolder::OpenStorage(storage, errors));
    if (opened) opened->Close();
  }
  if (!opened) {
    ShowMessageWithList(GetLangText(IDS_FTP_PASSWORD_REFUSED), errors);
    return FALSE;
  }
  return TRUE;
}

// Asks first, then demands the password where the set's storage needs FTP. TRUE says that the
// files were handed over for deletion, not that they are gone.
BOOL CFTPStorageTreeCtrl::DeleteCheckedFiles(CWnd* owner) {
  if (!m_pSet || GetCheckedCount() == 0) return FALSE;
  if (AskQuestion(IDS_DELETE_CHECKED_FILES_CONFIRM, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return FALSE;
  if (m_pSet->IsNeedFTPSend() && !CheckDeletePassword(owner)) return FALSE;
  ProcessCheckedFiles(CRunProcessTypes::PROCESS_DELETE_FROM_STORAGE, _T(""));
  return TRUE;
}

void CFTPStorageTreeCtrl::DownloadCheckedFiles(CWnd* owner) {
  if (!m_pSet || GetCheckedCount() == 0) return;
  const KString folder = InvokeSelectDirectoryDlg(owner ? owner->GetSafeHwnd() : GetSafeHwnd(), GetLangText(IDS_CHOOSE_BACKUP_FOLDER), 322);
  // An empty folder means that none was chosen, and nothing is downloaded.
  if (folder.IsEmpty()) return;
  ProcessCheckedFiles(CRunProcessTypes::PROCESS_DOWNLOAD_FROM_STORAGE, folder);
}
