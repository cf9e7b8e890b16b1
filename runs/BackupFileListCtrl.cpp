#include "runs/BackupFileListCtrl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/FileFilterList.h"
#include "engine/core/FileTypesDatabase.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/CodePage.h"
#include "runs/BackupFileTreeCtrl.h"

namespace {

// The names of the files of a folder (links to files count, as the backup
// follows them). Only the names are needed, so the directory's own record
// of each entry's kind is used and an entry is looked at only when the
// directory does not tell: a folder of 100,000 files lists in a blink.
void ListFileNames(const KString& folder, KStringArray& names) {
  const std::string path = Utf16ToUtf8(std::u16string_view(static_cast<const TCHAR*>(folder), folder.GetLength()));
  DIR* dir = opendir(path.c_str());
  if (!dir) return;
  // The array otherwise grows by at most 1,024 slots at a time, moving
  // every name at each step: a large folder's names cost more moving than
  // reading.
  names.SetSize(names.GetSize(), 16384);
  const int fd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    bool file = entry->d_type == DT_REG;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      struct stat st;
      file = fstatat(fd, entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (file) names.Add(KString(Utf8ToUtf16(entry->d_name).c_str()));
  }
  closedir(dir);
}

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

CBackupFileListCtrl::~CBackupFileListCtrl() { StopScan(); }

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
  StopScan();
  if (m_hWnd) {
    KillTimer(kFillTimer);
    DeleteAllItems();
  }
  m_Pending.clear();
  m_nNextRow = 0;
  m_pFolder = nullptr;
}

void CBackupFileListCtrl::StopScan() {
  if (!m_Scan.valid()) return;
  m_pStopScan->store(true);
  m_Scan.wait();
  m_Scan = {};
}

void CBackupFileListCtrl::ShowFolderFiles(CBackupFileListItemInfo* record) {
  Clear();
  if (!m_hWnd || !record) return;
  SetImageList(&m_Checks, LVSIL_SMALL);
  const KString folder = ResolveDrivePath(record->m_strPath);
  EnableWindow(!folder.IsEmpty());
  if (folder.IsEmpty()) return;
  m_pFolder = record;

  // What decides a file's picture is taken here, on the GUI thread that
  // owns the tree; the worker gets copies.
  auto includeMasks = std::make_shared<KStringArray>();
  auto excludeMasks = std::make_shared<KStringArray>();
  bool covered = false;
  // Only file entries of this folder can change a file's state: find them
  // once, not once per file.
  auto fileEntries = std::make_shared<std::vector<std::pair<KString, int>>>();
  if (m_pTree) {
    const int inclusion = m_pTree->FindCoveringInclusion(record->m_strPath);
    if (inclusion >= 0) {
      const CBackupListItemInfo* entry = m_pTree->GetEntries()[inclusion];
      CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
      MasksOf(types, entry->m_IncludeTypes, *includeMasks);
      MasksOf(types, entry->m_ExcludeTypes, *excludeMasks);
      covered = true;
    }
    const CBackupListItemArray& entries = m_pTree->GetEntries();
    for (int i = 0; i < entries.GetSize(); ++i)
      if (entries[i]->m_nKind == CBackupListItemInfo::KIND_FILE && IsBelowSourcePath(record->m_strPath, entries[i]->m_strPath))
        fileEntries->emplace_back(entries[i]->m_strPath, entries[i]->IsInclusion() ? 1 : 0);
  }
  // Reading and sorting a large folder runs on a worker, so that the window
  // keeps answering; the timer shows the rows in slices once they are read.
  m_pStopScan = std::make_shared<std::atomic<bool>>(false);
  auto stop = m_pStopScan;
  const KString prefix = record->m_strPath;
  m_Scan = std::async(std::launch::async, [folder, prefix, covered, includeMasks, excludeMasks, fileEntries, stop] {
    KStringArray names;
    ListFileNames(folder, names);
    std::vector<PendingRow> rows;
    if (stop->load()) return rows;
    names.SortFilenames();
    rows.reserve(static_cast<size_t>(names.GetSize()));
    for (int i = 0; i < names.GetSize() && !stop->load(); ++i) {
      const KString& name = names[i];
      const bool found = covered && (includeMasks->GetSize() == 0 || MatchesAny(*includeMasks, name)) &&
                         !MatchesAny(*excludeMasks, name);
      int image = found ? 1 : 0;
      if (!fileEntries->empty()) {
        const KString path = prefix + name;
        for (const auto& [own, ownImage] : *fileEntries)
          if (own == path) image = ownImage;
      }
      rows.push_back({name, image});
    }
    return rows;
  });
  SetTimer(kFillTimer, 1);
}

BOOL CBackupFileListCtrl::TakeScan(BOOL wait) {
  if (!m_Scan.valid()) return TRUE;
  if (!wait && m_Scan.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return FALSE;
  m_Pending = m_Scan.get();
  m_nNextRow = 0;
  return TRUE;
}

void CBackupFileListCtrl::ShowSlice() {
  if (!TakeScan(FALSE)) return;
  const LPARAM folder = reinterpret_cast<LPARAM>(m_pFolder);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSliceMilliseconds);
  do {
    const size_t end = std::min(m_Pending.size(), m_nNextRow + kRowsPerStep);
    for (; m_nNextRow < end; ++m_nNextRow) {
      const PendingRow& row = m_Pending[m_nNextRow];
      InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, static_cast<int>(m_nNextRow), row.name, 0, 0, row.image, folder);
    }
  } while (m_nNextRow < m_Pending.size() && std::chrono::steady_clock::now() < until);
  if (!IsFilling()) {
    KillTimer(kFillTimer);
    m_Pending.clear();
    m_Pending.shrink_to_fit();
    m_nNextRow = 0;
  }
}

void CBackupFileListCtrl::OnDeleteAllItems(NMHDR*, LRESULT* result) {
  // The rows own nothing (their data is the tree's record of the folder),
  // so they go at once instead of one notification and redraw per row.
  *result = TRUE;
}

void CBackupFileListCtrl::FinishFilling() {
  TakeScan(TRUE);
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
                                    .NotifyReflect(LVN_DELETEALLITEMS, &CBackupFileListCtrl::OnDeleteAllItems)
                                    .On(WM_KEYDOWN, &CBackupFileListCtrl::OnKeyDown)
                                    .On(WM_TIMER, &CBackupFileListCtrl::OnTimer);
  return &map;
}
