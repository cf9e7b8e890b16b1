/*
 * Shows the non-empty slots of an associated-disks store as list rows and lets a double click
 * change one. SetDatabase prepares the columns and calls Fill, which rebuilds the rows from the
 * store. OnChildNotify passes a double click to OnDoubleClick, which writes the chosen folder to
 * the store and calls Fill again. Each row's item data carries its slot, the only link from a row
 * back to the store.
 */
#include "storage/NetworkAdminDiskView.h"

#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "platform/ui/CommCtrl.h"
#include "resources/storage.h"

namespace {
constexpr UINT kDiskFolderFlags = 322;  // folders of the file system, no new-folder button
}  // namespace

KString CNetworkAdminDiskView::MountPointOf(const KString& folder) {
  // "/mnt/data//" becomes "/mnt/data"; "/" and an empty text stay as they are, since the loop
  // needs more than one character.
  KString text = folder;
  while (text.GetLength() > 1 && text[text.GetLength() - 1] == _T('/')) text = text.Left(text.GetLength() - 1);
  return text;
}

void CNetworkAdminDiskView::SetDatabase(CNAAssociatedDisksDatabase* database) {
  ModifyStyle(0, WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_pDatabase = database;
  // The columns are inserted once, so a later call with another store does not add them again.
  if (!m_bColumns) {
    m_bColumns = TRUE;
    CRect client;
    GetClientRect(&client);
    InsertColumn(0, GetLangText(IDS_COLUMN_SLOT), LVCFMT_LEFT, 50);
    InsertColumn(1, GetLangText(IDS_COLUMN_MOUNT_POINT), LVCFMT_LEFT, client.Width() - 90);
    // The mount points take the rest of the list's width.
    SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
  }
  Fill();
}

void CNetworkAdminDiskView::Fill() {
  DeleteAllItems();
  if (!m_pDatabase) return;
  // Each row's data is its slot in the store. The volumes by number, as
  // they come (a drive letter means nothing here), then the first free slot.
  int free = -1, shown = 0;
  for (int i = 0; i < m_pDatabase->GetSize(); ++i) {
    const KString text = m_pDatabase->GetText(i);
    if (text.IsEmpty()) {
      if (free < 0) free = i;
      continue;
    }
    KString number;
    number.Format(_T("%d"), shown + 1);
    // The number shown is the row's position, not the slot: with slots 0 and 3 filled, the rows
    // read 1 and 2 but carry 0 and 3.
    const int item = InsertItem(shown++, number);
    SetItemText(item, 1, text);
    SetItemData(item, static_cast<DWORD_PTR>(i));
  }
  // When every slot is filled, free stays -1 and no extra row appears.
  if (free >= 0) {
    const int item = InsertItem(shown, _T(""));
    SetItemText(item, 1, GetLangText(IDS_FREE_SLOT));
    SetItemData(item, static_cast<DWORD_PTR>(free));
  }
}

void CNetworkAdminDiskView::OnDoubleClick() {
  const int item = GetNextItem(-1, LVNI_SELECTED);
  if (item < 0 || !m_pDatabase) return;
  const int slot = static_cast<int>(GetItemData(item));
  const KString text = MountPointOf(BrowseForDirectory(m_hWnd, GetLangText(IDS_CHOOSE_BACKUP_FOLDER), kDiskFolderFlags));
  m_pDatabase->SetDisk(m_pDatabase->GetRoot(slot), text);
  Fill();
}

BOOL CNetworkAdminDiskView::OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header && header->code == static_cast<UINT>(NM_DBLCLK)) {
      OnDoubleClick();
      if (result) *result = 0;
      return TRUE;
    }
  }
  return CListCtrl::OnChildNotify(msg, wParam, lParam, result);
}
