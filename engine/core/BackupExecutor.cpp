#include "engine/core/BackupExecutor.h"
#include "engine/core/RunNoticeMail.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <zlib.h>

#include "engine/agentclient/AgentlessFileSystem.h"
#include "engine/archive/ArchiveChecksum.h"
#include "engine/storages/BackupStorageInfo.h"
#include "engine/core/ArchiveFileTester.h"
#include "engine/keys/ArchiveKeyProtection.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/catalog/LogSessionInformation.h"
#include "engine/core/BackupExternalCommands.h"
#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupRetention.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/StorageFolderState.h"
#include "engine/storages/BackupStorageRemovable.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/storages/SendQueueDatabase.h"
#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/core/FolderReadAhead.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/patch/PatchModeFiles.h"
#include "engine/base/PrivateFiles.h"
#include "engine/base/ReserveConfDB.h"
#include "engine/base/ReserveSettingStorage.h"
#include "engine/registry/WinRegistryBackup.h"
#include "engine/archive/ZipArchiveWriter.h"
#include "engine/archive/ZipFile.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Volume.h"
#include "util/CaseTables.h"
#include "util/FileAPI.h"
#include "util/NativeText.h"
#include "util/SafeFileWriter.h"
#include "util/TempFileName.h"
#include "util/ParallelWork.h"
#include "util/SystemUtil.h"

namespace fs = std::filesystem;

namespace {


template <class... A>
KString Formatted(const TCHAR* format, const A&... args) {
  KString text;
  text.Format(format, args...);
  return text;
}

// The program leaves the archive attribute alone (branding setting -16).
// The branding's choice, or the user's in the advanced settings (exactly
// "yes", as the settings editor writes it): the archive attribute is then
// neither read to find changed files nor cleared after a backup.
bool IsArchiveAttributeLeftAlone() {
  KString value = CReserveSettingStorage::Get(-16);
  return CompareStringsNoCase(value, _T("yes")) == 0 ||
         CReserveConfDB().GetValue(_T("DisableArchiveAttrModification")) == KString(_T("yes"));
}

std::u16string KeyOf(const KString& path) {
  return std::u16string(static_cast<const TCHAR*>(path), static_cast<size_t>(path.GetLength()));
}

// Takes `entry` of the open folder `folder` (AT_FDCWD: `entry` is the
// whole path) as the symbolic link it is: its own state, whatever it points
// at (a folder, a file, nothing, another place), and the CRC of its text.
// A link is stored and restored as itself and never followed. False when
// it is no link (any more) or cannot be read.
bool TakeLinkAt(int folder, const char* entry, const KString& path, CFileSearcher::CFileInfo& info) {
  struct stat own {};
  if (fstatat(folder, entry, &own, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(own.st_mode)) return false;
  std::string text(static_cast<size_t>(own.st_size > 0 ? own.st_size : 0) + 1, '\0');
  for (;;) {
    const ssize_t length = readlinkat(folder, entry, text.data(), text.size());
    if (length < 0) return false;
    if (static_cast<size_t>(length) < text.size()) {
      text.resize(static_cast<size_t>(length));
      break;
    }
    text.resize(text.size() * 2);  // it grew since it was looked at
  }
  const char* slash = std::strrchr(entry, '/');
  info.m_strName = path;
  static_cast<struct stat&>(info.m_stat) = own;
  info.m_stat.st_size = static_cast<off_t>(text.size());
  info.m_nAttributes = AttributesFromStat(own, nullptr, slash ? slash + 1 : entry, true);
  info.m_nLinkCrc = static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  return true;
}

// The state of the folder `path` as the backup's entry of it ("<path>/",
// holding no data); false when no folder is there.
bool TakeFolder(KString path, CFileSearcher::CFileInfo& info) {
  if (path.IsEmpty() || path[path.GetLength() - 1] != '/') path += _T("/");
  if (!info.Init(path) || !S_ISDIR(info.m_stat.st_mode)) return false;
  info.m_strName = path;
  info.m_stat.st_size = 0;  // a folder entry holds no data
  return true;
}

// The state of `path` for the backup: a link as itself (TakeLinkAt), else
// what it names. False when it is not there.
bool TakeEntry(const KString& path, CFileSearcher::CFileInfo& info) {
  const std::string native = NativeText(path);
  struct stat own {};
  if (!CFileAPI::find_file_system(path) && lstat(native.c_str(), &own) == 0 && S_ISLNK(own.st_mode))
    return TakeLinkAt(AT_FDCWD, native.c_str(), path, info);
  return info.Init(path) != 0;
}

bool IsChanged(const CFileToBackupInfo& file, const CBackedUpFileInfo* known, bool useArchiveBit) {
  if (!known) return true;
  const CBackedFileVersionInfo* last = known->GetLastVersionInfo();
  if (last->m_bDeleted) return true;
  const CFileSearcher::CFileInfo& info = file.GetFileInfo();
  // A link is its text: the catalog keeps its CRC in place of attributes,
  // which a link has none of its own.
  if (S_ISLNK(info.m_stat.st_mode))
    return (info.m_stat.st_mode & 0xFFFF) != last->m_nMode || static_cast<int64_t>(info.m_stat.st_size) != last->m_nSize ||
           info.m_nLinkCrc != last->m_nAttributes;
  // An empty folder holds no data: only its rights can change. (Its time
  // changes with every file made and removed in it.)
  if (file.IsFolder()) return (info.m_stat.st_mode & 0xFFFF) != last->m_nMode;
  if (static_cast<int64_t>(info.m_stat.st_size) != last->m_nSize) return true;
  if (static_cast<int64_t>(info.m_stat.st_mtime) != last->m_nTime) return true;
  if ((info.m_stat.st_mode & 0xFFFF) != last->m_nMode) return true;
  return useArchiveBit && (info.m_nAttributes != 0xFFFFFFFFu) && (info.m_nAttributes & FILE_ATTRIBUTE_ARCHIVE);
}

// Why a file is stored, for the detailed lines of the log: the first
// difference IsChanged finds, or that the run stores every file.
KString DescribeChange(const CFileToBackupInfo& file, const CBackedUpFileInfo* known, bool useArchiveBit) {
  const CFileSearcher::CFileInfo& info = file.GetFileInfo();
  KString reason;
  const CBackedFileVersionInfo* last = known ? known->GetLastVersionInfo() : nullptr;
  if (!last) reason = _T("new");
  else if (last->m_bDeleted) reason = _T("back after its deletion");
  else if (!file.IsFolder() && static_cast<int64_t>(info.m_stat.st_size) != last->m_nSize)
    reason.Format(_T("size %I64d, was %I64d"), static_cast<int64_t>(info.m_stat.st_size), last->m_nSize);
  else if (!file.IsFolder() && static_cast<int64_t>(info.m_stat.st_mtime) != last->m_nTime)
    reason.Format(_T("modified at %I64d, was %I64d"), static_cast<int64_t>(info.m_stat.st_mtime), last->m_nTime);
  else if ((info.m_stat.st_mode & 0xFFFF) != last->m_nMode)
    reason.Format(_T("mode %o, was %o"), static_cast<unsigned>(info.m_stat.st_mode & 0xFFFF), static_cast<unsigned>(last->m_nMode));
  else if (useArchiveBit && info.m_nAttributes != 0xFFFFFFFFu && (info.m_nAttributes & FILE_ATTRIBUTE_ARCHIVE))
    reason = _T("archive attribute set");
  else reason = _T("unchanged");
  KString line;
  line.Format(_T("%s: %s (%I64d bytes)"), static_cast<const TCHAR*>(file.GetFileName()), static_cast<const TCHAR*>(reason),
              static_cast<int64_t>(info.m_stat.st_size));
  return line;
}

// A filter's type list with every file-type title replaced by that type's
// masks: the matching code only knows masks, while users pick types by title.
KString ResolveTypes(CFileTypesDatabase& types, const KString& list) {
  if (list.IsEmpty()) return list;
  KStringArray masks;
  types.GetMasksOfTypes(list, masks);
  KString joined;
  for (int i = 0; i < masks.GetSize(); ++i) joined += masks[i] + _T(";");
  return joined;
}

// A copy of the list as the scan needs it: stored paths may start with a
// known-folder variable, which only means something once decoded for the
// user running the backup.
CFileFilterList ResolveFilters(const CFileFilterList& stored, CFileTypesDatabase& types) {
  CFileFilterList resolved(stored.IsInclusions() ? CFileFilterList::INCLUSIONS : CFileFilterList::EXCLUSIONS);
  for (int i = 0; i < stored.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = stored.GetItem(i);
    if (item->IsRegistryPath()) {
      resolved.Add(*item);
      continue;
    }
    resolved.Add(item->IsRecursive(), CPathVariablesContainer::GetDecodedPath(item->GetPath()),
                 ResolveTypes(types, item->GetIncludeFileTypes()), ResolveTypes(types, item->GetExcludeFileTypes()));
  }
  return resolved;
}

// Puts the resolved filters in the set for the length of a scan and the
// stored ones back afterwards, whatever way the scan ends, so that a later
// save of the set keeps the portable form.
class CResolvedFiltersScope {
 public:
  explicit CResolvedFiltersScope(CReserveSet& set) : m_Set(set) {
    CFileTypesDatabase types;
    m_Include = ResolveFilters(set.m_IncludeList, types);
    m_Exclude = ResolveFilters(set.m_ExcludeList, types);
    std::swap(m_Set.m_IncludeList, m_Include);
    std::swap(m_Set.m_ExcludeList, m_Exclude);
  }
  CResolvedFiltersScope(const CResolvedFiltersScope&) = delete;
  CResolvedFiltersScope& operator=(const CResolvedFiltersScope&) = delete;
  ~CResolvedFiltersScope() {
    std::swap(m_Set.m_IncludeList, m_Include);
    std::swap(m_Set.m_ExcludeList, m_Exclude);
  }

 private:
  CReserveSet& m_Set;
  CFileFilterList m_Include;
  CFileFilterList m_Exclude;
};

// The order the files go into the archive: big files first, the biggest
// first, then the others as they were listed. A file is deflated whole by
// one worker up to the deflater's block size; one met last would keep one
// core busy after the others ran out of work.
std::vector<int> ArchiveOrder(const CFilesToBackupArray& files) {
  constexpr uint64_t BIG = 1u << 20;
  const int count = files.GetSize();
  std::vector<int> order;
  order.reserve(static_cast<size_t>(count));
  std::vector<bool> isBig(static_cast<size_t>(count), false);
  for (int i = 0; i < count; ++i) {
    const CFileToBackupInfo* file = files.GetAt(i);
    if (file->GetLength() < BIG || file->IsRegistryKey() || file->IsFolder()) continue;
    isBig[static_cast<size_t>(i)] = true;
    order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return files.GetAt(a)->GetLength() > files.GetAt(b)->GetLength(); });
  for (int i = 0; i < count; ++i)
    if (!isBig[static_cast<size_t>(i)]) order.push_back(i);
  return order;
}

}  // namespace

CBackupExecutor::CBackupExecutor(CDirInfo& set, int silent) : m_Set(set), m_bSilent(silent), m_Log(set) {
  m_Log.SetProcessLogFileName(set.GetLogFileName());
}

int CBackupExecutor::Ask(int type, void* data) {
  return m_bSilent ? CProcessObject::DefaultAnswer(type, data) : m_Set.SendProcessMessage(type, data);
}

