/*
 * Shows a database's records as a tree with check boxes: group records become branches, and a
 * computer gets an item under every shown group that its text names. Item data points straight to
 * the record, and m_Objects pairs records with items so that a change to one item reaches the
 * computer's others. Fill builds the tree and has to run first; SetTemplateName then sets the
 * checks from the records' template lists, and from there a changed check edits the record. Adding
 * and deleting touch tree and database in an order that leaves no item pointing to a deleted
 * record.
 */
#include "storage/NetworkAdminClientsTreeCtrl.h"

#include <algorithm>

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/NamedIcon.h"
#include "platform/ui/Gdi.h"
#include "util/CaseTables.h"

namespace {

// Cuts a record's group text at the semicolons and drops empty parts: "Lab;;Office;" gives "Lab"
// and "Office", and an empty text gives an empty array.
KStringArray SplitGroups(const KString& text) {
  KStringArray parts;
  int start = 0;
  for (;;) {
    const int semicolon = text.Find(_T(';'), start);
    const KString part = semicolon < 0 ? text.Mid(start) : text.Mid(start, semicolon - start);
    if (!part.IsEmpty()) parts.Add(part);
    if (semicolon < 0) break;
    start = semicolon + 1;
  }
  return parts;
}

}  // namespace

CNetworkAdminClientsTreeCtrl::CNetworkAdminClientsTreeCtrl() = default;

CNetworkAdminClientsTreeCtrl::~CNetworkAdminClientsTreeCtrl() = default;

void CNetworkAdminClientsTreeCtrl::CreateImageLists() {
  m_IconImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
  // The icons must be added in the order of the IMAGE_ values, since a position in this list is
  // the image number: the fourth one added is IMAGE_DISABLED, 3.
  AddNamedIcon(m_IconImages, u"IDI_DISK_FOLDER");
  AddNamedIcon(m_IconImages, u"IDI_NA_COMPUTER");
  AddNamedIcon(m_IconImages, u"IDI_VERSION");
  AddNamedIcon(m_IconImages, u"IDI_FILE_PATCH");
  CBitmap checks;
  m_CheckImages.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 16);
  // The bitmap's magenta pixels become the transparent part of the check images.
  if (checks.LoadBitmap(u"IDB_CHECKS")) m_CheckImages.Add(&checks, RGB(255, 0, 255));
  SetImageLists(&m_CheckImages, &m_IconImages, 16, 16, RGB(255, 255, 255));
}

// The user alone decides the form. A user without an email keeps the comma: "PC1 [admin, ]".
KString CNetworkAdminClientsTreeCtrl::GetLabel(const CNAClientInfo& record) {
  if (record.m_strUser.IsEmpty()) return record.m_strName;
  KString label;
  label.Format(_T("%s [%s, %s]"), static_cast<const TCHAR*>(record.m_strName), static_cast<const TCHAR*>(record.m_strUser),
               static_cast<const TCHAR*>(record.m_strEmail));
  return label;
}

