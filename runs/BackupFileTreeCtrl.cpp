/*
 * Builds the tree of folders and registry keys, and converts between a set's filter lists and the
 * source entries in m_Entries. FillFromFilters makes the roots, drives and hives, then LoadChoices
 * turns each stored filter into an entry and opens the tree as far as its path, and RefreshStates
 * derives the check pictures; GetFileFilterList goes the other way. Other levels are read when
 * they are expanded, and until then a placeholder child stands for them. State 0 is not saved, 1
 * saved, 2 saved only in part below, and 3 saved with differing choices below. Tree items hold
 * bare pointers to records owned by m_Records.
 */
#include "runs/BackupFileTreeCtrl.h"

#include <algorithm>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/core/PathVariablesContainer.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/NamedIcon.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/Registry.h"
#include "platform/win32/KnownFolders.h"
#include "platform/win32/Volume.h"
#include "resources/runs.h"
#include "runs/BackupFileListCtrl.h"
#include "util/CaseTables.h"
#include "util/DirectoryScanner.h"
#include "util/DriveArray.h"
#include "util/ShellFolders.h"
#include "util/VolumeInfo.h"

namespace {

// ExpandRegistryKey maps these names to handles; a hive added here needs a line there too, or it
// opens empty.
const TCHAR* const kHives[] = {_T("HKEY_CURRENT_USER"), _T("HKEY_LOCAL_MACHINE"), _T("HKEY_USERS")};

KString JoinTypes(const KStringArray& types) {
  KString text;
  // Separators only between types, so that a set read and written back
  // keeps its lists as they were.
  for (int i = 0; i < types.GetSize(); ++i) {
    if (i > 0) text += _T(";");
    text += types[i];
  }
  return text;
}

// Blanks around a type, empty parts and repeats differing only in case are dropped: " Text ;
// ;text" gives the single type "Text".
void SplitTypes(const KString& text, KStringArray& types) {
  KStringArray parts;
  text.DivideOnParts(parts, ';');
  for (int i = 0; i < parts.GetSize(); ++i) {
    KString part = parts[i];
    part.TrimLeft();
    part.TrimRight();
    if (!part.IsEmpty() && types.FindNoCase(part, 0) < 0) types.Add(part);
  }
}

bool IsNetworkPath(const KString& path) { return path.GetLength() > 2 && path[0] == '/' && path[1] == '/'; }

// The last component of a path without its trailing separator.
KString LastComponent(const KString& path, TCHAR separator) {
  KString trimmed = path;
  // "/home/docs/" gives "docs". The length test keeps a lone separator from being stripped, and
  // the result for "/" is then an empty name.
  while (trimmed.GetLength() > 1 && trimmed[trimmed.GetLength() - 1] == separator)
    trimmed = trimmed.Left(trimmed.GetLength() - 1);
  const int at = trimmed.ReverseFind(separator);
  return at >= 0 ? trimmed.Mid(at + 1) : trimmed;
}

// A set's paths as the tree shows them, and back. On this computer a known
// folder ("$(Documents)/") is shown as the folder it is here. The console
// edits the sets of managed computers, whose folders are not the console's:
// there a variable stays as it stands, for each computer to resolve in its
// own home, and the console's own folders are never made into variables.
KString StoredToShown(const TCHAR* path) {
  return CReserveState::IsNetworkAdminMode() ? KString(path) : CPathVariablesContainer::GetDecodedPath(path);
}

KString ShownToStored(const TCHAR* path) {
  return CReserveState::IsNetworkAdminMode() ? KString(path) : CPathVariablesContainer::GetEncodedPath(path);
}

}  // namespace

// FillFromFilters reads g_DriveArray as it stands, so a tree already built shows a new drive only
// when it is filled again after this call.
void RefreshDriveList() { CFileAPI::get_drive_list(g_DriveArray); }

// Gives back a path that can be read as a folder, unchanged. Null, empty, registry and relative
// paths, including one that still starts with a variable, give an empty string, which callers take
// as nothing to read.
KString ResolveDrivePath(const TCHAR* path) {
  const KString p = path ? path : _T("");
  if (p.IsEmpty() || IsRegistrySourcePath(p)) return KString();
  if (IsNetworkPath(p) || p[0] == '/') return p;
  return KString();
}