struct CBackupExecutor::CComparison {
  explicit CComparison(const CBackedFilesList& previous) : Previous(previous), Met(static_cast<size_t>(previous.GetSize()), false) {
    // A flat table of the files' positions by the hash of their names: the
    // scan meets the files in the folders' order, not in the list's, and a
    // search of the sorted list for each of a million files costs more than
    // the scan itself.
    size_t slots = 64;
    while (slots < Met.size() * 2) slots *= 2;
    Slots.assign(slots, CSlot());
    for (int i = 0; i < previous.GetSize(); ++i) {
      const uint64_t hash = HashOf(previous.GetAt(i)->GetNativeName());
      size_t at = static_cast<size_t>(hash) & (Slots.size() - 1);
      while (Slots[at].Entry) at = (at + 1) & (Slots.size() - 1);
      Slots[at] = CSlot{static_cast<uint32_t>(hash >> 32), static_cast<uint32_t>(i + 1)};
    }
  }

  // The position of the file's entry in the earlier backups, -1 when they
  // hold none. Reads only what does not change while the scan runs: the
  // walk's threads look files up at once.
  int Find(std::string_view native) const {
    const uint64_t hash = HashOf(native);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = static_cast<size_t>(hash) & (Slots.size() - 1); Slots[at].Entry; at = (at + 1) & (Slots.size() - 1)) {
      if (Slots[at].Hash != tag) continue;
      const int index = static_cast<int>(Slots[at].Entry - 1);
      if (Previous.GetAt(index)->GetNativeName() == native) return index;
    }
    return -1;
  }

  // The earlier backups' entry of the file, marked as met; null when they
  // hold none.
  const CBackedUpFileInfo* Meet(std::string_view native) {
    const int index = Find(native);
    if (index < 0) return nullptr;
    Met[static_cast<size_t>(index)] = true;
    return Previous.GetAt(index);
  }

  static uint64_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

  // The folders the scan listed ("<path>/" as the catalogs spell it), by
  // their names' hashes: a tree of a million folders keeps 8 MB here.
  void NoteListed(std::string_view folder) {
    Listed.push_back(HashOf(folder));
    listedSorted = false;
  }
  bool WasListed(std::string_view folder) {
    if (!listedSorted) std::sort(Listed.begin(), Listed.end());
    listedSorted = true;
    return std::binary_search(Listed.begin(), Listed.end(), HashOf(folder));
  }

  struct CSlot {
    uint32_t Hash = 0;
    uint32_t Entry = 0;  // position in Previous + 1; 0 for a free slot
  };
  const CBackedFilesList& Previous;
  std::vector<bool> Met;  // by position in Previous
  std::vector<CSlot> Slots;
  bool UseArchiveBit = false;
  std::vector<uint64_t> Listed;
  bool listedSorted = true;
};

void CBackupExecutor::ScanFolder(const KString& folder, bool recursive, CFilesToBackupArray& files, int& canceled) {
  if (IsLeftOut(folder)) return;
  if (CFileAPI::find_file_system(folder)) {
    ScanPluginFolder(folder, recursive, files, canceled);
    return;
  }
  std::string native = NativeText(folder);
  if (native.empty() || native.back() != '/') native += '/';
  // The other threads read the folders the walk meets next while this one
  // takes what they found in the one-thread walk's order and does all that
  // is shared: the list, the comparison's marks, the log and the messages.
  const unsigned threads = m_nScanThreads ? m_nScanThreads : std::min(GetUsableProcessorCount(), 8u);
  CFolderReadAhead walk(threads - 1, [this, recursive](CFolderReadAhead::CListing& listing, const std::atomic<bool>& stop) {
    ReadFolder(listing, recursive, stop);
  });
  ScanListedFolder(walk, walk.Start(folder, native), recursive, files, canceled);
  walk.Stop();
}

