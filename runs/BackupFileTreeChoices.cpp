// What the user does in the tree of backup sources: check-box clicks and
// the context menu of a folder, and the file-type wizard of an inclusion.
// Every rule changes the source entries; the states shown follow.
#include "engine/base/BackupFileNames.h"
#include "engine/core/FileTypesDatabase.h"
#include "gui/ChoiceLists.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "resources/runs.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/BackupFileTreeCtrl.h"

namespace {

const TCHAR* AllFiles() { return CFileTypesDatabase::AllFilesType; }

}  // namespace

// The two roots stand for no single source and are turned away before anything changes. A key is
// then switched here and a folder in CheckFolder; both change m_Entries and leave the final
// pictures to RefreshStates, which derives them from the entries.
void CBackupFileTreeCtrl::OnCheckClicked(HTREEITEM item, int oldState, int newState) {
  CBackupFileListItemInfo* record = GetRecord(item);
  if (!record) return;
  if (!GetParentItem(item)) {
    ShowMessage(IDS_CHOOSE_FOLDER_OR_KEY, MB_ICONINFORMATION);
    return;
  }
  if (record->m_nKind == KIND_REGISTRY) {
    if (newState == 1) {
      SetBranchState(item, 1);
      if (m_Entries.FindByPath(record->m_strPath) < 0) {
        const int added = m_Entries.AddItemWithAllFiles(record->m_strPath, item, KIND_REGISTRY, TRUE, AllFiles());
        if (added >= 0) {
          m_Entries.RemoveAllBelow(record->m_strPath);
          // RemoveAllBelow keeps the key itself: its path is not below itself.
        }
      }
    } else {
      const int parentState = GetItemCheck(GetParentItem(item));
      // A parent in state 1 or 3 already saves this key, and this branch makes no exclusions for
      // keys, so the click is undone by putting the old picture back.
      if (parentState == 1 || parentState == 3) {
        SetItemCheckState(item, oldState);
        ShowInfoMessage(IDS_KEY_SAVED_WITH_PARENT, 0);
        return;
      }
      SetBranchState(item, 0);
      m_Entries.RemoveByPath(record->m_strPath);
      // RefreshStates repaints only around entries that still exist, so the chain up to the root
      // is cleared first. Ancestors with other choices below them get their state back from it.
      ResetStateChain(item, 0);
    }
  } else {
    CheckFolder(record, item, newState);
  }
  RefreshStates();
  if (record->m_nKind == KIND_FOLDER) ShowFolderInList(item);
}

// Checking has three outcomes: an exclusion of the folder itself is lifted, a folder already
// covered from above needs no entry, and otherwise a new inclusion is made with the types picked
// in the wizard.
void CBackupFileTreeCtrl::CheckFolder(CBackupFileListItemInfo* record, HTREEITEM item, int newState) {
  if (newState != 1) {
    UncheckFolder(record);
    return;
  }
  const int entry = m_Entries.FindByPath(record->m_strPath);
  if (entry >= 0 && !m_Entries[entry]->IsInclusion()) {
    m_Entries.RemoveAt(entry);
    m_Entries.RemoveBelow(record->m_strPath, FALSE);
    return;
  }
  if (FindCoveringInclusion(record->m_strPath) >= 0) return;
  // The entry goes in before the wizard runs, because EditFileTypes writes its result into an
  // existing entry. A cancelled wizard therefore has to take it out again below.
  const int added = m_Entries.AddItem(record->m_strPath, item, KIND_FOLDER, 1);
  if (EditFileTypes(m_Entries[added])) {
    // Everything chosen below the folder is covered by it now.
    const KString path = record->m_strPath;
    // Walking backwards keeps the indexes still to be visited valid after RemoveAt. Exclusions
    // below the folder stay, as exceptions to the new inclusion.
    for (int i = m_Entries.GetSize() - 1; i >= 0; --i)
      if (m_Entries[i]->IsInclusion() && IsBelowSourcePath(path, m_Entries[i]->m_strPath)) m_Entries.RemoveAt(i);
  } else {
    m_Entries.RemoveByPath(record->m_strPath);
    SetItemCheckState(item, 0);
  }
  InvalidateTree();
}

// A folder with an inclusion of its own loses it; any other folder is saved through one above it
// and gets an exclusion entry instead, unless it has one already.
void CBackupFileTreeCtrl::UncheckFolder(CBackupFileListItemInfo* record) {
  const KString path = record->m_strPath;
  const int entry = m_Entries.FindByPath(path);
  if (entry >= 0 && m_Entries[entry]->IsInclusion()) {
    m_Entries.RemoveAt(entry);
    ResetStateChain(record->m_hItem, 0);
    // This must come before SetBranchState, which skips a child with an entry at or below it and
    // would leave that branch with its old picture.
    m_Entries.RemoveBelow(path, FALSE);
    SetBranchState(record->m_hItem, 0);
  } else {
    if (entry < 0) m_Entries.AddItem(path, record->m_hItem, KIND_FOLDER, 1);
    m_Entries.RemoveBelow(path, FALSE);
  }
  m_Entries.PruneExclusions();
}