CBackupFileTreeCtrl::CBackupFileTreeCtrl() = default;

CBackupFileTreeCtrl::~CBackupFileTreeCtrl() = default;

// Null for the placeholder too, as its item data is not set; callers use this to tell it from a
// real item. The pointer is good until m_Records is cleared.
CBackupFileListItemInfo* CBackupFileTreeCtrl::GetRecord(HTREEITEM item) const {
  return item ? reinterpret_cast<CBackupFileListItemInfo*>(GetItemData(item)) : nullptr;
}

void CBackupFileTreeCtrl::CreateImageLists() {
  if (m_bImageLists) return;
  m_Icons.Create(16, 16, ILC_COLOR32 | ILC_MASK, 50, 25);
  // An icon that could not be added comes back negative; it falls back to image 0, so that the
  // indexes kept here stay usable.
  auto add = [this](const TCHAR* name) { return std::max(0, AddNamedIcon(m_Icons, name)); };
  m_nIconComputer = add(_T("IDI_DRIVERS"));
  m_nIconRegistry = add(_T("IDI_REGISTRY"));
  m_nIconRegFolder = add(_T("IDI_REGFOLDER"));
  m_nIconRegFolderOpen = add(_T("IDI_REGFOLDER_OPEN"));
  m_nIconFolder = add(_T("IDI_DISK_FOLDER"));
  m_nIconFolderOpen = add(_T("IDI_DISK_FOLDER_OPEN"));
  m_nIconHdd = add(_T("IDI_DRIVE_HDD"));
  m_nIconNetwork = add(_T("IDI_DRIVE_NETWORK"));
  m_nIconRemovable = add(_T("IDI_DRIVE_REMOVABLE"));
  m_nIconCdrom = add(_T("IDI_DRIVE_CDROM"));
  CBitmap checks;
  m_Checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0);
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_Checks.Add(&checks, RGB(255, 0, 255));
  SetImageLists(&m_Checks, &m_Icons, 16, 16, RGB(255, 255, 255));
  m_bImageLists = TRUE;
}

int CBackupFileTreeCtrl::IconOfDrive(const KString& root) {
  switch (GetDriveTypeW(root)) {
    case DRIVE_REMOVABLE: return m_nIconRemovable;
    case DRIVE_REMOTE: return m_nIconNetwork;
    case DRIVE_CDROM: return m_nIconCdrom;
    default: return m_nIconHdd;
  }
}

// Deletes the first child only if it has no record and bears the placeholder's text, so a real
// folder or key of the same name is left alone.
void CBackupFileTreeCtrl::RemovePlaceholder(HTREEITEM item) {
  HTREEITEM child = item ? GetChildItem(item) : nullptr;
  if (child && !GetRecord(child) && GetItemText(child) == kPlaceholder) DeleteItem(child);
}