void CBackupExecutor::ReadFolder(CFolderReadAhead::CListing& listing, bool recursive, const std::atomic<bool>& stop) const {
  // The entries' own types spare a stat of each: only links and entries of
  // an unknown type are examined before the file itself is.
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(listing.Native.c_str()), closedir);
  if (!folder) {
    listing.Error = errno;
    return;
  }
  listing.Opened = true;
  const std::string& native = listing.Native;
  while (!stop.load(std::memory_order_relaxed)) {
    errno = 0;
    const dirent* entry = readdir(folder.get());
    if (!entry) {
      if (errno) listing.Complete = false;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.Empty = false;
    std::string child = native + entry->d_name;
    const KString path = FromNativeText(child);
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (lstat(child.c_str(), &status) != 0) continue;
      type = S_ISDIR(status.st_mode) ? DT_DIR : S_ISLNK(status.st_mode) ? DT_LNK : S_ISREG(status.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_DIR) {
      // Linked folders are not entered (they could loop or leave the tree):
      // the link itself is stored below.
      KString sub = path + _T("/");
      if (recursive && m_Set.m_IncludeList.IsFolderToScan(sub) && !m_Set.m_ExcludeList.Matches(sub) &&
          !IsFolderLeftOutByFlags(sub)) {
        // One that is left out or another computer's is handled by the
        // taker alone, as the walk meets it.
        const bool ahead = !FindLeftOut(sub) && !CFileAPI::find_file_system(sub);
        listing.Entries.push_back({CFolderReadAhead::CEntry::FOLDER, static_cast<int32_t>(listing.Folders.size()), -1});
        listing.Folders.push_back({std::move(sub), child + '/', ahead, nullptr});
      }
      continue;
    }
    CFileSearcher::CFileInfo info;
    if (type == DT_LNK ? !TakeLinkAt(dirfd(folder.get()), entry->d_name, path, info)
                       : !info.InitAt(dirfd(folder.get()), entry->d_name, path, child.c_str()))
      continue;
    info.m_strName = path;
    if (!m_Set.IsFileToBackup(info)) {
      listing.Entries.push_back({CFolderReadAhead::CEntry::SCANNED, -1, -1});
      continue;
    }
    if (type != DT_REG && type != DT_LNK) {
      // A socket, FIFO or device holds no data a backup could keep: the
      // log names it as left out.
      listing.Entries.push_back({CFolderReadAhead::CEntry::NOT_STORED, static_cast<int32_t>(listing.Files.size()), -1});
      listing.Files.push_back({std::move(info), std::move(child)});
      continue;
    }
    int32_t known = -1;
    if (m_pComparison) {
      // The catalogs hold each name as NativeText spells it: the system's
      // own spelling is that for an ASCII name, any other is spelled again.
      const bool ascii = std::all_of(child.begin(), child.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      known = m_pComparison->Find(ascii ? std::string_view(child) : std::string_view(NativeText(path)));
      const CBackedUpFileInfo* entryKnown = known < 0 ? nullptr : m_pComparison->Previous.GetAt(known);
      if (!IsChanged(CFileToBackupInfo(info), entryKnown, m_pComparison->UseArchiveBit)) {
        listing.Entries.push_back({CFolderReadAhead::CEntry::UNCHANGED, -1, known});
        continue;
      }
    }
    listing.Entries.push_back({CFolderReadAhead::CEntry::FILE, static_cast<int32_t>(listing.Files.size()), known});
    listing.Files.push_back({std::move(info), std::move(child)});
  }
}

void CBackupExecutor::ScanListedFolder(CFolderReadAhead& walk, CFolderReadAhead::CNode* node, bool recursive,
                                       CFilesToBackupArray& files, int& canceled) {
  const CFolderReadAhead::CListing* listing = walk.Take(node, [&] {
    // A thread still reads the folder (a big one): the user's cancel is
    // not kept waiting for it.
    if (m_Set.IsProcessCanceled()) canceled = 1;
    return !canceled;
  });
  if (!listing) return;
  const KString& folder = listing->Path;
  if (!listing->Opened) {
    // A folder of the set that went (moved or deleted since) is not there;
    // telling the user it cannot be read would send them to its rights.
    m_Log.LogWarning(KString(listing->Error == ENOENT ? _T("The folder is not there: ") : _T("The folder cannot be read: ")) +
                     folder);
    m_UnreadFolders.push_back(listing->Native);
    return;
  }
  m_Set.SendProcessMessage(PM_ACTION_FILE, const_cast<TCHAR*>(static_cast<const TCHAR*>(folder)));
  if (m_pComparison) {
    // The folder is there: its own entry in the backups (saved while it
    // was empty, or when a deletion changed it) is met whatever it holds
    // now, and stored again when its rights changed, as an empty folder's
    // is (AddEmptyFolder).
    const std::string own = NativeText(!folder.IsEmpty() && folder[folder.GetLength() - 1] == '/' ? folder : folder + _T("/"));
    const CBackedUpFileInfo* known = m_pComparison->Meet(own);
    CFileSearcher::CFileInfo info;
    if (known && !listing->Empty && !known->GetLastVersionInfo()->m_bDeleted && TakeFolder(folder, info) &&
        IsChanged(CFileToBackupInfo(info), known, m_pComparison->UseArchiveBit))
      files.Add(info, 0);
    if (!listing->Empty || m_Set.IsEmptyFolderToBackup()) m_pComparison->NoteListed(own);
  }
  for (const CFolderReadAhead::CEntry& entry : listing->Entries) {
    if (canceled) break;
    if (entry.Kind == CFolderReadAhead::CEntry::FOLDER) {
      const CFolderReadAhead::CFolder& sub = listing->Folders[static_cast<size_t>(entry.Index)];
      if (sub.Node && !IsLeftOut(sub.Path) && !CFileAPI::find_file_system(sub.Path))
        ScanListedFolder(walk, sub.Node, recursive, files, canceled);
      else
        ScanFolder(sub.Path, recursive, files, canceled);
      continue;
    }
    if (entry.Kind == CFolderReadAhead::CEntry::NOT_STORED) {
      m_NotStored.Add(listing->Files[static_cast<size_t>(entry.Index)].Info.m_strName);
      continue;
    }
    if (entry.Known >= 0) m_pComparison->Met[static_cast<size_t>(entry.Known)] = true;
    if (entry.Kind == CFolderReadAhead::CEntry::FILE) files.Add(listing->Files[static_cast<size_t>(entry.Index)].Info, 0);
    if (entry.Kind != CFolderReadAhead::CEntry::SCANNED) m_Set.SendProcessMessage(PM_FILE_DONE);  // found so far
    if ((++m_nScanned & 1023) == 0 && m_Set.IsProcessCanceled()) canceled = 1;
  }
  if (!canceled && !listing->Complete) {
    m_Log.LogWarning(KString(_T("The folder cannot be read completely: ")) + folder);
    m_UnreadFolders.push_back(listing->Native);
  }
  if (listing->Empty && listing->Complete && !canceled) AddEmptyFolder(folder, files);
  walk.Release(node);
}

const CReserveSet::CLeftOutFolder* CBackupExecutor::FindLeftOut(const KString& folder) const {
  for (const CReserveSet::CLeftOutFolder& left : m_LeftOut) {
    const int length = left.Path.GetLength();
    if (folder.GetLength() >= length && std::equal(static_cast<const TCHAR*>(left.Path),
                                                   static_cast<const TCHAR*>(left.Path) + length,
                                                   static_cast<const TCHAR*>(folder)))
      return &left;
  }
  return nullptr;
}

bool CBackupExecutor::IsLeftOut(const KString& folder) {
  const CReserveSet::CLeftOutFolder* left = FindLeftOut(folder);
  if (!left) return false;
  if (m_LeftOutLogged.insert(KeyOf(left->Path)).second)
    m_Log.LogInfo(KString(left->Kind == CReserveSet::CLeftOutFolder::STORAGE
                              ? _T("Left out of the backup: the set's backups are kept in this folder: ")
                              : _T("Left out of the backup: the program's own data: ")) +
                  left->Path);
  return true;
}

bool CBackupExecutor::IsFolderLeftOutByFlags(const KString& sub) const {
  const KString path = sub.Left(sub.GetLength() - 1);  // without its final '/'
  const KString name = path.Mid(path.ReverseFind(TCHAR('/')) + 1);
  // The marks are read only when a flag asks for them: an extended
  // attribute each.
  const bool marks = m_Set.m_nFilterFlags[CReserveSet::FILTER_HIDDEN] || m_Set.m_nFilterFlags[CReserveSet::FILTER_SYSTEM];
  const unsigned long attributes = marks ? CFileAPI::RetrieveFileAttributes(path) : 0xFFFFFFFFul;
  return m_Set.IsLeftOutByFilterFlags(name, attributes, TRUE) != FALSE;
}

void CBackupExecutor::AddEmptyFolder(const KString& folder, CFilesToBackupArray& files) {
  if (!m_Set.IsEmptyFolderToBackup()) return;
  CFileSearcher::CFileInfo info;
  if (TakeFolder(folder, info)) Collect(files, info, NativeText(info.m_strName));
}

void CBackupExecutor::AddFoldersOfDeletions(const KStringArray& deleted, CFilesToBackupArray& files) {
  // A deletion moves its folder's time, and nothing else of this run may
  // give the archive an entry of that folder: the folder's own entry is
  // stored, so that a restore of this point gives it its time. That is the
  // nearest folder that is still there, and only one the scan listed (the
  // next scan meets its entry again).
  std::set<std::u16string> folders;
  for (int i = 0; i < deleted.GetSize(); ++i) {
    KString path = deleted[i];
    if (CBackupFileNames::IsRegPath(path)) continue;
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
    for (int slash = path.ReverseFind(TCHAR('/')); slash > 0; slash = path.ReverseFind(TCHAR('/'))) {
      path = path.Left(slash);
      const KString folder = path + _T("/");
      if (m_pComparison->WasListed(NativeText(folder))) {
        folders.insert(KeyOf(folder));
        break;
      }
      struct stat there {};
      if (lstat(NativeText(path).c_str(), &there) == 0) break;  // another folder than the scan's
    }
  }
  if (folders.empty()) return;
  // A folder that holds an entry this run stores gets its entry in the
  // archive with it (as the way to it).
  std::unordered_set<std::u16string> holding;
  for (int i = 0; i < files.GetSize(); ++i) {
    std::u16string path = KeyOf(files.GetAt(i)->GetFileName());
    while (path.size() > 1 && path.back() == u'/') path.pop_back();
    for (size_t slash = path.rfind(u'/'); slash != std::u16string::npos && slash > 0; slash = path.rfind(u'/')) {
      path.resize(slash);
      if (!holding.insert(path + u'/').second) break;  // and the folders above it, met before
    }
  }
  for (const std::u16string& folder : folders) {
    if (holding.count(folder)) continue;
    const KString path(folder.c_str());
    CFileSearcher::CFileInfo info;
    if (!files.Find(path) && TakeFolder(path, info)) files.Add(info, 0);
  }
}

void CBackupExecutor::Collect(CFilesToBackupArray& files, const CFileSearcher::CFileInfo& info, std::string_view native) {
  if (!m_pComparison) {
    files.Add(info, 0);
    return;
  }
  // The catalogs hold each name as NativeText spells it: the system's own
  // spelling is that for an ASCII name, any other is spelled again.
  const bool ascii = std::all_of(native.begin(), native.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const std::string converted = ascii ? std::string() : NativeText(info.m_strName);
  const CBackedUpFileInfo* known = m_pComparison->Meet(ascii ? native : std::string_view(converted));
  if (IsChanged(CFileToBackupInfo(info), known, m_pComparison->UseArchiveBit)) files.Add(info, 0);
}

void CBackupExecutor::ScanPluginFolder(const KString& folder, bool recursive, CFilesToBackupArray& files,
                                       int& canceled) {
  // Another computer's folder (CAgentlessFileSystem): its listing brings
  // each entry's state, so no entry is asked for twice.
  CFileSearcher searcher;
  CFileSearcher::CFileInfo info;
  KStringArray masks;
  masks.Add(_T("*"));
  KString base = folder;
  if (base.GetLength() > 1 && base[base.GetLength() - 1] == '/') base = base.Left(base.GetLength() - 1);
  m_Set.SendProcessMessage(PM_ACTION_FILE, const_cast<TCHAR*>(static_cast<const TCHAR*>(folder)));
  std::vector<KString> folders;
  bool empty = true;
  for (int more = searcher.Open(base, masks, CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS, info);
       more && !canceled; more = searcher.FindNextFileW(info)) {
    empty = false;
    const KString path = base + _T("/") + info.m_strName;
    if (S_ISDIR(info.m_stat.st_mode)) {
      const KString sub = path + _T("/");
      if (recursive && m_Set.m_IncludeList.IsFolderToScan(sub) && !m_Set.m_ExcludeList.Matches(sub) &&
          !m_Set.IsLeftOutByFilterFlags(info.m_strName, info.m_nAttributes, TRUE))
        folders.push_back(sub);
      continue;
    }
    if (!S_ISREG(info.m_stat.st_mode)) continue;
    CFileSearcher::CFileInfo entry = info;
    entry.m_strName = path;
    if (m_Set.IsFileToBackup(entry)) {
      Collect(files, entry, NativeText(path));
      m_Set.SendProcessMessage(PM_FILE_DONE);
    }
    if ((++m_nScanned & 1023) == 0 && m_Set.IsProcessCanceled()) canceled = 1;
  }
  const bool complete = searcher.IsFinished() != 0;
  // A listing that failed is no empty folder: an agent that could not be
  // reached, or was not the one confirmed, fails the run with its reason.
  if (!canceled && !complete) {
    const int error = errno;
    KString reason = CAgentlessFileSystem::GetLastErrorText();
    const KString line = KString(_T("The folder cannot be read: ")) + folder + (reason.IsEmpty() ? KString() : _T(": ") + reason);
    if (error == ENOENT) m_Log.LogWarning(line);
    else m_Log.LogError(line);
    std::string native = NativeText(folder);
    if (native.empty() || native.back() != '/') native += '/';
    m_UnreadFolders.push_back(std::move(native));
  }
  searcher.Close();
  if (empty && complete && !canceled) AddEmptyFolder(folder, files);
  for (const KString& sub : folders)
    if (!canceled) ScanFolder(sub, recursive, files, canceled);
}

int CBackupExecutor::CollectChangedFiles(CFilesToBackupArray& all, const CBackedFilesList* previous,
                                         KStringArray* deleted) {
  int canceled = 0;
  m_LeftOut = m_Set.GetLeftOutFolders();
  const CResolvedFiltersScope resolved(m_Set);
  CFilesToBackupArray found;
  KStringArray gone;
  for (int i = 0; i < m_pChangedPaths->GetSize() && !canceled; ++i) {
    KString path = (*m_pChangedPaths)[i];
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == '/') path = path.Left(path.GetLength() - 1);
    // What the run itself writes into a watched storage is no change of
    // the sources.
    if (IsLeftOut(path + _T("/"))) continue;
    CFileSearcher::CFileInfo info;
    if (!TakeEntry(path, info)) {
      gone.Add(path);
      continue;
    }
    if (S_ISDIR(info.m_stat.st_mode)) {
      // A folder that appeared (or came back) brings every file below it.
      const KString sub = path + _T("/");
      if (m_Set.m_IncludeList.IsFolderToScan(sub) && !m_Set.m_ExcludeList.Matches(sub)) ScanFolder(sub, true, found, canceled);
      continue;
    }
    info.m_strName = path;
    if ((S_ISREG(info.m_stat.st_mode) || S_ISLNK(info.m_stat.st_mode)) && m_Set.IsFileToBackup(info) && !found.Find(path))
      found.Add(info, 0);
  }
  if (canceled || m_Set.IsProcessCanceled()) return 0;

  const bool useArchiveBit = !IsArchiveAttributeLeftAlone();
  for (int i = 0; i < found.GetSize(); ++i) {
    const CFileToBackupInfo* file = found.GetAt(i);
    if (all.Find(file->GetFileName())) continue;
    const CBackedUpFileInfo* known = previous ? previous->Find(file->GetFileName()) : nullptr;
    if (previous && !IsChanged(*file, known, useArchiveBit)) continue;
    CCDPBackupQuestion question;
    question.File = file;
    question.LastVersion = known ? known->GetLastVersionInfo() : nullptr;
    if (Ask(PM_CDP_BACKUP_NOW, &question) == 2) continue;
    all.Add(file->GetFileInfo(), 0);
  }
  if (deleted && previous && gone.GetSize()) {
    for (int i = 0; i < previous->GetSize(); ++i) {
      const CBackedUpFileInfo* known = previous->GetAt(i);
      if (known->GetLastVersionInfo()->m_bDeleted || found.Find(known->GetFileName())) continue;
      const KString& name = known->GetFileName();
      for (int g = 0; g < gone.GetSize(); ++g) {
        const KString& path = gone[g];
        if (name == path || (name.GetLength() > path.GetLength() && name.Left(path.GetLength()) == path &&
                             name[path.GetLength()] == '/')) {
          deleted->Add(name);
          break;
        }
      }
    }
  }
  return 1;
}

bool CBackupExecutor::IsBelowUnreadFolder(std::string_view native) const {
  return std::any_of(m_UnreadFolders.begin(), m_UnreadFolders.end(),
                     [native](const std::string& folder) { return native.substr(0, folder.size()) == folder; });
}

int CBackupExecutor::CollectFiles(CFilesToBackupArray& all, const CBackedFilesList* previous, KStringArray* deleted) {
  m_NotStored.RemoveAll();
  if (m_pChangedPaths) return CollectChangedFiles(all, previous, deleted);
  int canceled = 0;
  m_UnreadFolders.clear();
  m_LeftOut = m_Set.GetLeftOutFolders();
  const CResolvedFiltersScope resolved(m_Set);
  // A regular run compares each file with the backups as the scan finds
  // it and keeps only what changed: a list of every unchanged file would
  // take more time and memory than the scan itself.
  std::optional<CComparison> comparison;
  if (previous) {
    comparison.emplace(*previous);
    comparison->UseArchiveBit = !IsArchiveAttributeLeftAlone();
    m_pComparison = &*comparison;
  }
  struct CComparing {
    CComparison*& Current;
    ~CComparing() { Current = nullptr; }
  } comparing{m_pComparison};
  for (int i = 0; i < m_Set.m_IncludeList.GetSize() && !canceled; ++i) {
    const CIncludeFileFilterItem* item = m_Set.m_IncludeList.GetItem(i);
    if (item->IsRegistryPath()) continue;
    if (item->IsFolder()) {
      ScanFolder(item->GetPath(), item->IsRecursive() != 0, all, canceled);
    } else if (IsLeftOut(item->GetPath() + _T("/"))) {
      continue;
    } else {
      CFileSearcher::CFileInfo info;
      if (TakeEntry(item->GetPath(), info) && !S_ISDIR(info.m_stat.st_mode)) {
        info.m_strName = item->GetPath();
        if (m_Set.IsFileToBackup(info)) Collect(all, info, NativeText(info.m_strName));
      } else {
        m_Log.LogWarning(KString(_T("The file is not there: ")) + item->GetPath());
      }
    }
  }
  if (canceled || m_Set.IsProcessCanceled()) return 0;
  if (!previous) {
    CollectRegistryKeys(all);
    return 1;
  }
  CFilesToBackupArray keys;
  CollectRegistryKeys(keys);
  for (int i = 0; i < keys.GetSize(); ++i) {
    const CFileToBackupInfo* key = keys.GetAt(i);
    if (IsRegistryKeyChanged(*key, comparison->Meet(NativeText(key->GetFileName())))) all.Add(key->GetFileInfo(), 0);
  }
  if (deleted) {
    for (int i = 0; i < previous->GetSize(); ++i) {
      const CBackedUpFileInfo* known = previous->GetAt(i);
      if (!known->GetLastVersionInfo()->m_bDeleted && !comparison->Met[static_cast<size_t>(i)] &&
          !IsBelowUnreadFolder(known->GetNativeName()))
        deleted->Add(known->GetFileName());
    }
    AddFoldersOfDeletions(*deleted, all);
  }
  return 1;
}

// What one run carries from step to step.
struct CBackupExecutor::CRun {
  CRun(CDirInfo& set, CProcessLogger& log, int type, int64_t time)
      : backupType(type), now(time), commands(set, log, &set),
        patchMode({set.m_nPatchMode == 1 && !set.IsZipCopyStorage(), set.m_nPatchThresholdKB,
                   set.GetRootCatalogFolder()}) {}

  int backupType;
  int64_t now;
  CBackupExternalCommands commands;
  CBackupExternalCommands::CVariables variables;
  std::unique_ptr<CBackupStorage> storage;
  bool remote = false;
  KString queueName;
  CSendQueueDatabase queue;
  KString setFolder;
  CBackedFilesList previous;  // what was backed up before
  bool full = false;
  CFilesToBackupArray files;
  KStringArray deleted;
  KString session;
  KString sessionFolder;
  bool sessionIsNew = false;
  KString key;
  CBackupCatalog catalog;
  KStringArray stored;
  // The patches and signatures of a set in patch mode.
  CPatchModeFiles patchMode;
  // Remote names of the earlier runs' waiting files that this full backup
  // leaves out once it is complete (AskAboutEarlierUploads).
  KStringArray earlierLeftOut;
  // What became of the files the storage did not take: the run's log copy
  // goes with them, or stays beside a backup that is not sent at all.
  enum { ALL_SENT, KEPT_WAITING, NOT_SENT } unsent = ALL_SENT;
};

int CBackupExecutor::Run(int backupType, int64_t now) {
  if (!now) now = static_cast<int64_t>(time(nullptr));
  m_Log.OpenLog(KString(_T("Backup: ")) + m_Set.GetDisplayDescription());
  const KStringArray refusedFolders = CBackupStorageInfo::GetRefusedLocalStorageFolders();
  for (int i = 0; i < refusedFolders.GetSize(); ++i) m_Log.LogWarning(refusedFolders[i]);
  CRun run(m_Set, m_Log, backupType, now);
  m_pPatchMode = &run.patchMode;
  m_strArchivePath.Empty();
  m_ArchiveParts.RemoveAll();
  run.variables.SetName = m_Set.m_strName;
  run.variables.LogFile = m_Set.GetLogFileName();
  run.variables.Time = now;
  int result = RunCommandsBefore(run);
  if (result == RESULT_CONTINUE) result = OpenStorage(run);
  if (result == RESULT_CONTINUE) result = MakeSetFolder(run);
  if (result == RESULT_CONTINUE) {
    ChooseBackupType(run);
    AskAboutEarlierUploads(run);
    result = CollectRunFiles(run);
  }
  if (result == RESULT_CONTINUE) result = EndRunWithoutFiles(run);
  if (result == RESULT_CONTINUE) {
    ChooseSession(run);
    result = WriteSession(run);
  }
  if (result == RESULT_CONTINUE) result = KeepOrDiscardSession(run);
  if (result == RESULT_CONTINUE) result = SaveCatalogs(run);
  if (result == RESULT_CONTINUE) {
    const bool stopped = run.remote && !SendSession(run);
    if (!stopped) ApplyRetention(run.now, *run.storage, run.remote ? &run.queue : nullptr, run.queueName);
    result = FinishRun(run, stopped                         ? RESULT_CANCELED
                            : m_Log.IsProcessHasErrors()   ? (run.remote ? RESULT_FAILED : RESULT_WARNINGS)
                            : m_Log.IsProcessHasWarnings() ? RESULT_WARNINGS
                                                           : RESULT_OK);
    StoreLogSection(run);
  } else {
    result = FinishRun(run, result);
  }
  m_pStorage = nullptr;
  m_pPatchMode = nullptr;
  return result;
}

int CBackupExecutor::FinishRun(CRun& run, int result) {
  // Inside the run's log section, so that the commands' output travels
  // with it.
  if (!run.commands.Run(CReserveSet::COMMANDS_AFTER_BACKUP, run.variables, false) && result == RESULT_OK)
    result = RESULT_WARNINGS;
  if (result == RESULT_FAILED) run.commands.Run(CReserveSet::COMMANDS_ON_ERROR, run.variables, false);
  if (result == RESULT_CANCELED) m_Log.SetProcessCanceled();
  // From inside the section too: a notice that could not be mailed is
  // read with the run it tells of.
  CRunNoticeMail::SendForRun(m_Set, m_Log, result);
  m_Log.CloseLog();
  return result;
}

int CBackupExecutor::RunCommandsBefore(CRun& run) {
  // First of all: a command may prepare the storage (mount it, say).
  if (run.commands.Run(CReserveSet::COMMANDS_BEFORE_BACKUP, run.variables, true)) return RESULT_CONTINUE;
  const bool canceled = m_Set.IsProcessCanceled() != 0;
  m_Log.LogError(_T("A command before the backup failed: the backup was not made."));
  return canceled ? RESULT_CANCELED : RESULT_FAILED;
}

int CBackupExecutor::OpenStorage(CRun& run) {
  // A storage that cannot be reached or written fails the run, with its
  // reasons, before anything is collected.
  KStringArray storageErrors;
  run.storage = CBackupStorageHolder::Create(m_Set, storageErrors);
  if (run.storage) run.storage->SetProcess(&m_Set);
  // A silent run asks nobody for a missing medium, whatever its controller
  // would answer (one that said "retry" would keep the run waiting).
  if (auto* removable = dynamic_cast<CBackupStorageRemovable*>(run.storage.get())) removable->SetUnattended(m_bSilent != 0);
  // A folder of this computer that is not there is made, and the log says
  // so; one where a disk is missing fails the run (the storage refuses it).
  const auto* folder = dynamic_cast<const CBackupStorageFolder*>(run.storage.get());
  const bool madeNow = folder && !folder->IsRemote() &&
                       CStorageFolderState::Examine(folder->GetRoot()) == CStorageFolderState::MISSING;
  if (!run.storage || !run.storage->Open(storageErrors)) {
    m_Log.WriteStringsToLog(CProcessLogger::LOG_ERROR, _T("The storage cannot be used:"), _T(""), storageErrors);
    return RESULT_FAILED;
  }
  if (madeNow) m_Log.LogInfo(KString(_T("The storage folder was not there and was made: ")) + folder->GetRoot());
  m_pStorage = run.storage.get();
  run.remote = run.storage->IsRemote() != 0;
  run.queueName = m_Set.GetSendQueueName();
  TakeMovedStorageFolder(run);
  // What earlier runs could not send goes with this run's files, after
  // them; what the user wanted sent before the next backup goes now.
  if (run.remote) {
    std::vector<CSendQueueDatabase::CEntry> waiting;
    run.queue.GetEntries(run.queueName, waiting);
    if (std::any_of(waiting.begin(), waiting.end(), [](const auto& entry) { return entry.SendFirst != 0; }))
      SendQueued(*run.storage, run.queue, run.queueName, true);
  }
  return RESULT_CONTINUE;
}

void CBackupExecutor::TakeMovedStorageFolder(CRun& run) {
  // The FTP storage asked the user while it opened (PM_FTP_REDIRECT); the
  // set keeps the folder it agreed to.
  const KString& folder = run.storage->GetInfo().m_strFTPPath;
  if (folder == m_Set.m_strFTPPath) return;
  m_Log.LogInfo(KString(_T("The set's backups go to the server's folder ")) + folder +
                _T(" from now on, as the server's redirection names it (it was ") + m_Set.m_strFTPPath + _T(")."));
  m_Set.m_strFTPPath = folder;
  // Kept at once: a run that fails later asks no second time.
  if (!m_Set.m_strId.IsEmpty() && m_Set.Save() != CDirInfo::SAVE_OK)
    m_Log.LogWarning(_T("The set's new storage folder could not be saved; the next run asks again."));
}

void CBackupExecutor::AskAboutEarlierUploads(CRun& run) {
  if (!run.remote || !run.full) return;
  std::vector<CSendQueueDatabase::CEntry> waiting;
  run.queue.GetEntries(run.queueName, waiting);
  if (waiting.empty()) return;
  // The branding may keep the question back: they are sent, as always.
  if (Ask(PM_FULL_BACKUP_FTP_MOVE, nullptr) == 0) return;
  if (Ask(PM_QUESTION_YES_NO, ProcessMessageValue(PROCESS_QUESTION_SEND_EARLIER_BACKUPS)) != 0) return;
  for (const CSendQueueDatabase::CEntry& entry : waiting) run.earlierLeftOut.Add(entry.RemoteName);
  m_Log.LogInfo(_T("The backups of earlier runs that wait to be sent are left out once this full backup is complete, as asked."));
}

int CBackupExecutor::MakeSetFolder(CRun& run) {
  if (m_Set.IsZipCopyStorage()) run.backupType = CReserveSet::BACKUP_FULL;  // a copy holds every file, once
  run.setFolder = run.remote ? CSendQueueDatabase::GetTempLocalFileName() + m_Set.GetStorageSetName() + _T("/")
                             : run.storage->GetLocalSetFolder(m_Set.GetStorageSetName());
  KString folderError;
  if (MakeFolder(run.setFolder, folderError)) {
    if (!run.remote) RemoveUnfinishedArchives();
    RemoveLeftoversOfKilledRuns(run);
    return RESULT_CONTINUE;
  }
  m_Log.LogError(folderError);
  return RESULT_FAILED;
}

void CBackupExecutor::ChooseBackupType(CRun& run) {
  // What was backed up before decides what a regular run stores.
  KStringArray catalogErrors;
  m_Set.CreateListOfBackedUpFiles(run.previous, 0, &catalogErrors);
  if (catalogErrors.GetSize()) m_Log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Catalogs not read:"), _T(""), catalogErrors);
  if (run.backupType != CReserveSet::BACKUP_FULL && run.previous.GetBackupCount() == 0) {
    m_Log.LogInfo(_T("No earlier backup: a full backup is made."));
    run.backupType = CReserveSet::BACKUP_FULL;
  }
  if (run.backupType != CReserveSet::BACKUP_FULL) {
    // Sessions that keep growing could never be removed.
    const std::vector<CBackupRetention::CSession> sessions = CBackupRetention::GetSessions(run.previous);
    KString reason;
    if (!sessions.empty() &&
        CBackupRetention::MustStartNewSession(sessions.back(), CBackupRetention::CRules::Of(m_Set), run.now, reason)) {
      m_Log.LogInfo(reason);
      run.backupType = CReserveSet::BACKUP_FULL;
    }
  }
  run.full = run.backupType == CReserveSet::BACKUP_FULL;
  if (run.full) m_pChangedPaths = nullptr;
  // What this run is, whatever the set asked for: the status page names it
  // (the language texts of the two backup types).
  m_Log.LogSessionValue(CLogSessionInformation::TYPE, run.full ? _T("1679") : _T("1680"));
}

int CBackupExecutor::CollectRunFiles(CRun& run) {
  m_Set.SendProcessValue(PM_STATUS_TEXT, PROCESS_STATUS_SEARCHING);
  if (!CollectFiles(run.files, run.full ? nullptr : &run.previous, run.full ? nullptr : &run.deleted)) {
    m_Log.LogError(_T("The backup was cancelled while collecting files; nothing was written."));
    return RESULT_CANCELED;
  }
  // Named, with their count, where the status page reads its warning.
  if (m_NotStored.GetSize())
    m_Log.WriteStringsToLog(CProcessLogger::LOG_WARNING,
                            Formatted(_T("%d item(s) left out: sockets, FIFOs and devices are not backed up:"),
                                      m_NotStored.GetSize()),
                            _T(""), m_NotStored);
  // The counts of the search give way to what this run stores.
  m_Set.SendProcessMessage(PM_RESET_COUNTERS);
  // Folder entries are no files: not announced, as the archive reports none
  // of them done, and not counted.
  int fileCount = 0;
  for (int i = 0; i < run.files.GetSize(); ++i)
    if (!run.files.GetAt(i)->IsFolder()) {
      m_Set.ReportFileAnnounced(run.files.GetAt(i)->GetLength());
      ++fileCount;
    }
  m_Log.LogSessionValue(_T("TOTAL_FILES"), Formatted(_T("%d"), fileCount));
  m_Log.LogSessionValue(_T("TOTAL_BYTES"), Formatted(_T("%I64u"), run.files.GetTotalLength()));
  if (m_Log.IsDebugLogging()) {
    // Why each file is stored, worked out again only when asked for: the
    // search itself runs on several threads and keeps no reasons.
    const bool useArchiveBit = !IsArchiveAttributeLeftAlone();
    KStringArray reasons;
    for (int i = 0; i < run.files.GetSize(); ++i) {
      const CFileToBackupInfo* file = run.files.GetAt(i);
      reasons.Add(run.full ? file->GetFileName() + _T(": stored by the full backup")
                           : DescribeChange(*file, run.previous.Find(file->GetFileName()), useArchiveBit));
    }
    m_Log.WriteStringsToLog(CProcessLogger::LOG_DEBUG,
                            Formatted(_T("Collected %d entries (%I64u bytes), %d earlier backup(s) compared:"),
                                      run.files.GetSize(), run.files.GetTotalLength(), run.previous.CountWholeBackups()),
                            _T(""), reasons);
    if (run.deleted.GetSize())
      m_Log.WriteStringsToLog(CProcessLogger::LOG_DEBUG, _T("Gone since the last backup:"), _T(""), run.deleted);
  }
  return RESULT_CONTINUE;
}

int CBackupExecutor::EndRunWithoutFiles(CRun& run) {
  if (run.files.GetSize() != 0 || run.deleted.GetSize() != 0) return RESULT_CONTINUE;
  // Sources that failed (an agent not reached) and nothing found: an empty
  // backup would only stand in for a good one under the retention rules.
  if (m_Log.IsProcessHasErrors()) {
    m_Log.LogError(_T("No file could be collected; nothing was written."));
    if (run.remote) LogUploads(run.queue, run.queueName);
    return RESULT_FAILED;
  }
  if (run.full) return RESULT_CONTINUE;
  m_Log.LogInfo(_T("No file changed since the last backup."));
  if (run.remote) {
    // What earlier runs left goes all the same.
    const bool stopped = !SendAndResolve(run);
    LogUploads(run.queue, run.queueName);
    if (stopped) return RESULT_CANCELED;
  }
  m_Set.m_nLastBackupTime = run.now;
  // Older sessions may have aged past the set's days meanwhile.
  ApplyRetention(run.now, *run.storage, run.remote ? &run.queue : nullptr, run.queueName);
  return m_Log.IsProcessHasErrors() ? RESULT_FAILED : RESULT_OK;
}

void CBackupExecutor::ChooseSession(CRun& run) {
  // The session: a full backup starts one; a regular one joins the newest.
  // A remote storage's sessions are known from the catalogs alone.
  std::error_code error;
  if (!run.full) {
    const CBackedFilesList::CBackupEntry& last = run.previous.GetBackup(run.previous.GetBackupCount() - 1);
    if (!last.SessionFolder.IsEmpty() &&
        (run.remote || fs::is_directory(NativeText(run.setFolder + last.SessionFolder), error)))
      run.session = last.SessionFolder;
  }
  if (run.session.IsEmpty()) run.session = m_Set.GetSessionFolderName(run.now);
  run.sessionFolder = run.setFolder + run.session + _T("/");
  run.sessionIsNew = !fs::exists(NativeText(run.sessionFolder), error);
  // A medium gone by now is asked for when the archive is written.
  KString folderError;
  MakeFolder(run.sessionFolder, folderError);

  // Two backups in one second get distinct keys.
  run.key = CReserveSet::GetBackupKey(run.now);
  for (int n = 1; fs::exists(NativeText(run.sessionFolder + m_Set.GetCatalogFileName(run.key)), error) ||
                  fs::exists(NativeText(run.sessionFolder + m_Set.GetArchiveFileName(run.key)), error) ||
                  fs::exists(NativeText(m_Set.GetCatalogFN(m_Set.GetCatalogFileName(run.key))), error);
       ++n)
    run.key = CReserveSet::GetBackupKey(run.now) + Formatted(_T("-%d"), n);
}

void CBackupExecutor::DropEmptySession(const CRun& run) {
  std::error_code ignored;
  if (run.sessionIsNew) fs::remove(NativeText(run.sessionFolder), ignored);  // only when empty
}

int CBackupExecutor::WriteSession(CRun& run) {
  run.catalog.m_nBackupTime = run.now;
  run.catalog.m_nBackupType = run.backupType;
  run.catalog.m_strSessionFolder = run.session;
  if (run.files.GetSize() > 0) {
    if (!AskWhenSpaceIsShort(run)) {
      DropEmptySession(run);
      return RESULT_CANCELED;
    }
    // A queue already full takes no archive: none is written in vain.
    if (run.remote && !FitsTheSendQueue(run, 0, false)) {
      DropEmptySession(run);
      return RESULT_FAILED;
    }
    m_Set.SendProcessValue(PM_STATUS_TEXT, PROCESS_STATUS_COMPRESSING);
    if (!run.patchMode.Prepare(run.files, run.full ? nullptr : &run.previous, run.session, m_Log,
                               [this] { return m_Set.IsProcessCanceled() != 0; })) {
      m_Log.LogError(_T("The backup was cancelled; nothing was written."));
      DropEmptySession(run);
      return RESULT_CANCELED;
    }
    if (run.patchMode.HasPatches()) {
      // What the archive reads of a patched file is its patch: the run's
      // counts say so, and its progress ends full.
      m_Set.SendProcessMessage(PM_RESET_COUNTERS);
      for (int i = 0; i < run.files.GetSize(); ++i) {
        const CFileToBackupInfo* file = run.files.GetAt(i);
        if (file->IsFolder()) continue;
        const CPatchModeFiles::CFile* patch = run.patchMode.Find(file->GetFileName());
        std::error_code unknown;
        const uintmax_t patchBytes = patch && !patch->Patch.empty() ? fs::file_size(patch->Patch, unknown) : 0;
        m_Set.ReportFileAnnounced(patch && !patch->Patch.empty() && !unknown ? patchBytes : file->GetLength());
      }
    }
    // A backup larger than the FTP archive size of the advanced settings
    // goes in parts, one after the other, each a whole archive.
    const std::vector<std::vector<int>> parts = SplitIntoParts(run.files, GetArchivePartSize(run));
    const KString archive = run.sessionFolder + m_Set.GetArchiveFileName(run.key);
    for (size_t part = 0; part < parts.size(); ++part) {
      const KString path = CBackupFileNames::GetArchivePartName(archive, static_cast<int>(part));
      const int written =
          WriteArchive(run.files, parts[part], path, static_cast<uint32_t>(part), run.now, run.catalog, run.stored);
      if (written != RESULT_OK) {
        DiscardArchives();
        DropEmptySession(run);
        return written;
      }
    }
    m_strArchivePath = m_ArchiveParts[0];
    if (m_pPatchMode) m_pPatchMode->CheckWholeEntries(m_ArchiveParts);
    if (parts.size() > 1)
      m_Log.LogInfo(Formatted(_T("The backup was written in %d archives, each holding files of at most the FTP archive "
                                 "size of the advanced settings (a larger file has one of its own): %s and the parts "
                                 "after it."),
                              static_cast<int>(parts.size()),
                              static_cast<const TCHAR*>(m_Set.GetArchiveFileName(run.key))));
    // The archives (and their password files) would wait in the queue's
    // folder until sent: past the limit they are not kept, and the run says
    // why.
    std::error_code error;
    uint64_t archiveBytes = 0;
    for (int i = 0; i < m_ArchiveParts.GetSize(); ++i) {
      const uintmax_t bytes = fs::file_size(NativeText(m_ArchiveParts[i]), error);
      if (!error) archiveBytes += bytes;
      const uintmax_t wrapped = fs::file_size(NativeText(CReserveCrypt::GetWrappedPasswordFile(m_ArchiveParts[i])), error);
      if (!error) archiveBytes += wrapped;
    }
    if (run.remote && !FitsTheSendQueue(run, archiveBytes, true)) {
      DiscardArchives();
      run.stored.RemoveAll();
      DropEmptySession(run);
      return RESULT_FAILED;
    }
    run.catalog.m_strArchiveName = m_Set.GetArchiveFileName(run.key);
    run.catalog.m_nArchiveParts = static_cast<uint32_t>(parts.size());
  }
  for (int i = 0; i < run.deleted.GetSize(); ++i) {
    CBackupCatalog::CRecord record;
    record.Path = NativeText(run.deleted[i]);
    record.Flags = CBackupCatalog::FLAG_DELETED;
    run.catalog.Add(std::move(record));
  }
  return RESULT_CONTINUE;
}

int CBackupExecutor::KeepOrDiscardSession(CRun& run) {
  // The catalogs make the backup: a stop asked for until now leaves no
  // trace of it, one asked for later no longer applies.
  if (m_Set.MayKeepProcessResult()) return RESULT_CONTINUE;
  DiscardArchives();
  DropEmptySession(run);
  m_Log.LogError(_T("The backup was cancelled; nothing of it was kept."));
  return RESULT_CANCELED;
}

int CBackupExecutor::SaveCatalogs(CRun& run) {
  // The catalog on the storage and its local copy: without both the
  // backup is not complete (the save writes the two side by side and
  // leaves neither when one fails).
  const KString catalogName = m_Set.GetCatalogFileName(run.key);
  const KString storageCatalog = run.sessionFolder + catalogName, localCatalog = m_Set.GetCatalogFN(catalogName);
  if (!run.catalog.Save(storageCatalog, localCatalog)) {
    m_Log.LogError(run.catalog.GetLastErrorText());
    DiscardArchives();
    DropEmptySession(run);
    return RESULT_FAILED;
  }
  m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Files backed up:"), _T(""), run.stored);
  if (run.deleted.GetSize())
    m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Files deleted since the last backup:"), _T(""), run.deleted);
  if (!m_strArchivePath.IsEmpty()) {
    WriteChecksumFile(run.sessionFolder, run.key);
    run.variables.Archive =
        run.remote ? m_Set.GetStorageSetName() + _T("/") + run.session + _T("/") + m_Set.GetArchiveFileName(run.key)
                   : m_strArchivePath;
  }
  // The backup is kept: the next run's patches are made against it.
  run.patchMode.Commit(run.now);
  m_Set.m_nLastBackupTime = run.now;
  if (run.full) m_Set.m_nLastFullBackupTime = run.now;
  const auto* folder = dynamic_cast<const CBackupStorageFolder*>(run.storage.get());
  m_Set.m_strLastStorageFolder = folder && !run.remote ? folder->GetRoot() : KString();
  return RESULT_CONTINUE;
}

bool CBackupExecutor::SendSession(CRun& run) {
  // Left out as the user asked, now that the full backup stands in for
  // them; their files stay in the queue's folder.
  if (run.earlierLeftOut.GetSize()) {
    const int dropped = run.queue.Drop(run.queueName, &run.earlierLeftOut);
    if (dropped < 0)
      m_Log.LogWarning(_T("The earlier backups could not be taken out of the send queue; they are sent."));
    else
      m_Log.LogInfo(Formatted(_T("%d file(s) of earlier backups were not sent, as asked; they stay in %s"), dropped,
                              static_cast<const TCHAR*>(run.setFolder)));
  }
  std::vector<CSendQueueDatabase::CEntry> earlier;
  run.queue.GetEntries(run.queueName, earlier);
  if (!earlier.empty())
    m_Log.LogInfo(Formatted(_T("Sending %d file(s) that earlier runs could not send, before this backup's."),
                            static_cast<int>(earlier.size())));
  // The archive first and the catalog last: a catalog on the storage
  // never names an archive that is not there.
  std::error_code error;
  const KString prefix = m_Set.GetStorageSetName() + _T("/") + run.session + _T("/");
  const KString catalogName = m_Set.GetCatalogFileName(run.key);
  for (int part = 0; part < m_ArchiveParts.GetSize(); ++part) {
    const KString name = CBackupFileNames::GetArchivePartName(m_Set.GetArchiveFileName(run.key), part);
    run.queue.Add(run.queueName, m_ArchiveParts[part], prefix + name);
    // The wrapped password follows its archive, never before it: while
    // the archive waits in the queue its password file waits beside it.
    const KString wrapped = CReserveCrypt::GetWrappedPasswordFile(m_ArchiveParts[part]);
    if (fs::exists(NativeText(wrapped), error))
      run.queue.Add(run.queueName, wrapped, prefix + CReserveCrypt::GetWrappedPasswordFile(name));
  }
  const KString checksum = run.sessionFolder + CReserveSet::GetChecksumFileName(run.key);
  if (fs::exists(NativeText(checksum), error))
    run.queue.Add(run.queueName, checksum, prefix + CReserveSet::GetChecksumFileName(run.key));
  run.queue.Add(run.queueName, run.sessionFolder + catalogName, prefix + catalogName);
  const bool going = SendAndResolve(run);
  LogUploads(run.queue, run.queueName);
  return going;
}

bool CBackupExecutor::SendAndResolve(CRun& run) {
  if (SendQueued(*run.storage, run.queue, run.queueName, false)) return true;
  const KString folder = CSendQueueDatabase::GetTempLocalFileName() + m_Set.GetStorageSetName() + _T("/");
  for (;;) {
    // The controller writes SendFirst: 1 when every backup of the set
    // sends what waits before it starts anyway.
    CSendFailedQuestion question;
    question.Reason = m_strSendError;
    const int choice = Ask(PM_SEND_FAILED, &question);
    const int sendFirst = question.SendFirst;
    CProcessObject::CLinkInfo* link = m_Set.GetProcessInfo();
    if (choice < 0 || (link && link->IsInterrupted())) {
      m_Log.LogError(_T("The run was stopped after its files could not be sent; they stay queued for the next run."));
      run.unsent = CRun::KEPT_WAITING;
      return false;
    }
    switch (choice) {
      case 0:  // try again now
        if (SendQueued(*run.storage, run.queue, run.queueName, false)) {
          m_Log.LogInfo(_T("The files were sent when they were tried again."));
          return true;
        }
        continue;
      case 3: {  // not sent at all
        const int dropped = run.queue.Drop(run.queueName);
        if (dropped >= 0) {
          m_Log.LogError(KString(_T("The files were not sent, as asked: the storage does not hold this backup, "
                                    "which stays in ")) + folder);
          run.unsent = CRun::NOT_SENT;
          return true;
        }
        m_Log.LogError(_T("The send queue cannot be written; the files stay queued for the next run."));
        break;
      }
      case 2:  // before the next backup starts
        run.queue.MarkSendFirst(run.queueName);
        m_Log.LogError(_T("Files could not be sent to the storage; they stay queued and are sent before the next "
                          "backup starts."));
        break;
      default:  // with the next run's files
        if (sendFirst) run.queue.MarkSendFirst(run.queueName);
        m_Log.LogError(_T("Files could not be sent to the storage; they stay queued for the next run."));
        break;
    }
    run.unsent = CRun::KEPT_WAITING;
    return true;
  }
}

void CBackupExecutor::StoreLogSection(CRun& run) {
  // This run's log section travels with the backup, so the storage tells
  // what each archive holds even without this computer. Not that of a set
  // whose archives are enciphered (with a key or a password): the log names
  // every file with its path, and nothing reads the copy back (this
  // computer's log, and each backup's catalog, tell the program what the
  // archives hold).
  const CArchiveKeyProtection::CSetKey key = m_Set.GetArchiveKey();
  if (CReserveCrypt::IsKeyName(key.KeyName) || !key.Password.IsEmpty()) return;
  const int64_t start = m_Log.GetLogStartPosition();
  std::ifstream in(NativeText(m_Set.GetLogFileName()), std::ios::binary);
  if (start < 0 || !in.seekg(start)) return;
  const std::string section((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy that cannot be written costs nothing of the backup, which is
  // complete and whose own log says so.
  const KString logCopy = run.sessionFolder + CReserveSet::GetStorageLogFileName(run.key);
  CSafeFileWriter writer;
  bool made = false;
  if (MakePrivateFile(logCopy, made) && writer.Open(logCopy) && writer.Write(section.data(), section.size()) &&
      writer.Commit() && run.remote && run.unsent != CRun::NOT_SENT) {
    // Sent now when the storage takes it, else with the next run (the
    // files before it are waiting: it waits with them).
    run.queue.Add(run.queueName, logCopy,
                  m_Set.GetStorageSetName() + _T("/") + run.session + _T("/") + CReserveSet::GetStorageLogFileName(run.key));
    if (run.unsent == CRun::ALL_SENT) run.queue.SendQueued(run.queueName, *run.storage);
  }
}

uint64_t CBackupExecutor::GetArchivePartSize(const CRun& run) const {
  // An FTP server (or the folder that stands in for every one); an online
  // storage of the same kind has its own way with large files.
  const bool ftp = m_Set.m_nStorageType == CBackupStorageInfo::STORAGE_FTP ||
                   m_Set.m_nStorageType == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP;
  return ftp && dynamic_cast<const CBackupStorageFtp*>(run.storage.get()) ? CBackupStorageFtp::GetArchivePartSize() : 0;
}

std::vector<std::vector<int>> CBackupExecutor::SplitIntoParts(const CFilesToBackupArray& files, uint64_t limit) {
  const std::vector<int> order = ArchiveOrder(files);
  if (!limit) return {order};
  // What each file makes of an archive at most: its bytes, stored as they
  // are when they do not compress (the entries' headers are left to the
  // slack of a megabyte's limit).
  const auto bytesOf = [&](int i) -> uint64_t {
    const CFileToBackupInfo* file = files.GetAt(i);
    if (file->IsFolder()) return 0;
    if (file->IsRegistryKey()) return m_Registry[KeyOf(file->GetFileName())].Text.size();
    const CPatchModeFiles::CFile* patch = m_pPatchMode ? m_pPatchMode->Find(file->GetFileName()) : nullptr;
    std::error_code unknown;
    if (patch && !patch->Patch.empty()) {
      const uintmax_t patchBytes = fs::file_size(patch->Patch, unknown);
      if (!unknown) return patchBytes;
    }
    return file->GetLength();
  };
  for (;;) {
    std::vector<std::vector<int>> parts(1);
    uint64_t filled = 0;
    for (const int i : order) {
      const uint64_t bytes = bytesOf(i);
      // A file larger than the size has a part of its own.
      if (!parts.back().empty() && filled + bytes > limit) {
        parts.emplace_back();
        filled = 0;
      }
      parts.back().push_back(i);
      filled += bytes;
    }
    if (parts.size() <= CBackupCatalog::MAX_ARCHIVE_PARTS) return parts;
    // So many parts would not be told apart by their names: larger ones.
    limit *= 2;
    m_Log.LogWarning(Formatted(_T("The backup would need more than %d archives of the FTP archive size: its archives "
                                  "are made %s each."),
                               static_cast<int>(CBackupCatalog::MAX_ARCHIVE_PARTS),
                               static_cast<const TCHAR*>(KString::FormatSize(limit))));
  }
}

void CBackupExecutor::DiscardArchives() {
  std::error_code ignored;
  for (int i = 0; i < m_ArchiveParts.GetSize(); ++i) {
    fs::remove(NativeText(m_ArchiveParts[i]), ignored);
    CArchiveKeyProtection::DiscardArchive(m_ArchiveParts[i]);
  }
  m_ArchiveParts.RemoveAll();
  m_strArchivePath.Empty();
}

int CBackupExecutor::WriteArchive(const CFilesToBackupArray& files, const std::vector<int>& order,
                                  const KString& archive, uint32_t part, int64_t now, CBackupCatalog& catalog,
                                  KStringArray& stored) {
  // A set with a key gets a random password per archive, wrapped beside it.
  KString password, protectionError;
  if (!CArchiveKeyProtection::PrepareArchive(m_Set.GetArchiveKey(), archive, password, protectionError)) {
    m_Log.LogError(protectionError);
    return RESULT_FAILED;
  }
  for (;;) {
    CZipFile zip;
    KString failure;
    bool canceled = false;
    MakeFolder(archive.Left(archive.ReverseFind(TCHAR('/')) + 1), failure);  // a medium put back has no session folder yet
    failure.Empty();
    if (!zip.Open(archive, 0)) {
      failure = KString(_T("The archive cannot be created: ")) + archive + _T(" ") + zip.GetLastErrorText();
    } else {
      if (!password.IsEmpty()) zip.SetPassword(password);
      if (!m_Set.m_strArchiveComment.IsEmpty()) zip.SetComment(m_Set.m_strArchiveComment);
      zip.SetProcess(&m_Set);
      // The workers deflate while the rest of the files are added, and the
      // archive is written behind them: what is held of each file goes once
      // it is written (each path is added once).
      zip.SetDeflateWhileAdding(true);
      // The folders' own owners, modes, attributes and times come back too.
      zip.SetFolderEntries(true);
      zip.SetWriteWhileAdding(true);
      m_KeysNotAdded.clear();
      m_FilesNotAdded.clear();
      for (const int i : order) {
        const KString& path = files.GetAt(i)->GetFileName();
        if (files.GetAt(i)->IsRegistryKey()) {
          const CRegistryExport& saved = m_Registry[KeyOf(path)];
          if (!zip.AddBuffer(CWinRegistryBackup::GetArchiveEntryName(path), saved.Text.data(), saved.Text.size(), now))
            m_KeysNotAdded.insert(KeyOf(path));
          continue;
        }
        const CPatchModeFiles::CFile* patch = m_pPatchMode ? m_pPatchMode->Find(path) : nullptr;
        if (patch && !patch->Patch.empty()) {
          if (!zip.AddFile(FromNativeText(patch->Patch), CPatchModeFiles::GetPatchEntryName(path), path)) {
            m_Log.LogWarning(KString(_T("The file's differences cannot be read: ")) + path);
            m_FilesNotAdded.insert(ZipMeta::MakeEntryName(path));
          }
          continue;
        }
        if (!zip.AddFile(path, path)) {
          m_Log.LogWarning(KString(_T("The file cannot be read: ")) + path);
          m_FilesNotAdded.insert(ZipMeta::MakeEntryName(path));
        }
      }
      if (zip.Close()) {
        if (m_Set.m_nMiscOptionA) {
          const int tested = TestWrittenArchive(archive, password);
          if (tested != RESULT_OK) {
            std::error_code ignored;
            fs::remove(NativeText(archive), ignored);
            CArchiveKeyProtection::DiscardArchive(archive);
            return tested;
          }
        }
        m_ArchiveParts.Add(archive);
        RecordStoredFiles(files, order, part, zip, now, catalog, stored);
        return RESULT_OK;
      }
      canceled = zip.IsCanceled() || m_Set.IsProcessCanceled();
      failure = KString(canceled ? _T("The backup was cancelled; nothing was written. ")
                                 : _T("The archive cannot be written: ")) +
                zip.GetLastErrorText();
    }
    // What the file system said, in the storage's terms: a full disk with
    // the room the backup wants, a read-only one, one that went away.
    const KString fault = canceled ? KString() : DescribeStorageFault(zip.GetLastErrorNumber(), archive, files.GetTotalLength());
    // A removable medium that is full or gone is asked for again.
    auto* removable = dynamic_cast<CBackupStorageRemovable*>(m_pStorage);
    if (!canceled && removable && removable->AskForMedium(fault.IsEmpty() ? failure : fault)) continue;
    if (!fault.IsEmpty()) m_Log.LogError(fault);
    m_Log.LogError(failure);
    NoteUnreachableArchive(archive);
    CArchiveKeyProtection::DiscardArchive(archive);
    return canceled ? RESULT_CANCELED : RESULT_FAILED;
  }
}

void CBackupExecutor::RecordStoredFiles(const CFilesToBackupArray& files, const std::vector<int>& order, uint32_t part,
                                        const CZipFile& zip, int64_t now, CBackupCatalog& catalog,
                                        KStringArray& stored) {
  if (zip.GetProblems().GetSize())
    m_Log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Files changed or gone while read:"), _T(""), zip.GetProblems());
  std::unordered_set<std::string> failed;
  for (int f = 0; f < zip.GetFailedEntries().GetSize(); ++f)
    failed.insert(ZipMeta::MakeEntryName(zip.GetFailedEntries()[f]));
  const bool useArchiveBit = !IsArchiveAttributeLeftAlone();
  std::vector<const CFileSearcher::CFileInfo*> archived;  // their archive attribute is cleared
  // The files of this archive in the order they were listed.
  std::vector<int> listed(order);
  std::sort(listed.begin(), listed.end());
  for (const int i : listed) {
    const CFileSearcher::CFileInfo& info = files.GetAt(i)->GetFileInfo();
    const std::string entry = NativeText(info.m_strName);
    if (files.GetAt(i)->IsRegistryKey()) {
      const CRegistryExport& saved = m_Registry[KeyOf(info.m_strName)];
      const KString entryName = CWinRegistryBackup::GetArchiveEntryName(info.m_strName);
      if (m_KeysNotAdded.count(KeyOf(info.m_strName)) ||
          (!failed.empty() && failed.count(ZipMeta::MakeEntryName(entryName)))) {
        m_Log.LogError(KString(_T("The registry key could not be stored: ")) + info.m_strName);
        continue;
      }
      // A key has no time of its own: its version is the backup's.
      CBackupCatalog::CRecord record;
      record.Path = entry;
      record.Size = saved.Text.size();
      record.ModificationTime = now;
      record.Attributes = saved.Crc;
      record.Part = part;
      catalog.Add(std::move(record));
      stored.Add(info.m_strName);
      continue;
    }
    // Not in the archive, as its warning said: the catalog must not offer it.
    if (!m_FilesNotAdded.empty() && m_FilesNotAdded.count(ZipMeta::MakeEntryName(info.m_strName))) continue;
    const CPatchModeFiles::CFile* patch = m_pPatchMode ? m_pPatchMode->Find(info.m_strName) : nullptr;
    if (patch && patch->Patch.empty()) patch = nullptr;
    if (!failed.empty() &&
        failed.count(ZipMeta::MakeEntryName(patch ? CPatchModeFiles::GetPatchEntryName(info.m_strName) : info.m_strName))) {
      m_Log.LogError(KString(_T("The file could not be stored: ")) + info.m_strName);
      continue;
    }
    CBackupCatalog::CRecord record;
    record.Path = entry;
    // A patch makes the version that was read, whatever the scan saw.
    record.Size = patch ? patch->Made.Size : static_cast<uint64_t>(info.m_stat.st_size);
    if (patch) record.Flags = CBackupCatalog::FLAG_PATCH;
    record.ModificationTime = static_cast<int64_t>(info.m_stat.st_mtime);
    record.Mode = info.m_stat.st_mode & 0xFFFF;
    record.Attributes = S_ISLNK(info.m_stat.st_mode)          ? info.m_nLinkCrc
                        : info.m_nAttributes == 0xFFFFFFFFu ? 0
                                                            : static_cast<uint32_t>(info.m_nAttributes);
    record.Part = part;
    catalog.Add(std::move(record));
    stored.Add(info.m_strName);
    if (useArchiveBit && !files.GetAt(i)->IsFolder() && info.m_nAttributes != 0xFFFFFFFFu &&
        (info.m_nAttributes & FILE_ATTRIBUTE_ARCHIVE))
      archived.push_back(&info);
  }
  // Each file's attribute is written on its own (a system call or two and
  // an extended attribute each): spread over the processors, since a
  // backup of many small files would otherwise spend a good part of its
  // time here on one of them.
  CParallelWork::ForEach(archived.size(), std::min<size_t>(GetUsableProcessorCount(), archived.size() / 512 + 1),
                         [&](size_t i) {
                           SetFileAttributes(static_cast<const TCHAR*>(archived[i]->m_strName),
                                             archived[i]->m_nAttributes & ~FILE_ATTRIBUTE_ARCHIVE);
                         });
}

int CBackupExecutor::SendQueued(CBackupStorage& storage, CSendQueueDatabase& queue, const KString& queueName,
                                bool earlier) {
  std::vector<CSendQueueDatabase::CEntry> waiting;
  queue.GetEntries(queueName, waiting);
  if (waiting.empty()) return 1;
  if (earlier) m_Log.LogInfo(Formatted(_T("Sending %d file(s) that earlier runs could not send."),
                                       static_cast<int>(waiting.size())));
  m_Set.SendProcessValue(PM_STATUS_TEXT, PROCESS_STATUS_SENDING);
  if (m_Log.IsDebugLogging())
    for (const CSendQueueDatabase::CEntry& entry : waiting)
      m_Log.LogDebug(Formatted(_T("Sending %s as %s (attempt %d)"), static_cast<const TCHAR*>(entry.LocalFile),
                               static_cast<const TCHAR*>(entry.RemoteName), entry.Attempts + 1));
  const CSendQueueDatabase::CSendResult sent = queue.SendQueued(queueName, storage);
  m_nSentFiles += sent.Sent;
  m_nSentBytes += sent.SentBytes;
  if (sent.Errors.GetSize()) {
    m_Log.WriteStringsToLog(CProcessLogger::LOG_WARNING, _T("Files could not be sent to the storage:"), _T(""),
                            sent.Errors);
    m_strSendError = sent.Errors[0];
  }
  waiting.clear();
  queue.GetEntries(queueName, waiting);
  return waiting.empty() ? 1 : 0;
}

bool CBackupExecutor::AskWhenSpaceIsShort(CRun& run) {
  // A removable medium that fills up is asked for again as it is written.
  if (dynamic_cast<CBackupStorageRemovable*>(m_pStorage)) return true;
  ULARGE_INTEGER room{};
  if (!GetDiskFreeSpaceExW(run.sessionFolder, &room, nullptr, nullptr)) return true;
  // The files before compression: the archive is smaller unless they are
  // compressed already, so this is a question, not a refusal.
  const uint64_t needed = run.files.GetTotalLength();
  if (room.QuadPart >= needed) return true;
  KString text;
  text.Format(_T("The files of this backup hold %s before compression, and %s is free in %s: the archive may not "
                 "fit. Write it all the same?"),
              static_cast<const TCHAR*>(KString::FormatSize(needed)),
              static_cast<const TCHAR*>(KString::FormatSize(room.QuadPart)),
              static_cast<const TCHAR*>(run.sessionFolder));
  const int answer = Ask(PM_OK_CANCEL, const_cast<TCHAR*>(static_cast<const TCHAR*>(text)));
  if (answer == 0) {
    m_Log.LogError(KString(_T("The backup was cancelled for want of room; nothing was written. ")) + text);
    return false;
  }
  // Nobody was asked in a silent run: the log says what it went on with.
  if (answer == 2)
    m_Log.LogWarning(text);
  else
    m_Log.LogInfo(text);
  return true;
}

bool CBackupExecutor::FitsTheSendQueue(CRun& run, uint64_t adding, bool written) {
  const uint64_t limit = CSendQueueDatabase::GetSizeLimit();
  if (!limit) return true;
  const auto fits = [&] {
    const uint64_t waiting = CSendQueueDatabase::GetWaitingBytes();
    return waiting + adding <= limit && (adding || waiting < limit);
  };
  if (fits()) return true;
  // What this set left waiting goes first, unless the user left it out of
  // this full backup (it stays where it is, out of the queue).
  std::vector<CSendQueueDatabase::CEntry> waiting;
  run.queue.GetEntries(run.queueName, waiting);
  if (!waiting.empty() && !run.earlierLeftOut.GetSize()) {
    m_Log.LogInfo(_T("The send queue is near its size limit: the files earlier runs left waiting are sent first."));
    SendQueued(*run.storage, run.queue, run.queueName, true);
    if (fits()) return true;
  }
  KString text;
  text.Format(_T("The send queue may hold %s (its size limit in the advanced settings) and %s wait in it to be sent%s: "
                 "the backup was not made. It is made once the waiting files are sent or the limit is raised."),
              static_cast<const TCHAR*>(KString::FormatSize(limit)),
              static_cast<const TCHAR*>(KString::FormatSize(CSendQueueDatabase::GetWaitingBytes())),
              written ? static_cast<const TCHAR*>(KString(_T(", and this backup's archive holds ")) + KString::FormatSize(adding))
                      : _T(""));
  m_Log.LogError(text);
  return false;
}

void CBackupExecutor::LogUploads(CSendQueueDatabase& queue, const KString& queueName) {
  m_Log.LogSessionValue(_T("SENT_FILES"), Formatted(_T("%d"), m_nSentFiles));
  m_Log.LogSessionValue(_T("SENT_BYTES"), Formatted(_T("%I64u"), m_nSentBytes));
  m_Log.LogSessionValue(_T("FAILED_UPLOADS"), Formatted(_T("%d"), queue.GetArchiveCount(queueName)));
}

void CBackupExecutor::ApplyRetention(int64_t now, CBackupStorage& storage, CSendQueueDatabase* queue,
                                     const KString& queueName) {
  const CBackupRetention::CRules rules = CBackupRetention::CRules::Of(m_Set);
  if (!rules.RemovesAnything()) return;
  if (queue) {
    std::vector<CSendQueueDatabase::CEntry> waiting;
    queue->GetEntries(queueName, waiting);
    if (!waiting.empty()) {
      m_Log.LogInfo(_T("Older backups stay on the storage while files of this set wait to be sent to it."));
      return;
    }
  }
  // The sessions as the storage has them.
  CBackedFilesList list;
  KStringArray errors;
  if (!m_Set.CreateListOfBackedUpFiles(list, 0, &errors)) {
    m_Log.WriteStringsToLog(CProcessLogger::LOG_WARNING,
                            _T("Older backups were not removed: the catalogs could not all be read:"), _T(""), errors);
    return;
  }
  const std::vector<CBackupRetention::CSession> sessions = CBackupRetention::GetSessions(list);
  std::vector<CBackupRetention::CSession> doomed;
  for (size_t index : CBackupRetention::SessionsToRemove(sessions, rules, now)) doomed.push_back(sessions[index]);
  if (doomed.empty()) return;
  CBackupRetention::RemoveSessions(storage, m_Set.GetStorageSetName(), doomed, m_Log);
  m_Set.SyncCatalogsFromStorage(nullptr);
}

int CBackupExecutor::TestWrittenArchive(const KString& archive, const KString& password) {
  CArchiveFileTester tester(&m_Set, &m_Log);
  tester.SetPassword(password);
  const int result = tester.Do(archive, 0);
  if (result == 0) {
    m_Log.LogInfo(_T("The new archive was read through: every entry is intact."));
    return RESULT_OK;
  }
  if (result == ARCHIVE_TEST_CANCELED) {
    m_Log.LogError(_T("The backup was cancelled while its archive was tested; nothing was written."));
    return RESULT_CANCELED;
  }
  m_Log.LogError(_T("The new archive failed its test: the backup was not kept."));
  return RESULT_FAILED;
}

void CBackupExecutor::CollectRegistryKeys(CFilesToBackupArray& files) {
  m_Registry.clear();
  KStringArray excluded;
  for (int i = 0; i < m_Set.m_ExcludeList.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = m_Set.m_ExcludeList.GetItem(i);
    if (item->IsRegistryPath()) excluded.Add(CWinRegistryBackup::NormalizeKeyPath(item->GetPath()));
  }
  for (int i = 0; i < m_Set.m_IncludeList.GetSize(); ++i) {
    const CIncludeFileFilterItem* item = m_Set.m_IncludeList.GetItem(i);
    if (!item->IsRegistryPath()) continue;
    const KString path = CWinRegistryBackup::NormalizeKeyPath(item->GetPath());
    if (path.IsEmpty()) {
      m_Log.LogWarning(KString(_T("Not a registry key: ")) + item->GetPath());
      continue;
    }
    if (excluded.FindNoCase(path) >= 0 || m_Registry.count(KeyOf(path))) continue;
    CRegistryFile file;
    KStringArray keys, missing;
    KString error;
    keys.Add(path);
    if (!CWinRegistryBackup::ExportKeys(keys, excluded, file, &missing, &error)) {
      m_Log.LogWarning(error);
      continue;
    }
    if (missing.GetSize()) {
      m_Log.LogWarning(KString(_T("The registry key is not there: ")) + path);
      continue;
    }
    CRegistryExport saved;
    saved.Text = file.ToText();
    saved.Crc = static_cast<uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(saved.Text.data()), static_cast<uInt>(saved.Text.size())));
    CFileSearcher::CFileInfo info;
    info.m_strName = path;
    info.m_stat.st_size = static_cast<decltype(info.m_stat.st_size)>(saved.Text.size());
    files.Add(info, 0);
    m_Registry[KeyOf(path)] = std::move(saved);
  }
}

bool CBackupExecutor::IsRegistryKeyChanged(const CFileToBackupInfo& key, const CBackedUpFileInfo* known) const {
  if (!known) return true;
  const CBackedFileVersionInfo* last = known->GetLastVersionInfo();
  const auto saved = m_Registry.find(KeyOf(key.GetFileName()));
  return last->m_bDeleted || saved == m_Registry.end() || last->m_nSize != static_cast<int64_t>(saved->second.Text.size()) ||
         last->m_nAttributes != saved->second.Crc;
}

KString CBackupExecutor::GetUnfinishedArchivesFile() const {
  // Beside the local catalogs, which are the set's own: not a catalog.
  return m_Set.GetRootCatalogFolder() + _T("unfinished-archives");
}

void CBackupExecutor::NoteUnreachableArchive(const KString& archive) {
  // Only a storage written in place that went away keeps what the writer
  // could not remove.
  if (!dynamic_cast<const CBackupStorageFolder*>(m_pStorage) || m_pStorage->IsRemote()) return;
  std::error_code error;
  const std::string folder = NativeText(archive.Left(archive.ReverseFind(TCHAR('/')) + 1));
  if (fs::is_directory(folder, error)) return;
  std::ofstream out(NativeText(GetUnfinishedArchivesFile()), std::ios::binary | std::ios::app);
  out << NativeText(archive) << '\n';
}

void CBackupExecutor::RemoveUnfinishedArchives() {
  // A medium taken out (or a disk unmounted) while an archive was written
  // keeps, once it is back, the writer's work file ("<archive>.ovwork-XXXXXX")
  // and the empty file that held the archive's name: the run could not
  // remove them while it was gone, so it noted the archive, and removes
  // them now. Neither was ever a backup; nothing else is touched.
  const std::string record = NativeText(GetUnfinishedArchivesFile());
  std::ifstream in(record, std::ios::binary);
  if (!in) return;
  // The storage is there again (the set's folder was just reached): a
  // session folder that is missing holds nothing to remove.
  KStringArray removed;
  std::error_code error;
  for (std::string archive; std::getline(in, archive);) {
    const fs::path path(archive);
    if (archive.empty() || !fs::is_directory(path.parent_path(), error)) continue;
    const std::string name = path.filename().string();
    for (const fs::directory_entry& entry : fs::directory_iterator(path.parent_path(), error)) {
      const std::string other = entry.path().filename().string();
      const bool work = CZipArchiveWriter::IsWorkFileName(other, name);
      const bool empty = other == name && entry.is_regular_file(error) && entry.file_size(error) == 0;
      if ((work || empty) && fs::remove(entry.path(), error)) removed.Add(FromNativeText(entry.path().string()));
    }
    // A session folder the interrupted run made holds nothing now.
    fs::remove(path.parent_path(), error);
  }
  in.close();
  fs::remove(record, error);
  if (removed.GetSize())
    m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Removed what a backup interrupted on the storage left there:"),
                            _T(""), removed);
}

