#include "runs/BackupFileListCtrl.h"

#include <algorithm>

#include "engine/BackupFileNames.h"
#include "engine/DirInfo.h"
#include "engine/FileFilterList.h"
#include "engine/FileTypesDatabase.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "runs/BackupFileTreeCtrl.h"
#include "util/DirectoryScanner.h"

namespace {

// The masks of a list of type titles (or masks), read through the
// file-types database.
void MasksOf(CFileTypesDatabase& types, const KStringArray& list, KStringArray& masks) {
  KString text;
  for (int i = 0; i < list.GetSize(); ++i) {
    text += list[i];
    text += _T(";");
  }
  types.GetMasksOfTypes(text, masks);
}

bool MatchesAny(const KStringArray& masks, const TCHAR* name) {
  for (int i = 0; i < masks.GetSize(); ++i)
    if (MatchFilterMask(masks[i], name)) return true;
  return false;
}

}  // namespace

CBackupFileListCtrl::CBackupFileListCtrl(CDirInfo* set) : m_pSet(set) {
  CBitmap checks;
  m_Checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0);
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_Checks.Add(&checks, RGB(255, 0, 255));
}

CBackupFileListCtrl::~CBackupFileListCtrl() = default;

void CBackupFileListCtrl::AttachTree(CBackupFileTreeCtrl* tree) {
  m_pTree = tree;
  if (!m_hWnd) return;
  while (DeleteColumn(0)) {
  }
  CRect client;
  GetClientRect(&client);
  InsertColumn(0, u"", LVCFMT_LEFT, client.Width());
}

void CBackupFileListCtrl::Clear() {
  if (m_hWnd) {
    KillTimer(kFillTimer);
    DeleteAllItems();
  }
  m_Pending.clear();
  m_nNextRow = 0;
  m_pFolder = nullptr;
}

void CBackupFileListCtrl::ShowFolderFiles(CBackupFileListItemInfo* record) {
  Clear();
  if (!m_hWnd || !record) return;
  SetImageList(&m_Checks, LVSIL_SMALL);
  const KString folder = ResolveDrivePath(record->m_strPath);
  EnableWindow(!folder.IsEmpty());
  if (folder.IsEmpty()) return;
  m_pFolder = record;

  BeginWaitCursor();
  KStringArray includeMasks, excludeMasks;
  bool covered = false;
  if (m_pTree) {
    const int inclusion = m_pTree->FindCoveringInclusion(record->m_strPath);
    if (inclusion >= 0) {
      const CBackupListItemInfo* entry = m_pTree->GetEntries()[inclusion];
      CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
      MasksOf(types, entry->m_IncludeTypes, includeMasks);
      MasksOf(types, entry->m_ExcludeTypes, excludeMasks);
      covered = true;
    }
  }
  KStringArray names;
  CDirectoryScanner::List(folder, static_cast<const TCHAR*>(nullptr), names, CFileSearcher::INCLUDE_FILES);
  names.SortFilenames();
  m_Pending.reserve(static_cast<size_t>(names.GetSize()));
  const CBackupListItemArray* entries = m_pTree ? &m_pTree->GetEntries() : nullptr;
  // Only file entries of this folder can change a file's state: find them
  // once, not once per file.
  std::vector<const CBackupListItemInfo*> fileEntries;
  if (entries)
    for (int i = 0; i < entries->GetSize(); ++i)
      if ((*entries)[i]->m_nKind == CBackupListItemInfo::KIND_FILE &&
          IsBelowSourcePath(record->m_strPath, (*entries)[i]->m_strPath))
        fileEntries.push_back((*entries)[i]);
  for (int i = 0; i < names.GetSize(); ++i) {
    const KString& name = names[i];
    const bool found = covered && (includeMasks.GetSize() == 0 || MatchesAny(includeMasks, name)) &&
                       !MatchesAny(excludeMasks, name);
    int image = found ? 1 : 0;
    if (!fileEntries.empty()) {
      const KString path = record->m_strPath + name;
      for (const CBackupListItemInfo* own : fileEntries)
        if (own->m_strPath == path) image = own->IsInclusion() ? 1 : 0;
    }
    m_Pending.push_back({name, image});
  }
  EndWaitCursor();
  ShowSlice();
  if (IsFilling()) SetTimer(kFillTimer, 1);
}

void CBackupFileListCtrl::ShowSlice() {
  const size_t end = std::min(m_Pending.size(), m_nNextRow + kRowsPerSlice);
  const LPARAM folder = reinterpret_cast<LPARAM>(m_pFolder);
  for (; m_nNextRow < end; ++m_nNextRow) {
    const PendingRow& row = m_Pending[m_nNextRow];
    InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, static_cast<int>(m_nNextRow), row.name, 0, 0, row.image, folder);
  }
  if (!IsFilling()) {
    KillTimer(kFillTimer);
    m_Pending.clear();
    m_Pending.shrink_to_fit();
    m_nNextRow = 0;
  }
}

void CBackupFileListCtrl::FinishFilling() {
  while (IsFilling()) ShowSlice();
}

void CBackupFileListCtrl::OnTimer(UINT_PTR id) {
  if (id == kFillTimer) ShowSlice();
}

KString CBackupFileListCtrl::GetRowPath(int row) const {
  const auto* folder = reinterpret_cast<const CBackupFileListItemInfo*>(GetItemData(row));
  return folder ? folder->m_strPath + KString(GetItemText(row, 0)) : KString();
}

void CBackupFileListCtrl::ToggleFileCheck(int row) {
  if (!m_pTree || row < 0 || row >= GetItemCount()) return;
  auto* folder = reinterpret_cast<CBackupFileListItemInfo*>(GetItemData(row));
  if (!folder) return;
  const int image = GetItemImage(row);
  const KString path = GetRowPath(row);
  CBackupListItemArray& entries = m_pTree->GetEntries();
  const int own = entries.FindByPath(path);
  if (own < 0)
    entries.AddItemWithAllFiles(path, folder->m_hItem, CBackupListItemInfo::KIND_FILE, image == 0,
                                CFileTypesDatabase::AllFilesType);
  else
    entries.RemoveAt(own);
  const int folderState = m_pTree->GetItemCheck(folder->m_hItem);
  if (image == 0) {
    if (folderState != 1) {
      m_pTree->SetItemCheckState(folder->m_hItem, 2);
      m_pTree->RefreshStates();
    }
    SetItemImage(row, 1);
  } else {
    if (folderState == 2) m_pTree->ResetStateChain(folder->m_hItem, 0);
    m_pTree->RefreshStates();
    SetItemImage(row, 0);
  }
}

void CBackupFileListCtrl::OnClick(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  CPoint point;
  GetCursorPos(&point);
  ScreenToClient(&point);
  const int row = HitTest(point);
  if (row < 0) return;
  CRect icon;
  if (GetItemRect(row, &icon, LVIR_ICON) && icon.PtInRect(point)) ToggleFileCheck(row);
}

void CBackupFileListCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_SPACE) {
    FinishFilling();
    std::vector<int> rows;
    GetSelItems(rows);
    for (int row : rows) ToggleFileCheck(row);
  }
  Default();
  (void)repeat;
  (void)flags;
}

const MessageMap* CBackupFileListCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBackupFileListCtrl>(TListCtrl::GetMessageMap())
                                    .NotifyReflect(NM_CLICK, &CBackupFileListCtrl::OnClick)
                                    .On(WM_KEYDOWN, &CBackupFileListCtrl::OnKeyDown)
                                    .On(WM_TIMER, &CBackupFileListCtrl::OnTimer);
  return &map;
}
