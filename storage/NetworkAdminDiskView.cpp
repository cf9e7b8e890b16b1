#include "storage/NetworkAdminDiskView.h"

#include "gui/FolderBrowse.h"
#include "gui/LangManager.h"
#include "platform/ui/CommCtrl.h"

namespace {
constexpr UINT kDiskFolderFlags = 322;  // folders of the file system, no new-folder button
}  // namespace

KString CNetworkAdminDiskView::MountPointOf(const KString& folder) {
  KString text = folder;
  while (text.GetLength() > 1 && text[text.GetLength() - 1] == _T('/')) text = text.Left(text.GetLength() - 1);
  return text;
}

void CNetworkAdminDiskView::SetDatabase(CNAAssociatedDisksDatabase* database) {
  ModifyStyle(0, WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_pDatabase = database;
  if (!m_bColumns) {
    m_bColumns = TRUE;
    CRect client;
    GetClientRect(&client);
    InsertColumn(0, GetLangText(IDS_COLUMN_SLOT), LVCFMT_LEFT, 50);
    InsertColumn(1, GetLangText(IDS_COLUMN_MOUNT_POINT), LVCFMT_LEFT, client.Width() - 90);
  }
  DeleteAllItems();
  if (!m_pDatabase) return;
  for (int i = 0; i < m_pDatabase->GetSize(); ++i) {
    // The slot by its number: a drive letter means nothing here.
    KString slot;
    slot.Format(_T("%d"), i + 1);
    const int item = InsertItem(i, slot);
    SetItemText(item, 1, m_pDatabase->GetText(i));
  }
}

void CNetworkAdminDiskView::OnDoubleClick() {
  const int item = GetNextItem(-1, LVNI_SELECTED);
  if (item < 0 || !m_pDatabase) return;
  const KString text = MountPointOf(BrowseForDirectory(m_hWnd, nullptr, kDiskFolderFlags));
  SetItemText(item, 1, text);
  m_pDatabase->SetDisk(m_pDatabase->GetRoot(item), text);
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