// Makes the record, the item with its text and icon, its check state and its placeholder. Below
// the roots the path must end with its separator, since child paths are made by appending to it.
// For a root the path serves as the text, and FillFromFilters sets the real path afterwards.
HTREEITEM CBackupFileTreeCtrl::AddTreeItem(int kind, const TCHAR* path, HTREEITEM parent) {
  CreateImageLists();
  auto record = std::make_unique<CBackupFileListItemInfo>();
  record->m_nKind = kind;
  record->m_strPath = path;
  RemovePlaceholder(parent);

  const KString p = path;
  KString text;
  int icon = 0, selected = 0;
  if (parent == TVI_ROOT || !parent) {
    text = p;
    icon = selected = kind == KIND_REGISTRY ? m_nIconRegistry : m_nIconComputer;
  } else if (kind == KIND_REGISTRY) {
    text = LastComponent(p, '\\');
    icon = m_nIconRegFolder;
    selected = m_nIconRegFolderOpen;
  } else if (parent == m_hComputerRoot && !IsNetworkPath(p)) {
    // A volume: its label and mount point, or the mount point alone.
    CVolumeInfo volume;
    // A volume labelled "Data" shows as "Data (/mnt/data/)". FindChildByText therefore compares
    // names from the records and not the item texts.
    const bool labelled = !CReserveState::IsNetworkAdminMode() && volume.GetInfo(p) && !volume.GetLabel().IsEmpty();
    text = labelled ? volume.GetLabel() + _T(" (") + p + _T(")") : p;
    icon = selected = IconOfDrive(p);
  } else {
    text = LastComponent(p, '/');
    icon = m_nIconFolder;
    selected = m_nIconFolderOpen;
  }
  HTREEITEM item = InsertItem(text, icon, selected, parent ? parent : TVI_ROOT, TVI_SORT);
  record->m_hItem = item;
  SetItemData(item, reinterpret_cast<DWORD_PTR>(record.get()));
  // The item keeps a bare pointer to the record, so the record must live in m_Records for as long
  // as the item exists.
  m_Records.push_back(std::move(record));

  if (parent && parent != TVI_ROOT) {
    const int entry = m_Entries.FindByPath(p);
    int state;
    if (entry >= 0) {
      // An entry whose path could not be found at loading is tied to its item once that appears;
      // RefreshStates passes over entries without an item.
      if (!m_Entries[entry]->m_hItem) m_Entries[entry]->m_hItem = item;
      state = m_Entries[entry]->IsInclusion() ? 1 : 0;
    } else {
      const int parentState = GetItemCheck(parent);
      // Without an entry of its own, an item takes over a parent's 0 or 1, but not 2 or 3, which
      // describe a mixture. A folder must also be covered: below an inclusion without subfolders,
      // the parent shows 1 and the new child 0. Keys skip that test because FindCoveringInclusion
      // looks at folder entries only.
      state = parentState == 2 || parentState == 3 || (kind != KIND_REGISTRY && FindCoveringInclusion(p) < 0) ? 0
                                                                                                             : parentState;
    }
    SetItemCheckState(item, state);
  }
  // The placeholder gives the item its expand button before anyone knows whether it has children.
  CCheckTreeCtrl::InsertItem(kPlaceholder, item);
  return item;
}

void CBackupFileTreeCtrl::Fill(CReserveSet* set, CBackupFileListCtrl* fileList) {
  BeginWaitCursor();
  FillFromFilters(set->m_IncludeList, set->m_ExcludeList, fileList);
  EndWaitCursor();
}

// Can be called again for another set: items go before the records they point to, and the entries
// and the context item are reset with them.
void CBackupFileTreeCtrl::FillFromFilters(const CFileFilterList& include, const CFileFilterList& exclude,
                                          CBackupFileListCtrl* fileList) {
  m_bFilling = TRUE;
  CreateImageLists();
  DeleteAllItems();
  m_Records.clear();
  m_Entries.RemoveAll();
  m_hContextItem = nullptr;
  m_pFileList = fileList;
  if (m_pFileList) m_pFileList->AttachTree(this);

  const KString computer = GetLangText(IDS_TREE_COMPUTER);
  m_hComputerRoot = AddTreeItem(KIND_FOLDER, computer, TVI_ROOT);
  // The text was passed as a path; the emptied path marks the computer as no folder that can be
  // read or have an entry.
  GetRecord(m_hComputerRoot)->m_strPath.Empty();
  for (CFileAPI::CDriveInfo* drive = g_DriveArray.GetFirst(); drive; drive = g_DriveArray.GetNext()) {
    KString root = drive->GetRoot();
    if (root.IsEmpty()) continue;
    // The closing "/" is needed by the prefix comparison in FindPathItem and by the child paths
    // built on the root.
    if (root[root.GetLength() - 1] != '/') root += _T("/");
    AddTreeItem(KIND_FOLDER, root, m_hComputerRoot);
  }
  Expand(m_hComputerRoot, TVE_EXPAND);

  m_hRegistryRoot = AddTreeItem(KIND_REGISTRY, GetLangText(IDS_TREE_REGISTRY), TVI_ROOT);
  // The root asks its tip of this tree: what a registry is here.
  ModifyStyle(0, TVS_INFOTIP);
  // Having no backslash, this path makes ExpandRegistryKey return at once; the hives are added by
  // hand on the next line.
  GetRecord(m_hRegistryRoot)->m_strPath = _T("HKEY_");
  for (const TCHAR* hive : kHives) AddTreeItem(KIND_REGISTRY, KString(hive) + _T("\\"), m_hRegistryRoot);

  // Drives and hives must be in place by now, because FindPathItem walks down from them. States
  // wait until both lists are loaded, as an exclusion can change what an inclusion shows.
  LoadChoices(include);
  LoadChoices(exclude);
  RefreshStates();
  // Rows left from an earlier fill still point to records that were freed above. Both branches get
  // rid of them, since ShowFolderFiles starts with Clear.
  if (m_pFileList) {
    HTREEITEM selected = GetSelectedItem();
    if (selected)
      ShowFolderInList(selected);
    else
      m_pFileList->Clear();
  }
  m_bFilling = FALSE;
}