void CBackupExecutor::RemoveLeftoversOfKilledRuns(const CRun& run) {
  // A run killed (or a machine that went down) leaves its work files: the
  // archive it was building, the catalogs and logs written through a
  // temporary name. They are this set's and no run of it writes now: this
  // run holds the set's lock, and the folders are the set's own (its folder
  // on the storage with its sessions, its local catalogs). A work file goes
  // only when no writer holds its lock.
  if (!m_Set.IsThisLocked()) return;
  KStringArray removed;
  std::error_code error;
  auto sweep = [&](const std::string& root, int depth) {
    fs::recursive_directory_iterator it(root, fs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
      if (it->is_directory(error)) {
        if (it.depth() >= depth) it.disable_recursion_pending();
        continue;
      }
      const std::string name = it->path().filename().string(), path = it->path().string();
      if (!it->is_regular_file(error)) continue;
      std::error_code removing;
      // A temporary file goes only when no writer holds it: another
      // program's writer may be at the set's catalog or log through it.
      const bool gone = CZipArchiveWriter::IsWorkFileName(name)
                            ? CZipArchiveWriter::IsAbandonedWorkFile(path) && fs::remove(it->path(), removing)
                            : IsGeneratedTempFileName(name) && RemoveUnheldTempFile(path);
      if (gone) removed.Add(FromNativeText(path));
    }
    error.clear();
  };
  sweep(NativeText(run.setFolder), 1);  // the set's folder and its session folders
  sweep(NativeText(m_Set.GetRootCatalogFolder()), 0);
  if (removed.GetSize())
    m_Log.WriteStringsToLog(CProcessLogger::LOG_INFO, _T("Removed what backups of this set that were stopped short left:"),
                            _T(""), removed);
}