// The wizard edits a copy, so cancelling leaves the entry as it was and returns 0, as does a
// missing wizard. Accepted types are also remembered as the defaults offered for the next entry
// that names none.
int CBackupFileTreeCtrl::EditFileTypes(CBackupListItemInfo* entry) {
  CBackupListItemInfo copy;
  copy.CopyFrom(*entry);
  if (copy.m_IncludeTypes.GetSize() == 0 && copy.m_ExcludeTypes.GetSize() == 0) {
    copy.m_IncludeTypes = m_Entries.m_DefaultIncludeTypes;
    copy.m_ExcludeTypes = m_Entries.m_DefaultExcludeTypes;
  }
  const auto& edit = GetWindowRoads().EditFileTypes;
  if (!edit || !edit(&copy, this)) return 0;
  entry->CopyFrom(copy);
  m_Entries.m_DefaultIncludeTypes = copy.m_IncludeTypes;
  m_Entries.m_DefaultExcludeTypes = copy.m_ExcludeTypes;
  return 1;
}

void CBackupFileTreeCtrl::OnRightClick(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  CPoint screen;
  GetCursorPos(&screen);
  CPoint client = screen;
  ScreenToClient(&client);
  HTREEITEM item = HitTest(client);
  if (item) ShowContextMenu(item, screen);
}

// The menu depends on how the folder is saved now: by its own inclusion, shut out by its own
// exclusion, covered from above, or not at all. m_MenuTypes and m_MenuFlags run parallel to the
// type commands: ID_FILE_TYPE_FIRST + k stands for element k of both. Flag 1 means that the
// command starts saving the type, 0 that it stops.
void CBackupFileTreeCtrl::ShowContextMenu(HTREEITEM item, CPoint screen) {
  m_hContextItem = item;
  CBackupFileListItemInfo* record = GetRecord(item);
  if (!record || record->m_nKind != KIND_FOLDER) return;
  const int entryIndex = record->m_strPath.IsEmpty() ? -1 : m_Entries.FindByPath(record->m_strPath);
  CBackupListItemInfo* entry = entryIndex >= 0 ? m_Entries[entryIndex] : nullptr;
  const bool allFilesOnly = entry && entry->ReduceToAllFiles(AllFiles());

  m_MenuTypes.RemoveAll();
  m_MenuFlags.clear();
  CMenu menu;
  menu.CreatePopupMenu();
  auto record_type = [this](const KString& title, unsigned flag) {
    m_MenuTypes.Add(title);
    m_MenuFlags.push_back(flag);
  };
  if (entry && entry->IsInclusion()) {
    menu.AppendMenu(MF_STRING, ID_EDIT_FILE_TYPES, GetLangText(IDS_TREE_FILE_TYPES));
    menu.AppendMenu(MF_STRING | (entry->m_bRecursive ? MF_CHECKED : 0), ID_TOGGLE_SUBFOLDERS, GetLangText(IDS_TREE_INCLUDE_SUBFOLDERS));
    menu.AppendMenu(MF_SEPARATOR);
  } else if (entry) {
    menu.AppendMenu(MF_STRING, ID_FILE_TYPE_FIRST, GetLangText(IDS_TREE_SAVE_FOLDER_AGAIN));
    record_type(AllFiles(), 1);
  } else if (item == m_hComputerRoot) {
    // The computer's root had only the items that connect and disconnect
    // network drives. Shares are mounted by the desktop (its file manager)
    // and show here as network drives once they are: the program offers no
    // mounting of its own, so the root has no menu.
    return;
  } else if (FindCoveringInclusion(record->m_strPath) >= 0) {
    menu.AppendMenu(MF_STRING, ID_FILE_TYPE_FIRST, GetLangText(IDS_TREE_DO_NOT_SAVE_FOLDER));
    record_type(AllFiles(), 0);
  } else {
    menu.AppendMenu(MF_STRING, ID_SAVE_FOLDER, GetLangText(IDS_TREE_SAVE_FOLDER));
    menu.AppendMenu(MF_STRING, ID_FORGET_BELOW, GetLangText(IDS_TREE_FORGET_CHOICES_BELOW));
    menu.AppendMenu(MF_SEPARATOR);
  }
  // The two cases that recorded a single all-files command above skip the list of types; its ids
  // would collide with theirs.
  if (m_MenuTypes.GetSize() == 0) {
    CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
    for (int k = 0; k < types.GetSize(); ++k) {
      const KString& title = types.GetType(k)->GetTitle();
      unsigned flag = 1;
      if (entry) {
        // With all files included, a type counts as saved unless it is excluded by name. If only
        // "Temp" is excluded, "Temp" gets flag 1 and no check mark, and the other types get flag 0
        // and a check mark.
        if (allFilesOnly)
          flag = entry->m_ExcludeTypes.FindNoCase(title, 0) >= 0 ? 1 : 0;
        else if (entry->IncludesType(title))
          flag = 0;
      }
      record_type(title, flag);
      menu.AppendMenu(MF_STRING | (flag == 0 ? MF_CHECKED : 0), ID_FILE_TYPE_FIRST + k, title);
    }
  }
  // TPM_RETURNCMD hands the chosen id back here instead of posting WM_COMMAND; 0 means the menu
  // was closed without a choice.
  const UINT command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, this);
  if (command) RunMenuCommand(command);
}