// Turns each stored filter into an entry, whether or not its path exists here. Both lists go into
// the same m_Entries; afterwards IsInclusion tells the entries apart.
void CBackupFileTreeCtrl::LoadChoices(const CFileFilterList& list) {
  for (int i = 0; i < list.GetSize(); ++i) {
    CIncludeFileFilterItem item;
    if (!list.GetInfo(i, item)) continue;
    auto entry = std::make_unique<CBackupListItemInfo>();
    entry->m_bRecursive = item.IsRecursive();
    SplitTypes(item.GetIncludeFileTypes(), entry->m_IncludeTypes);
    SplitTypes(item.GetExcludeFileTypes(), entry->m_ExcludeTypes);
    entry->m_strPath = StoredToShown(item.GetPath());
    if (IsRegistrySourcePath(entry->m_strPath)) {
      entry->m_nKind = KIND_REGISTRY;
      if (entry->m_strPath[entry->m_strPath.GetLength() - 1] != '\\') entry->m_strPath += _T("\\");
    } else {
      const KString& p = entry->m_strPath;
      // The closing separator decides the kind: "/home/docs/" is a folder and "/home/docs/a.txt" a
      // file.
      entry->m_nKind = !p.IsEmpty() && p[p.GetLength() - 1] == '/' ? KIND_FOLDER : KIND_FILE;
    }
    // An inclusion that names no type saves every file.
    if (list.IsInclusions() && entry->m_IncludeTypes.GetSize() == 0 && entry->m_nKind != KIND_REGISTRY)
      entry->m_IncludeTypes.Add(CFileTypesDatabase::AllFilesType);
    // Null when the path is not found on this computer. The entry is kept all the same and is
    // written back with the others; it just has no picture to set. For a file this is the item of
    // its folder.
    entry->m_hItem = FindPathItem(entry->m_strPath, entry->m_nKind);
    // A path met twice becomes one entry with the types of both, so an inclusion of a folder and
    // excluded types stored for the same folder end up together. The subfolder flag of the first
    // one stays.
    const int same = m_Entries.FindByPath(entry->m_strPath);
    if (same >= 0) {
      for (int t = 0; t < entry->m_IncludeTypes.GetSize(); ++t) m_Entries[same]->m_IncludeTypes.Add(entry->m_IncludeTypes[t]);
      for (int t = 0; t < entry->m_ExcludeTypes.GetSize(); ++t) m_Entries[same]->m_ExcludeTypes.Add(entry->m_ExcludeTypes[t]);
    } else {
      m_Entries.Add(std::move(entry));
    }
  }
}

// Called once for each of the two lists, and picks the entries of that side in their present
// order. LoadChoices reads back what this writes.
void CBackupFileTreeCtrl::GetFileFilterList(CFileFilterList& list, BOOL inclusions) {
  list.Clear();
  for (int i = 0; i < m_Entries.GetSize(); ++i) {
    const CBackupListItemInfo* entry = m_Entries[i];
    if ((entry->IsInclusion() ? TRUE : FALSE) != (inclusions ? TRUE : FALSE)) continue;
    list.Add(entry->m_bRecursive, ShownToStored(entry->m_strPath),
             JoinTypes(entry->m_IncludeTypes), JoinTypes(entry->m_ExcludeTypes));
  }
}

