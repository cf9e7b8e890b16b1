#pragma once
// CNetworkAdminDiskView: the list of a set template's volumes in the
// template's wizard: each slot that stands for a mount point on the managed
// computers, then one free slot to add another (the store keeps 26, most of
// them empty: rows of nothing would tell a person nothing). A double click
// picks the row's folder (a cancel empties the slot); the choice is saved at
// once and the list shown anew.
#include "platform/ui/ListCtrl.h"
#include "storage/NAAssociatedDisksDatabase.h"

class CNetworkAdminDiskView : public CListCtrl {
 public:
  enum { IDS_COLUMN_SLOT = 2261, IDS_COLUMN_MOUNT_POINT = 2262, IDS_FREE_SLOT = 44630 };

  // Shows the store's slots (the store is not owned).
  void SetDatabase(CNAAssociatedDisksDatabase* database);
  // The rows anew from the store.
  void Fill();
  // Picks the folder of the selected slot.
  void OnDoubleClick();
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // A chosen folder as a slot's text: without its closing separator,
  // except the root itself.
  static KString MountPointOf(const KString& folder);

 private:
  CNAAssociatedDisksDatabase* m_pDatabase = nullptr;
  BOOL m_bColumns = FALSE;
};