// Rebuilds the tree from nothing; a null database leaves it empty. The previous database is saved
// first if m_Objects has entries, so it must still exist at that moment. Checks are not restored
// here: call SetTemplateName afterwards.
void CNetworkAdminClientsTreeCtrl::Fill(CNetworkAdminDatabase* database) {
  if (!m_IconImages.GetSafeHandle()) CreateImageLists();
  if (!m_Objects.empty()) SaveDatabase();
  DeleteAllItems();
  m_Objects.clear();
  m_hRoot = nullptr;
  m_pDatabase = database;
  if (!database) return;
  m_hRoot = CCheckTreeCtrl::InsertItem(GetLangText(IDS_ROOT), IMAGE_GROUP, IMAGE_GROUP, TVI_ROOT, TVI_LAST);
  std::vector<CGroupEntry> groups;
  ClassLinkList2<CNAClientInfo>& records = database->GetRecords();
  // The list keeps its own position for GetNext, and InsertGroup walks the same list. Copying the
  // pointers first keeps that inner walk from disturbing this one.
  std::vector<CNAClientInfo*> all;
  for (CNAClientInfo* record = records.GetFirst(); record; record = records.GetNext()) all.push_back(record);
  for (CNAClientInfo* record : all)
    if (record->m_nIsGroup) {
      std::vector<CNAClientInfo*> path;
      InsertGroup(record, groups, path);
    }
  // Computers come after all groups, because they can only be hung under entries already in
  // groups. Groups placed here get no entry in m_Objects; those placed by AddObject do.
  for (CNAClientInfo* record : all) {
    if (record->m_nIsGroup) continue;
    const KStringArray names = SplitGroups(record->m_strGroups);
    // With the text "Lab;Office" the computer gets two items and two entries in m_Objects. One
    // whose groups are all missing from the tree gets none and is not shown.
    for (const CGroupEntry& group : groups) {
      if (names.Find(group.Record->m_strName) < 0) continue;
      if (HTREEITEM item = InsertObjectItem(record, group.Item)) {
        auto entry = std::make_unique<CObjectInfo>();
        entry->Record = record;
        entry->Item = item;
        m_Objects.push_back(std::move(entry));
      }
    }
  }
  Expand(m_hRoot, TVE_EXPAND);
}

// Places a group after placing its parent, whatever the order of the records: for C under B under
// A, a call for C first places A, then B, then C. A group already placed returns its item. Null
// means that no parent could be placed, and the group is then left out. The whole group text is
// taken as one parent name, without splitting.
HTREEITEM CNetworkAdminClientsTreeCtrl::InsertGroup(CNAClientInfo* record, std::vector<CGroupEntry>& groups,
                                                    std::vector<CNAClientInfo*>& path) {
  for (const CGroupEntry& group : groups)
    if (group.Record == record) return group.Item;
  // A parent chain that comes back to a group on the way is cut here.
  if (std::find(path.begin(), path.end(), record) != path.end()) return nullptr;
  // path holds the groups whose parents are being looked for right now. If A names B and B names
  // A, the call for A reaches B, then A again, and all three calls return null.
  path.push_back(record);
  HTREEITEM parent = nullptr;
  if (record->m_strGroups.IsEmpty()) {
    parent = m_hRoot;
  } else {
    for (const CGroupEntry& group : groups)
      if (group.Record->m_strName == record->m_strGroups) {
        parent = group.Item;
        break;
      }
    if (!parent) {
      ClassLinkList2<CNAClientInfo>& records = m_pDatabase->GetRecords();
      // Collected before the recursion, which moves the list's position. If several groups carry
      // the parent's name, the last one that could be placed becomes the parent.
      std::vector<CNAClientInfo*> named;
      for (CNAClientInfo* other = records.GetFirst(); other; other = records.GetNext())
        if (other->m_nIsGroup && other->m_strName == record->m_strGroups) named.push_back(other);
      for (CNAClientInfo* other : named)
        if (HTREEITEM placed = InsertGroup(other, groups, path)) parent = placed;
    }
  }
  // Popped before the null return too, so the caller finds path as it left it.
  path.pop_back();
  if (!parent) return nullptr;
  HTREEITEM item = InsertObjectItem(record, parent);
  if (item) groups.push_back({record, item});
  return item;
}

HTREEITEM CNetworkAdminClientsTreeCtrl::InsertObjectItem(CNAClientInfo* record, HTREEITEM parent) {
  // A computer is refused directly under the root.
  if (parent == m_hRoot && !record->m_nIsGroup) return nullptr;
  HTREEITEM item = CCheckTreeCtrl::InsertItem(GetLabel(*record), IMAGE_GROUP, IMAGE_GROUP, parent, TVI_LAST);
  if (!item) return nullptr;
  SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
  SetObjectIcon(item, record);
  SortChildren(parent);
  Expand(parent, TVE_EXPAND);
  return item;
}

