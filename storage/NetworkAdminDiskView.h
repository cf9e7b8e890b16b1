#pragma once
// CNetworkAdminDiskView: the list of a set template's volume slots in the
// template's wizard: each slot with the mount point on the managed
// computers that it stands for. A double click picks that folder (a cancel
// empties the slot); the choice is saved at once.
#include "platform/ui/ListCtrl.h"
#include "storage/NAAssociatedDisksDatabase.h"

class CNetworkAdminDiskView : public CListCtrl {
 public:
  enum { IDS_COLUMN_SLOT = 2261, IDS_COLUMN_MOUNT_POINT = 2262 };

  // Shows the store's slots (the store is not owned).
  void SetDatabase(CNAAssociatedDisksDatabase* database);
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