void CBackupFileTreeCtrl::RunMenuCommand(UINT command) {
  HTREEITEM item = m_hContextItem;
  CBackupFileListItemInfo* record = GetRecord(item);
  if (!record) return;
  SelectItem(item);
  const KString path = record->m_strPath;
  switch (command) {
    case ID_TOGGLE_SUBFOLDERS: OnToggleSubfolders(); return;
    case ID_EDIT_FILE_TYPES: OnEditFileTypes(); return;
    case ID_SAVE_FOLDER: CheckContextItem(); return;
    case ID_FORGET_BELOW:
      m_Entries.RemoveAllBelow(path);
      ResetStateChain(item, 0);
      SetBranchState(item, 0);
      RefreshStates();
      ShowFolderInList(item);
      return;
    default: break;
  }
  // Ids outside the recorded range are dropped, so the two arrays are read only at positions this
  // menu filled.
  const int k = static_cast<int>(command) - ID_FILE_TYPE_FIRST;
  if (k < 0 || k >= m_MenuTypes.GetSize()) return;
  const KString title = m_MenuTypes[k];
  const unsigned flag = m_MenuFlags[static_cast<size_t>(k)];
  int index = m_Entries.FindByPath(path);
  if (index < 0) {
    index = m_Entries.AddItem(path, item, KIND_FOLDER, 1);
    if (flag == 1) {
      m_Entries[index]->m_IncludeTypes.Add(title);
      for (int i = m_Entries.GetSize() - 1; i >= 0; --i)
        if (m_Entries[i]->IsInclusion() && IsBelowSourcePath(path, m_Entries[i]->m_strPath)) m_Entries.RemoveAt(i);
      // Removing inclusions can shift the new entry to another position, so its index is looked up
      // again before use.
      index = m_Entries.FindByPath(path);
    }
  } else if (m_Entries[index]->IsInclusion() && flag == 1) {
    // Saving a type again first cancels its exclusion; only a type that was not excluded is added
    // to the included ones.
    const int excluded = m_Entries[index]->m_ExcludeTypes.FindNoCase(title, 0);
    if (excluded >= 0)
      m_Entries[index]->m_ExcludeTypes.RemoveAt(excluded);
    else
      m_Entries[index]->m_IncludeTypes.Add(title);
  }
  CBackupListItemInfo* entry = index >= 0 ? m_Entries[index] : nullptr;
  if (flag == 1) {
    if (entry && !entry->IsInclusion()) {
      m_Entries.RemoveAt(index);
      m_Entries.RemoveBelow(path, TRUE);
    }
  } else if (title == AllFiles()) {
    UncheckFolder(record);
  } else if (entry) {
    // Clearing a type depends on how it got in. With "A" and "B" included, clearing "A" leaves
    // "B", and clearing "B" as well unchecks the folder. With all files included, "A" is not found
    // by name and becomes an excluded type.
    const int included = entry->m_IncludeTypes.FindNoCase(title, 0);
    if (included < 0)
      entry->m_ExcludeTypes.Add(title);
    else if (entry->m_IncludeTypes.GetSize() == 1)
      UncheckFolder(record);
    else
      entry->m_IncludeTypes.RemoveAt(included);
  }
  RefreshStates();
  ShowFolderInList(item);
}

void CBackupFileTreeCtrl::OnToggleSubfolders() {
  HTREEITEM item = m_hContextItem;
  CBackupFileListItemInfo* record = GetRecord(item);
  if (!record) return;
  const int index = m_Entries.FindByPath(record->m_strPath);
  if (index < 0) return;
  CBackupListItemInfo* entry = m_Entries[index];
  entry->m_bRecursive = !entry->m_bRecursive;
  // This paints the levels below the folder; its own picture stays, since it is still saved either
  // way.
  SetBranchState(item, entry->m_bRecursive ? 1 : 0);
  ShowFolderInList(item);
  SelectItem(item);
}

void CBackupFileTreeCtrl::OnEditFileTypes() {
  CBackupFileListItemInfo* record = GetRecord(m_hContextItem);
  if (!record) return;
  const int index = m_Entries.FindByPath(record->m_strPath);
  if (index >= 0) EditFileTypes(m_Entries[index]);
  RefreshStates();
  ShowFolderInList(m_hContextItem);
}

// The menu offers this only for a folder with no entry and no cover, so the simulated click from 0
// to 1 leads CheckFolder to the file-type wizard.
void CBackupFileTreeCtrl::CheckContextItem() { OnCheckClicked(m_hContextItem, 0, 1); }

void CBackupFileTreeCtrl::AskAndAddNetworkFolder() {
  AskNetworkFolder(this, [this](const KString& path) { return AddNetworkFolder(path); });
}