KString CBackupExecutor::DescribeStorageFault(int error, const KString& archive, uint64_t needed) const {
  const bool local = dynamic_cast<const CBackupStorageFolder*>(m_pStorage) && !m_pStorage->IsRemote();
  // A remote storage's archive is made in the send queue's folder first.
  const KString folder = archive.Left(archive.ReverseFind(TCHAR('/')) + 1);
  const KString where = local ? m_Set.GetLocalStorageRoot() : folder;
  switch (error) {
    case ENOSPC:
    case EDQUOT: {
      // Measured now that the unfinished archive is gone: what the disk
      // has for the next attempt.
      struct statvfs disk {};
      const KString free = statvfs(NativeText(folder).c_str(), &disk) == 0
                               ? KString::FormatSize(static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize)
                               : KString(_T("no room"));
      return Formatted(local ? _T("The storage is full: %s (%s free; this backup needs up to %s).")
                             : _T("The disk of the folder the archive is made in is full: %s (%s free; this backup needs up to %s)."),
                       static_cast<const TCHAR*>(where), static_cast<const TCHAR*>(free),
                       static_cast<const TCHAR*>(KString::FormatSize(needed)));
    }
    case EROFS:
      return local ? KString(_T("The storage is read-only: ")) + where : KString();
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EIO:
    case ESTALE:
    case ENOTCONN: {
      if (!local) return KString();
      std::error_code ignored;
      if (!fs::is_directory(NativeText(where), ignored))
        return KString(_T("The storage is no longer there (taken out or unmounted during the backup): ")) + where;
      if (error == ENOENT) return KString();
      return KString(_T("The storage failed while the archive was written: ")) + where + _T(" (") +
             FromNativeText(strerror(error)) + _T(")");
    }
    default:
      return KString();
  }
}

bool CBackupExecutor::MakeFolder(const KString& folder, KString& reason) const {
  if (auto* local = dynamic_cast<const CBackupStorageFolder*>(m_pStorage); local && !local->IsRemote())
    return local->MakeFolder(folder, reason) != FALSE;
  // The local copy of a remote storage holds the same files.
  std::error_code error;
  if (MakePrivateFolders(folder, error)) return true;
  reason = KString(_T("The storage folder cannot be made: ")) + folder + _T(" (") + FromNativeText(error.message()) + _T(")");
  return false;
}

void CBackupExecutor::WriteChecksumFile(const KString& sessionFolder, const KString& key) {
  if (CReserveSettingStorage::Get(-18) != _T("1")) return;
  const KString name = CReserveSet::GetChecksumFileName(key);
  const KStringArray& archives = m_ArchiveParts;
  KString error;
  // The backup is complete without it: a checksum file that cannot be made
  // (OpenSSL missing, a full disk) is reported, not fatal.
  if (CArchiveChecksum::Write(sessionFolder + name, archives, &error))
    m_Log.LogInfo(KString(_T("Checksum file written: ")) + name);
  else
    m_Log.LogWarning(KString(_T("No checksum file was written: ")) + error);
}