void CBackupFileTreeCtrl::OnItemExpanded(NMHDR* header, LRESULT* result) {
  const auto* view = reinterpret_cast<const NMTREEVIEWW*>(header);
  FillItemChildren(view->itemNew.hItem);
  // New children have only the state taken over from their parent; entries at or below them are
  // brought in here.
  RefreshStates();
  *result = 0;
}

void CBackupFileTreeCtrl::FillItemChildren(HTREEITEM item) {
  // The placeholder must go first, or the next line would take it for a real child and nothing
  // would be read. A branch that has real children is not read again.
  RemovePlaceholder(item);
  if (!item || GetChildItem(item)) return;
  CBackupFileListItemInfo* record = GetRecord(item);
  if (!record) return;
  BeginWaitCursor();
  if (record->m_nKind == KIND_REGISTRY)
    ExpandRegistryKey(item);
  else
    ExpandFolder(item);
  EndWaitCursor();
}

// Adds the subfolders only; files are shown by the list beside the tree. A folder that cannot be
// listed is left without children.
void CBackupFileTreeCtrl::ExpandFolder(HTREEITEM item) {
  const KString path = GetRecord(item)->m_strPath;
  const KString folder = ResolveDrivePath(path);
  if (folder.IsEmpty()) return;
  KStringArray names;
  if (!CDirectoryScanner::List(folder, static_cast<const TCHAR*>(nullptr), names, CFileSearcher::INCLUDE_FOLDERS)) return;
  for (int i = 0; i < names.GetSize(); ++i) AddTreeItem(KIND_FOLDER, path + names[i] + _T("/"), item);
  SortChildren(item);
}