void CNetworkAdminClientsTreeCtrl::SetObjectIcon(HTREEITEM item, CNAClientInfo* record) {
  // A null record, as for the root, takes the group image.
  const int image = !record || record->m_nIsGroup ? IMAGE_GROUP : record->m_nDisabled ? IMAGE_DISABLED : IMAGE_COMPUTER;
  SetItemImage(item, image, image);
}

void CNetworkAdminClientsTreeCtrl::RefreshObjectIcon(HTREEITEM item) {
  CNAClientInfo* record = GetObject(item);
  // Updates the computer's items under its other groups as well. The call after the loop covers an
  // item without an entry in m_Objects, such as a group placed by Fill.
  for (const auto& entry : m_Objects)
    if (entry->Record == record) SetObjectIcon(entry->Item, record);
  SetObjectIcon(item, record);
}

CNAClientInfo* CNetworkAdminClientsTreeCtrl::GetObject(HTREEITEM item) const {
  if (!item || item == m_hRoot) return nullptr;
  return reinterpret_cast<CNAClientInfo*>(GetItemData(item));
}

void CNetworkAdminClientsTreeCtrl::SetTemplateName(const KString& title) {
  m_strTemplateTitle = title;
  for (const auto& entry : m_Objects)
    SetItemCheckState(entry->Item, entry->Record->FindTemplate(title) >= 0 ? 1 : 0);
}

// Without a template title there is nothing to save, which counts as success; a title without a
// database is a failure.
BOOL CNetworkAdminClientsTreeCtrl::SaveTemplateAccess() {
  ClassLinkList2<CNAClientInfo> checked;
  GetCheckedComputers(checked);
  BOOL result = m_strTemplateTitle.IsEmpty() ? TRUE : FALSE;
  if (m_pDatabase && !m_strTemplateTitle.IsEmpty()) result = m_pDatabase->SaveAccessList(m_strTemplateTitle, checked);
  // The records belong to the database, so the local list must let go of them without deleting
  // them.
  checked.RemoveAll(0);
  return m_pDatabase || m_strTemplateTitle.IsEmpty() ? result : FALSE;
}

// A computer checked under two groups turns up twice among the checked items, so each is compared
// by name with what the list already holds, including entries the caller put there.
void CNetworkAdminClientsTreeCtrl::GetCheckedComputers(ClassLinkList2<CNAClientInfo>& list) {
  for (int i = 0; i < GetRecordCount(); ++i) {
    auto* record = reinterpret_cast<CNAClientInfo*>(GetCheckedItemDataAt(i));
    if (!record || record->m_nIsGroup) continue;
    bool listed = false;
    for (CNAClientInfo* other = list.GetFirst(); other && !listed; other = list.GetNext())
      listed = CompareStringsNoCase(other->m_strName, record->m_strName) == 0;
    if (!listed) list.InsertAfter(record);
  }
}

BOOL CNetworkAdminClientsTreeCtrl::SaveDatabase() { return m_pDatabase ? m_pDatabase->SaveClients() : FALSE; }

