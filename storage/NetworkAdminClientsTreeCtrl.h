#pragma once
// CNetworkAdminClientsTreeCtrl: the managed computers of the network
// administration console as a tree of groups with check boxes: in the
// console the checked computers are a command's targets; in a template's
// wizard they are the computers that may use the template.
//
// The records are the console database's; the tree never owns them. A
// computer in several groups has an item under each, and its items are
// checked and cleared together. Groups hang under the root or under their
// parent group, computers only under groups; children are sorted by label.
// A chain of parent groups that loops back is cut where it would loop: such
// groups are not shown.
#include <memory>
#include <vector>

#include "gui/CheckTreeCtrl.h"
#include "platform/ui/ImageList.h"
#include "storage/NetworkAdminDatabase.h"

class CNetworkAdminClientsTreeCtrl : public CCheckTreeCtrl {
 public:
  enum { IMAGE_GROUP = 0, IMAGE_COMPUTER = 1, IMAGE_VERSION = 2, IMAGE_DISABLED = 3 };
  enum { IDS_ROOT = 2265, IDS_GROUP_EXISTS = 2350 };

  class CObjectInfo {
   public:
    CNAClientInfo* Record = nullptr;
    HTREEITEM Item = nullptr;
  };

  CNetworkAdminClientsTreeCtrl();
  ~CNetworkAdminClientsTreeCtrl() override;

  void Fill(CNetworkAdminDatabase* database);
  void SetTemplateName(const KString& title);
  BOOL SaveTemplateAccess();
  // Appends the checked computers (each once, by name ignoring case); the
  // list borrows them.
  void GetCheckedComputers(ClassLinkList2<CNAClientInfo>& list);
  BOOL SaveDatabase();
  // Places a new record under an item and hands it to the database, which
  // then owns it (or, for a computer already listed, deletes it and keeps
  // the one it has). Null when refused: the record stays the caller's.
  HTREEITEM AddObject(CNAClientInfo* record, HTREEITEM parent);
  BOOL DeleteObject(HTREEITEM item);
  CNAClientInfo* GetObject(HTREEITEM item) const;
  void RefreshObjectIcon(HTREEITEM item);
  void SetObjectIcon(HTREEITEM item, CNAClientInfo* record);
  // The label of a record: "Name" or "Name [User, Email]".
  static KString GetLabel(const CNAClientInfo& record);
  HTREEITEM GetRootTreeItem() const { return m_hRoot; }
  CNetworkAdminDatabase* GetDatabase() const { return m_pDatabase; }

  void OnItemCheckChanged(HTREEITEM item, int newState) override;

 private:
  struct CGroupEntry {
    CNAClientInfo* Record;
    HTREEITEM Item;
  };
  HTREEITEM InsertGroup(CNAClientInfo* record, std::vector<CGroupEntry>& groups, std::vector<CNAClientInfo*>& path);
  HTREEITEM InsertObjectItem(CNAClientInfo* record, HTREEITEM parent);
  void RemoveObjectItem(HTREEITEM item);
  void CreateImageLists();

  CImageList m_IconImages;
  CImageList m_CheckImages;
  CNetworkAdminDatabase* m_pDatabase = nullptr;
  std::vector<std::unique_ptr<CObjectInfo>> m_Objects;
  KString m_strTemplateTitle;
  HTREEITEM m_hRoot = nullptr;
  bool m_bSpreading = false;  // a check change is being copied to the record's other items
};