void CBackupFileTreeCtrl::ExpandRegistryKey(HTREEITEM item) {
  const KString path = GetRecord(item)->m_strPath;
  const int slash = path.Find('\\');
  if (slash < 0) return;
  const KString hiveName = path.Left(slash);
  HKEY hive = nullptr;
  if (hiveName == _T("HKEY_CURRENT_USER")) hive = HKEY_CURRENT_USER;
  if (hiveName == _T("HKEY_LOCAL_MACHINE")) hive = HKEY_LOCAL_MACHINE;
  if (hiveName == _T("HKEY_USERS")) hive = HKEY_USERS;
  if (!hive) return;
  // "HKEY_USERS\A\B\" is opened as "A\B" below its hive. For the hive itself nothing remains, and
  // the null name opens the hive's own key.
  KString subKey = path.Mid(slash + 1);
  if (!subKey.IsEmpty() && subKey[subKey.GetLength() - 1] == '\\') subKey = subKey.Left(subKey.GetLength() - 1);
  // Browsing only reads: a key that is not there is not made.
  HKEY key = nullptr;
  if (RegOpenKeyExW(hive, subKey.IsEmpty() ? nullptr : static_cast<const TCHAR*>(subKey), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return;
  for (DWORD index = 0;; ++index) {
    WCHAR name[512];
    // RegEnumKeyExW overwrites the size with the length of the name it found, so it is set anew in
    // each round.
    DWORD size = 512;
    const LSTATUS status = RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (status != ERROR_SUCCESS) break;
    AddTreeItem(KIND_REGISTRY, path + name + _T("\\"), item);
  }
  RegCloseKey(key);
  SortChildren(item);
}

// Registry names match without regard to case, folder names exactly. The placeholder has no record
// and is skipped.
HTREEITEM CBackupFileTreeCtrl::FindChildByText(HTREEITEM parent, const KString& part) const {
  for (HTREEITEM child = GetChildItem(parent); child; child = GetNextSiblingItem(child)) {
    const CBackupFileListItemInfo* record = GetRecord(child);
    if (!record) continue;
    const bool registry = record->m_nKind == KIND_REGISTRY;
    const KString name = LastComponent(record->m_strPath, registry ? '\\' : '/');
    if (registry ? CompareStringsNoCase(name, part) == 0 : name == part) return child;
  }
  return nullptr;
}

// Walks from a root to the item of a path, reading levels not yet opened on the way, so a search
// can add items to the tree. Returns null when a part is missing. For a file it returns the item
// of the folder holding it, as files have no items.
HTREEITEM CBackupFileTreeCtrl::FindPathItem(const TCHAR* pathText, int kind) {
  const KString path = pathText ? pathText : _T("");
  if (kind == KIND_REGISTRY) {
    HTREEITEM current = m_hRegistryRoot;
    KStringArray parts;
    path.DivideOnParts(parts, '\\');
    for (int i = 0; i < parts.GetSize(); ++i) {
      if (parts[i].IsEmpty()) continue;
      HTREEITEM next = FindChildByText(current, parts[i]);
      if (!next) {
        // The children already there are searched first; reading the level is worth trying only
        // after that fails.
        FillItemChildren(current);
        next = FindChildByText(current, parts[i]);
      }
      if (!next) return nullptr;
      current = next;
    }
    return current == m_hRegistryRoot ? nullptr : current;
  }
  if (kind != KIND_FOLDER && kind != KIND_FILE) return nullptr;

  HTREEITEM current = nullptr;
  KString rest;
  if (IsNetworkPath(path)) {
    // "//server/share/...": the server and the share are made directly.
    KStringArray parts;
    // "//server/share/docs/" splits into "server", "share" and "docs". The loop below finds or
    // makes "//server/" and "//server/share/", and "docs/" is left as the rest.
    path.Mid(2).DivideOnParts(parts, '/');
    if (parts.GetSize() < 2 || parts[0].IsEmpty() || parts[1].IsEmpty()) return nullptr;
    KString prefix = _T("//");
    current = m_hComputerRoot;
    for (int i = 0; i < 2; ++i) {
      prefix += parts[i] + _T("/");
      HTREEITEM next = nullptr;
      for (HTREEITEM child = GetChildItem(current); child && !next; child = GetNextSiblingItem(child))
        if (const CBackupFileListItemInfo* record = GetRecord(child); record && record->m_strPath == prefix) next = child;
      if (!next) {
        RemovePlaceholder(current);
        // The item is made without asking the network whether it exists, so the choices of a set
        // still show while a server is away.
        auto record = std::make_unique<CBackupFileListItemInfo>();
        record->m_nKind = KIND_FOLDER;
        record->m_strPath = prefix;
        next = InsertItem(parts[i], m_nIconNetwork, m_nIconNetwork, current, TVI_SORT);
        record->m_hItem = next;
        SetItemData(next, reinterpret_cast<DWORD_PTR>(record.get()));
        m_Records.push_back(std::move(record));
        // Only the share can be opened further; the server shows just the shares made here and is
        // not asked for others.
        if (i == 1) CCheckTreeCtrl::InsertItem(kPlaceholder, next);
      }
      current = next;
    }
    rest = path.Mid(prefix.GetLength());
  } else {
    // The volume whose mount point is the longest beginning of the path.
    int best = -1;
    for (HTREEITEM child = GetChildItem(m_hComputerRoot); child; child = GetNextSiblingItem(child)) {
      const CBackupFileListItemInfo* record = GetRecord(child);
      if (!record || IsNetworkPath(record->m_strPath)) continue;
      const KString& root = record->m_strPath;
      // With volumes "/" and "/mnt/data/", the path "/mnt/data/x/" matches both; the longer one
      // wins and "x/" is left to walk.
      if (root.GetLength() > best && path.Left(root.GetLength()) == root) {
        best = root.GetLength();
        current = child;
      }
    }
    if (!current) return nullptr;
    rest = path.Mid(best);
  }
  KStringArray parts;
  rest.DivideOnParts(parts, '/');
  // A closing "/" yields an empty last part. It is passed over so that last is the final real
  // name, on which the test for files below relies.
  int last = parts.GetSize() - 1;
  while (last >= 0 && parts[last].IsEmpty()) --last;
  for (int i = 0; i <= last; ++i) {
    if (parts[i].IsEmpty()) continue;
    HTREEITEM next = FindChildByText(current, parts[i]);
    if (!next) {
      FillItemChildren(current);
      next = FindChildByText(current, parts[i]);
    }
    // For the file "docs/a.txt" the folder "docs" is found and "a.txt" is not, so "docs" is
    // returned. A name missing earlier means that the folder itself is not there.
    if (!next) return kind == KIND_FILE && i == last ? current : nullptr;
    current = next;
  }
  return current;
}

BOOL CBackupFileTreeCtrl::AddNetworkFolder(const TCHAR* pathText) {
  KString path = pathText ? pathText : _T("");
  // The shortest path let through is like "//a/b": a server alone, with or without its closing
  // "/", does not name a share.
  if (path.GetLength() <= 4 || !IsNetworkPath(path) || path.Find('/', 2) < 0) return FALSE;
  if (path[path.GetLength() - 1] != '/') path += _T("/");
  KStringArray names;
  // The folder must be readable before FindPathItem runs, since that makes the server and share
  // items without checking them.
  if (!CDirectoryScanner::List(path, static_cast<const TCHAR*>(nullptr), names, CFileSearcher::INCLUDE_FOLDERS)) return FALSE;
  return FindPathItem(path, KIND_FOLDER) != nullptr;
}

// Returns the index of the folder inclusion that saves a path, or -1; the index holds until
// m_Entries changes. The closest inclusion is the one with the longest path, and one without
// subfolders covers just its own folder.
int CBackupFileTreeCtrl::FindCoveringInclusion(const TCHAR* pathText) const {
  const KString path = pathText ? pathText : _T("");
  int best = -1;
  for (int i = 0; i < m_Entries.GetSize(); ++i) {
    const CBackupListItemInfo* entry = m_Entries[i];
    if (entry->m_nKind != KIND_FOLDER || !entry->IsInclusion()) continue;
    const bool covers = IsSameSourcePath(entry->m_strPath, path) ||
                        (entry->m_bRecursive && IsBelowSourcePath(entry->m_strPath, path));
    if (!covers) continue;
    if (best >= 0 && entry->m_strPath.GetLength() <= m_Entries[best]->m_strPath.GetLength()) continue;
    best = i;
  }
  if (best < 0) return -1;
  const KString& inclusion = m_Entries[best]->m_strPath;
  for (int i = 0; i < m_Entries.GetSize(); ++i) {
    const CBackupListItemInfo* entry = m_Entries[i];
    if (entry->m_nKind != KIND_FOLDER || entry->IsInclusion()) continue;
    const bool onTheWay = IsSameSourcePath(entry->m_strPath, path) || IsBelowSourcePath(entry->m_strPath, path);
    // An exclusion between the inclusion and the path cancels the cover. With "/a/" included and
    // "/a/b/" excluded, "/a/b/x/" is not covered. If "/a/b/c/" is included again, "/a/b/c/d/" is,
    // because the exclusion lies above that closer inclusion.
    if (onTheWay && IsBelowSourcePath(inclusion, entry->m_strPath)) return -1;
  }
  return best;
}

// Works from the entries alone, not from pictures already shown. An entry of the item's own gives
// 1 or 0, turned into 3 or 2 by anything chosen below it. Without one, the first entry below in
// list order decides.
int CBackupFileTreeCtrl::ComputeState(HTREEITEM item) {
  const CBackupFileListItemInfo* record = GetRecord(item);
  if (!record) return 0;
  const KString& path = record->m_strPath;
  const int entry = path.IsEmpty() ? -1 : m_Entries.FindByPath(path);
  // The computer stands for every file path, the registry for every key.
  const bool computer = item == m_hComputerRoot;
  int firstBelow = -1;
  for (int i = 0; i < m_Entries.GetSize() && firstBelow < 0; ++i) {
    const KString& other = m_Entries[i]->m_strPath;
    // The computer has an empty path, so everything outside the registry is counted as below it.
    if (computer ? !IsRegistrySourcePath(other) : IsBelowSourcePath(path, other)) firstBelow = i;
  }
  if (entry >= 0) {
    if (m_Entries[entry]->IsInclusion()) return firstBelow < 0 ? 1 : 3;
    return firstBelow < 0 ? 0 : 2;
  }
  if (firstBelow < 0) return 0;
  if (!m_Entries[firstBelow]->IsInclusion()) return 3;
  // Chosen whole only when an inclusion above covers it; a folder chosen
  // below it alone makes it grey, whatever it showed before.
  return !computer && FindCoveringInclusion(path) >= 0 ? 1 : 2;
}

// Sets the item and each ancestor up to the root. State -1 computes every one from the entries;
// any other value is painted on the whole chain as it is, which callers follow with RefreshStates
// to restore ancestors that still have choices.
void CBackupFileTreeCtrl::UpdateStatesUpward(HTREEITEM item, int state) {
  for (HTREEITEM current = item; current; current = GetParentItem(current))
    SetItemCheckState(current, state == -1 ? ComputeState(current) : state);
}

void CBackupFileTreeCtrl::ResetStateChain(HTREEITEM item, int state) { UpdateStatesUpward(item, state); }

// Paints the items below, not the item itself, and only levels already read; later ones get their
// state in AddTreeItem. A child with an entry at or below it is skipped with its branch, because
// RefreshStates paints it from that entry.
void CBackupFileTreeCtrl::SetBranchState(HTREEITEM item, int state) {
  for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    const CBackupFileListItemInfo* record = GetRecord(child);
    // A child without a record is the placeholder of an unread level, so there is nothing to
    // paint.
    if (!record) break;
    if (m_Entries.FindByPath(record->m_strPath) >= 0 || m_Entries.FindBelow(0, record->m_strPath) >= 0) continue;
    SetItemCheckState(child, state);
    SetBranchState(child, state);
  }
}

// Needs an entry with an item. The chain upward is computed first, and the steps after it then
// settle the entry's own item or the branch below it.
void CBackupFileTreeCtrl::RefreshChoiceState(CBackupListItemInfo* entry) {
  UpdateStatesUpward(entry->m_hItem, -1);
  if (entry->m_nKind == KIND_FILE) {
    // The item is the file's folder, which is mixed because of this file: 3 if the folder is saved
    // itself, 2 if only files in it are.
    SetItemCheckState(entry->m_hItem, FindCoveringInclusion(entry->m_strPath) >= 0 ? 3 : 2);
  } else if (!entry->m_bRecursive) {
    SetItemCheckState(entry->m_hItem, entry->IsInclusion() ? 1 : 0);
  } else {
    SetBranchState(entry->m_hItem, entry->IsInclusion() ? 1 : 0);
  }
}

// Clears nothing: an item that lost its last entry keeps its old picture unless the caller reset
// it before, as UncheckFolder does.
void CBackupFileTreeCtrl::RefreshStates() {
  for (int i = 0; i < m_Entries.GetSize(); ++i)
    if (m_Entries[i]->m_hItem) RefreshChoiceState(m_Entries[i]);
}

// Selecting a key or the computer also goes through here; the list finds no folder to read for
// them, empties itself and is disabled.
void CBackupFileTreeCtrl::ShowFolderInList(HTREEITEM item) {
  if (!m_pFileList) return;
  if (CBackupFileListItemInfo* record = GetRecord(item)) m_pFileList->ShowFolderFiles(record);
}

void CBackupFileTreeCtrl::InvalidateTree() {
  Invalidate(TRUE);
  UpdateWindow();
}

const MessageMap* CBackupFileTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBackupFileTreeCtrl>(CCheckTreeCtrl::GetMessageMap())
                                    .NotifyReflect(TVN_ITEMEXPANDEDW, &CBackupFileTreeCtrl::OnItemExpanded)
                                    .NotifyReflect(NM_RCLICK, &CBackupFileTreeCtrl::OnRightClick)
                                    .NotifyReflect(TVN_GETINFOTIPW, &CBackupFileTreeCtrl::OnGetInfoTip);
  return &map;
}

void CBackupFileTreeCtrl::OnGetInfoTip(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* tip = reinterpret_cast<NMTVGETINFOTIPW*>(header);
  if (!tip->pszText || tip->cchTextMax < 1) return;
  // Other items name themselves; a cut one shows whole in the tree's tip.
  const KString text = tip->hItem == m_hRegistryRoot ? GetLangText(IDS_REGISTRY_ROOT_TIP) : KString();
  // cchTextMax counts the closing zero as well, so a buffer of 10 takes at most 9 characters.
  // Other items get an empty text.
  const int length = std::min(text.GetLength(), tip->cchTextMax - 1);
  for (int i = 0; i < length; ++i) tip->pszText[i] = text[i];
  tip->pszText[length] = 0;
}