HTREEITEM CNetworkAdminClientsTreeCtrl::AddObject(CNAClientInfo* record, HTREEITEM parent) {
  if (!m_pDatabase) return nullptr;
  if (record->m_nIsGroup) {
    ClassLinkList2<CNAClientInfo>& records = m_pDatabase->GetRecords();
    // Case is ignored here, unlike in Fill and InsertGroup, which match group names exactly: "LAB"
    // is refused beside "Lab".
    for (CNAClientInfo* other = records.GetFirst(); other; other = records.GetNext())
      if (other->m_nIsGroup && CompareStringsNoCase(other->m_strName, record->m_strName) == 0) {
        ShowInfoMessage(IDS_GROUP_EXISTS, 0);
        return nullptr;
      }
  }
  CNAClientInfo* parentRecord = GetObject(parent);
  // Refused here, before the database would take (and delete) the record:
  // a null result leaves the record with the caller.
  CNAClientInfo check;
  // The parent's name will become part of the record's group text, so it has to pass the same
  // check as the record's own texts.
  check.m_strGroups = parentRecord ? parentRecord->m_strName : KString();
  if (!record->CheckFields().IsEmpty() || !check.CheckFields().IsEmpty()) return nullptr;
  HTREEITEM item = InsertObjectItem(record, parent);
  if (!item) return nullptr;
  CNAClientInfo* kept = m_pDatabase->AddRecord(record, parentRecord ? static_cast<const TCHAR*>(parentRecord->m_strName) : _T(""));
  if (!kept) {
    CCheckTreeCtrl::DeleteItem(item);
    return nullptr;
  }
  // From here on only kept may be used: the database may have deleted the record it was given, to
  // which the item still points.
  SetItemData(item, reinterpret_cast<DWORD_PTR>(kept));
  auto entry = std::make_unique<CObjectInfo>();
  entry->Record = kept;
  entry->Item = item;
  m_Objects.push_back(std::move(entry));
  // A computer already shown elsewhere takes that item's check state.
  for (const auto& other : m_Objects)
    if (other->Record == kept && other->Item != item) {
      SetItemCheckState(item, GetItemCheck(other->Item));
      break;
    }
  return item;
}

// Takes the item out of its parent group, children first. The computer stays in its other groups:
// deleted under "B", the text "A;B;C" becomes "A;C". The root has no record and is refused. If a
// child fails, the children already deleted stay deleted.
BOOL CNetworkAdminClientsTreeCtrl::DeleteObject(HTREEITEM item) {
  CNAClientInfo* record = GetObject(item);
  if (!record || !m_pDatabase) return FALSE;
  HTREEITEM parent = GetParentItem(item);
  CNAClientInfo* parentRecord = GetObject(parent);
  const KString parentName = parentRecord ? parentRecord->m_strName : KString();
  while (HTREEITEM child = GetChildItem(item))
    if (!DeleteObject(child)) return FALSE;
  const KStringArray parts = SplitGroups(record->m_strGroups);
  KString rest;
  for (int i = 0; i < parts.GetSize(); ++i) {
    if (parts[i] == parentName) continue;
    if (!rest.IsEmpty()) rest += _T(";");
    rest += parts[i];
  }
  // The item goes first: once the record is deleted nothing may point to it.
  RemoveObjectItem(item);
  m_pDatabase->SetRecordGroups(record, rest);
  return TRUE;
}

void CNetworkAdminClientsTreeCtrl::RemoveObjectItem(HTREEITEM item) {
  m_Objects.erase(std::remove_if(m_Objects.begin(), m_Objects.end(),
                                 [item](const std::unique_ptr<CObjectInfo>& entry) { return entry->Item == item; }),
                  m_Objects.end());
  // Removed items leave no check behind: they are cleared first.
  SetItemCheckState(item, 0);
  CCheckTreeCtrl::DeleteItem(item);
}

void CNetworkAdminClientsTreeCtrl::OnItemCheckChanged(HTREEITEM item, int newState) {
  CCheckTreeCtrl::OnItemCheckChanged(item, newState);
  if (m_bSpreading) return;
  CNAClientInfo* record = GetObject(item);
  if (!record) return;
  // The flag makes nested calls return early, so copying the state to the other items neither
  // recurses nor edits the template list again.
  m_bSpreading = true;
  for (const auto& entry : m_Objects)
    if (entry->Record == record && entry->Item != item) SetItemCheckState(entry->Item, newState);
  m_bSpreading = false;
  if (m_strTemplateTitle.IsEmpty()) return;
  // States 1 and 3 count as checked, every other one as cleared. Only the record in memory changes
  // here.
  if (newState == 1 || newState == 3)
    record->AddTemplate(m_strTemplateTitle);
  else
    record->RemoveTemplate(m_strTemplateTitle);
}
