/*
 * Shows the engine's tree of saved files and registry keys as a check tree whose nodes carry a
 * pointer to their engine item and fetch their text from it when drawn. SetTree builds the two
 * roots with their first level; deeper levels come through EnsureChildren, which expanding,
 * checking and searching call. SetCheck notes an item's old state, from which OnItemCheckChanged
 * adjusts the size sum, and repaints the folders above after a click. The checked records, or the
 * whole engine tree, later fill a restore request. The nodes only borrow engine pointers, so
 * SetTree(nullptr) must come before the engine tree is destroyed or replaced.
 */
#include "runs/RestoreFilesTreeCtrl.h"

#include <algorithm>
#include <vector>

#include "engine/restore/RestoreInfo.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/RegisteredMessages.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "resources/runs.h"
#include "util/KDateUtil.h"

namespace {
// Numbers of language texts, not sizes or limits.
constexpr int kFilesRootText = 2520;
constexpr int kRegistryRootText = 2521;
constexpr int kCheckedSizeText = 3154;
constexpr int kNoSelectionText = 511;
}  // namespace

CRestoreFilesTreeCtrl::CRestoreFilesTreeCtrl() = default;
CRestoreFilesTreeCtrl::~CRestoreFilesTreeCtrl() = default;

// The notifications are reflected: the tree answers its own requests instead of leaving them to
// the parent window. Building on the base class's map keeps its handlers in force.
const MessageMap* CRestoreFilesTreeCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRestoreFilesTreeCtrl>(CCheckTreeCtrl::GetMessageMap())
                                    .NotifyReflect(TVN_GETDISPINFO, &CRestoreFilesTreeCtrl::OnGetDispInfo)
                                    .NotifyReflect(TVN_ITEMEXPANDING, &CRestoreFilesTreeCtrl::OnItemExpanding)
                                    .NotifyReflect(TVN_GETINFOTIP, &CRestoreFilesTreeCtrl::OnGetInfoTip);
  return &map;
}

void CRestoreFilesTreeCtrl::SetTree(CBackedFilesTree* tree) {
  // While the old nodes go, the control may still ask for their text; the flag keeps OnGetDispInfo
  // from following their engine pointers. It is cleared before the new roots go in, because their
  // children need those answers.
  m_bFilling = TRUE;
  if (!m_bImagesMade) {
    m_Icons.Create(16, 16, ILC_COLOR32 | ILC_MASK, 50, 25);
    // The order must match the ICON_ values, which are used as indexes into this list: folder 0,
    // file 1, files root 2, registry 3.
    for (const char16_t* name : {u"IDI_DISK_FOLDER", u"IDI_DISK_FILE", u"IDI_DRIVERS", u"IDI_REGISTRY"})
      m_Icons.Add(LoadIconW(AfxGetResourceHandle(), name));
    CBitmap strip;
    strip.LoadBitmap(u"IDB_CHECKS");
    m_Checks.Create(16, 16, ILC_COLOR8 | ILC_MASK, 4, 0);
    m_Checks.Add(&strip, RGB(255, 0, 255));
    SetImageLists(&m_Checks, &m_Icons, 16, 16, RGB(255, 255, 255));
    m_bImagesMade = TRUE;
  }
  // The old handles die with DeleteAllItems, and a null tree brings no new ones, so HasContent
  // then answers FALSE. The checks go too, hence the sum starts again at 0.
  m_hFilesRoot = m_hRegistryRoot = nullptr;
  m_nCheckedSize = 0;
  m_pTree = tree;
  for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) Expand(root, TVE_COLLAPSE);
  DeleteAllItems();
  m_bFilling = FALSE;
  if (tree) {
    m_hFilesRoot = InsertRoot(kFilesRootText, ICON_FILES_ROOT, tree->GetRootFileItem());
    m_hRegistryRoot = InsertRoot(kRegistryRootText, ICON_REGISTRY, tree->GetRootRegistryItem());
    SelectItem(m_hFilesRoot);
  }
  UpdateStatusText();
}

HTREEITEM CRestoreFilesTreeCtrl::InsertRoot(int textNumber, int icon, CBackedFileTreeItem* engine) {
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString();
  TVINSERTSTRUCT insert{};
  insert.hParent = TVI_ROOT;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = const_cast<TCHAR*>(static_cast<const TCHAR*>(text));
  insert.item.iImage = insert.item.iSelectedImage = icon;
  insert.item.cChildren = 1;
  // A root has no engine item of its own: GetEngineItem gives null for it, so it has no file
  // information and its fixed text is never asked for.
  insert.item.lParam = 0;
  HTREEITEM root = CCheckTreeCtrl::InsertItem(&insert);
  // The first level is inserted here, because EnsureChildren finds the engine item through the
  // node and a root carries none.
  InsertChildren(root, engine);
  Expand(root, TVE_EXPAND);
  return root;
}

// Text and child count are left as callbacks, which OnGetDispInfo answers from the engine item in
// lParam. This keeps inserting cheap, but the engine item must live as long as the node.
HTREEITEM CRestoreFilesTreeCtrl::InsertEngineItem(CBackedFileTreeItem* engine, HTREEITEM parent, HTREEITEM after) {
  TVINSERTSTRUCT insert{};
  insert.hParent = parent;
  insert.hInsertAfter = after;
  insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
  insert.item.pszText = LPSTR_TEXTCALLBACK;
  insert.item.iImage = insert.item.iSelectedImage = engine->IsDirectory() ? ICON_FOLDER : ICON_FILE;
  insert.item.cChildren = I_CHILDRENCALLBACK;
  insert.item.lParam = reinterpret_cast<LPARAM>(engine);
  return CCheckTreeCtrl::InsertItem(&insert);
}

void CRestoreFilesTreeCtrl::InsertChildren(HTREEITEM parent, CBackedFileTreeItem* engine) {
  if (!engine) return;
  HTREEITEM under = parent;
  int counter = 0;
  for (CBackedFileTreeItem* child = engine->GetFirstChildItem(); child; child = child->GetNextItem()) {
    InsertEngineItem(child, under, TVI_LAST);
    // The test follows the insert and the counter starts at 0, so the first node takes 20002
    // entries (counter 20001 at the test). After a split the counter is already 1 at the next
    // entry, so later nodes take 20001.
    if (counter > kSplitCount) {
      // A node of the same name after the full one takes the next entries.
      TVINSERTSTRUCT insert{};
      // The new node becomes a sibling of the full one. A full root has no parent, so its
      // continuation stands at the top level.
      HTREEITEM grand = GetParentItem(under);
      insert.hParent = grand ? grand : TVI_ROOT;
      insert.hInsertAfter = under;
      insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
      insert.item.pszText = LPSTR_TEXTCALLBACK;
      insert.item.iImage = insert.item.iSelectedImage = ICON_FOLDER;
      // The continuation shares the folder's engine item and so gets the same title.
      insert.item.lParam = reinterpret_cast<LPARAM>(engine);
      under = CCheckTreeCtrl::InsertItem(&insert);
      counter = 0;
    }
    ++counter;
  }
}

// Can be called repeatedly: a node that already has a child is left alone, so nothing is inserted
// twice. The wait cursor appears only when there is something to insert.
void CRestoreFilesTreeCtrl::EnsureChildren(HTREEITEM item) {
  if (!item || GetChildItem(item)) return;
  CBackedFileTreeItem* engine = GetEngineItem(item);
  if (!engine || !engine->GetFirstChildItem()) return;
  CScopedWaitCursor wait(this);
  InsertChildren(item, engine);
}

BOOL CRestoreFilesTreeCtrl::HasContent() const {
  if (!m_hFilesRoot || !m_hRegistryRoot) return FALSE;
  return GetChildItem(m_hFilesRoot) || GetChildItem(m_hRegistryRoot);
}

CBackedFileTreeItem* CRestoreFilesTreeCtrl::GetEngineItem(HTREEITEM item) const {
  return item ? reinterpret_cast<CBackedFileTreeItem*>(GetItemData(item)) : nullptr;
}

CBackedUpFileInfo* CRestoreFilesTreeCtrl::GetItemFileInfo(HTREEITEM item) const {
  CBackedFileTreeItem* engine = GetEngineItem(item);
  return engine ? engine->GetFileInfo() : nullptr;
}

KString CRestoreFilesTreeCtrl::GetItemFileName(HTREEITEM item) const {
  CBackedUpFileInfo* file = GetItemFileInfo(item);
  return file ? file->GetFileName() : KString();
}

void CRestoreFilesTreeCtrl::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The engine items may no longer be valid while SetTree clears the control.
  if (m_bFilling) return;
  auto* info = reinterpret_cast<NMTVDISPINFO*>(header);
  CBackedFileTreeItem* engine = GetEngineItem(info->item.hItem);
  if (!engine) return;
  if (info->item.mask & TVIF_TEXT) {
    const KString& title = engine->GetTitle();
    // One place is kept for the closing zero: with cchTextMax 260, a title of 300 characters is
    // cut to 259. A size of 0 gives length -1, and nothing is written.
    const int room = info->item.cchTextMax - 1;
    const int length = title.GetLength() < room ? title.GetLength() : room;
    if (length >= 0 && info->item.pszText) {
      for (int i = 0; i < length; ++i) info->item.pszText[i] = title[i];
      info->item.pszText[length] = 0;
    }
  }
  // The count only: the children themselves are inserted when the node is
  // opened, checked or searched, so that showing a level never fills the
  // next one.
  if (info->item.mask & TVIF_CHILDREN) info->item.cChildren = engine->HasChildren() ? 1 : 0;
}

KString CRestoreFilesTreeCtrl::GetItemInfoTip(HTREEITEM item) const {
  if (item && item == m_hRegistryRoot) return GetLangText(IDS_REGISTRY_ROOT_TIP);
  const CBackedUpFileInfo* file = GetItemFileInfo(item);
  const CBackedFileVersionInfo* version = file ? file->GetLastVersionInfo() : nullptr;
  if (!version || !g_pLangManager) return KString();
  KString when;
  const KString size = KString::FormatSize(static_cast<uint64_t>(version->m_nSize));
  KDateUtil::TimeToString(version->m_nTime, when);
  return g_pLangManager->GetMessage(IDS_SAVED_FILE_TIP, static_cast<const TCHAR*>(size), static_cast<const TCHAR*>(when));
}

void CRestoreFilesTreeCtrl::OnGetInfoTip(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* tip = reinterpret_cast<NMTVGETINFOTIP*>(header);
  const KString text = GetItemInfoTip(tip->hItem);
  // An empty text leaves the control's buffer as it came.
  if (text.IsEmpty() || !tip->pszText || tip->cchTextMax < 1) return;
  const int length = std::min(text.GetLength(), tip->cchTextMax - 1);
  for (int i = 0; i < length; ++i) tip->pszText[i] = text[i];
  tip->pszText[length] = 0;
}

void CRestoreFilesTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  // The children go in before the branch opens; the result 0 lets the expansion go on.
  if (info->action & TVE_EXPAND) EnsureChildren(info->itemNew.hItem);
  *result = 0;
}

// The base class handles the click first, so the status text shows the sum after the change.
void CRestoreFilesTreeCtrl::OnCheckClicked(HTREEITEM item, int oldState, int newState) {
  CCheckTreeCtrl::OnCheckClicked(item, oldState, newState);
  UpdateStatusText();
}

void CRestoreFilesTreeCtrl::SetCheck(HTREEITEM item, int state, int fromClick) {
  // Must be read before the base class changes the state, since OnItemCheckChanged can no longer
  // tell the old one.
  m_nOldState = GetItemCheck(item);
  CCheckTreeCtrl::SetCheck(item, state, fromClick);
  if (fromClick) ShowStatesUpward(GetParentItem(item));
}

// A folder shows what lies below it, so that a closed branch does not hide
// what is chosen in it: grey (2) when some of its children are chosen, and
// grey with the red tick (3) when it was chosen whole and some are not any
// longer. Only the pictures of folders change: a file is chosen by state 1.
void CRestoreFilesTreeCtrl::ShowStatesUpward(HTREEITEM item) {
  for (; item; item = GetParentItem(item)) {
    bool all = true, any = false;
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
      // A child folder in state 2 or 3 counts as partly chosen: it sets any but clears all.
      const int state = GetItemCheck(child);
      all = all && state == 1;
      any = any || state != 0;
    }
    // Without inserted children there is nothing to derive a state from, and all would wrongly
    // stay true.
    if (!GetChildItem(item)) continue;
    const int old = GetItemCheck(item);
    const bool whole = old == 1 || old == 3;
    // A folder in state 1 that loses one child goes to 3, and back to 1 when the child is chosen
    // again; with no child left it goes to 0. From 0, one chosen child gives 2, and it stays 2
    // even when all are chosen, as the folder itself was not.
    const int state = all ? (whole ? 1 : 2) : !any ? 0 : whole ? 3 : 2;
    if (state != old) SetItemCheckState(item, state);
  }
}

void CRestoreFilesTreeCtrl::OnItemCheckChanged(HTREEITEM item, int newState) {
  // Done before the test for a file, because folders are the nodes that have children to insert.
  EnsureChildren(item);
  CBackedUpFileInfo* file = GetItemFileInfo(item);
  if (!file) return;
  const auto size = static_cast<uint64_t>(file->GetLastVersionInfo()->m_nSize);
  // Counted while in state 1 or 3: a move between the two changes nothing.
  const bool was = m_nOldState == 1 || m_nOldState == 3;
  const bool is = newState == 1 || newState == 3;
  if (is && !was) m_nCheckedSize += size;
  // The sum is unsigned, so the subtraction stops at 0: taking 150 from 100 gives 0 instead of
  // wrapping to a huge number.
  if (was && !is) m_nCheckedSize -= size < m_nCheckedSize ? size : m_nCheckedSize;
}

void CRestoreFilesTreeCtrl::AddCheckedFilesToRestoreInfo(CRestoreInfo& info) {
  info.FreeBackupArchiveArray();
  for (int i = 0; i < GetRecordCount(); ++i) {
    auto* engine = reinterpret_cast<CBackedFileTreeItem*>(GetCheckedItemDataAt(i));
    // Checked roots and other nodes without file information are passed over; only files enter the
    // request.
    if (engine && engine->GetFileInfo()) info.AddLatestVersionToRestoreList(engine->GetFileInfo(), nullptr);
  }
}

// Walks the engine's items, not the control's nodes, so levels never opened are included. The item
// must not be null.
void CRestoreFilesTreeCtrl::AddSubtree(CBackedFileTreeItem* item, CRestoreInfo& info) {
  // Depth first without recursion: folders can be nested very deep.
  std::vector<CBackedFileTreeItem*> pending{item};
  while (!pending.empty()) {
    CBackedFileTreeItem* current = pending.back();
    pending.pop_back();
    if (current->GetFileInfo()) info.AddLatestVersionToRestoreList(current->GetFileInfo(), nullptr);
    std::vector<CBackedFileTreeItem*> children;
    for (CBackedFileTreeItem* c = current->GetFirstChildItem(); c; c = c->GetNextItem()) children.push_back(c);
    // Pushed in reverse, so the first child is popped first: for children A and B, A and all below
    // it come before B.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

void CRestoreFilesTreeCtrl::AddAllFilesToRestoreInfo(CRestoreInfo& info) {
  info.FreeBackupArchiveArray();
  if (!m_pTree) return;
  AddSubtree(m_pTree->GetRootFileItem(), info);
  AddSubtree(m_pTree->GetRootRegistryItem(), info);
}

void CRestoreFilesTreeCtrl::GetCheckedFileNames(KStringArray& names) {
  names.RemoveAll();
  for (int i = 0; i < GetRecordCount(); ++i) {
    auto* engine = reinterpret_cast<CBackedFileTreeItem*>(GetCheckedItemDataAt(i));
    if (engine && engine->GetFileInfo()) names.Add(engine->GetFileInfo()->GetFileName());
  }
}

// Not a silent test: without a selection it also tells the user so.
BOOL CRestoreFilesTreeCtrl::HasSelection() {
  if (GetSelectedItem()) return TRUE;
  ShowInfoMessage(kNoSelectionText, MB_OK);
  return FALSE;
}

// TRUE makes the caller show the search dialog even for a repeated search: when matches are to be
// checked, or when neither a pattern nor a date is set. FilesOnly alone is no criterion.
BOOL CRestoreFilesTreeCtrl::NeedsCriteria() const {
  return m_Criteria.bOption1 || (m_Criteria.strPattern.IsEmpty() && m_Criteria.nCondition == 0);
}

int CRestoreFilesTreeCtrl::FindNext() {
  if (!HasSelection()) return 0;
  // Raised to upper case once per search; MatchItem does the same to each item's text, so case
  // does not matter.
  m_strUpperPattern = KString(static_cast<const TCHAR*>(m_Criteria.strPattern));
  m_strUpperPattern.MakeUpper();
  return FindItems(GetSelectedItem(), m_Criteria.bOption1) > 0 ? 1 : 0;
}

BOOL CRestoreFilesTreeCtrl::MatchItem(HTREEITEM item, BOOL isStart) {
  // Comes before every rejection, so the search can descend even into items that do not match.
  EnsureChildren(item);
  // The start item never matches; otherwise a repeated search would find the selected item again.
  if (isStart) return FALSE;
  CBackedFileTreeItem* engine = GetEngineItem(item);
  if (m_Criteria.bOption2 && (!engine || engine->IsDirectory())) return FALSE;
  if (!m_strUpperPattern.IsEmpty()) {
    KString text(static_cast<const TCHAR*>(GetItemText(item)));
    text.MakeUpper();
    if (text.Find(m_strUpperPattern) < 0) return FALSE;
  }
  if (m_Criteria.nCondition > 0) {
    CBackedUpFileInfo* file = engine ? engine->GetFileInfo() : nullptr;
    if (!file) return FALSE;
    SYSTEMTIME fileDate{};
    if (!KDateUtil::TimeToSystemTime(file->GetLastVersionInfo()->m_nTime, fileDate)) return FALSE;
    SYSTEMTIME criteria{};
    criteria.wYear = static_cast<WORD>(m_Criteria.nYear);
    criteria.wMonth = static_cast<WORD>(m_Criteria.nMonth);
    criteria.wDay = static_cast<WORD>(m_Criteria.nDay);
    const int compared = KDateUtil::CompareDates(criteria, fileDate, 1);
    // The criteria date is the first operand, so "newer" expects -1: criteria 5 March against a
    // file of 7 March. "Older" expects 1 and the same day 0.
    const int wanted = m_Criteria.nCondition == 1 ? -1 : m_Criteria.nCondition == 2 ? 1 : 0;
    if (compared != wanted) return FALSE;
  }
  // Goes through the click handler, so the status text follows each match that is checked.
  if (m_Criteria.bOption1) OnCheckClicked(item, 1, 1);
  SelectItem(item);
  return TRUE;
}

KString CRestoreFilesTreeCtrl::GetStatusText() const {
  KString size;
  size.FormatBigNumber(m_nCheckedSize);
  return g_pLangManager ? g_pLangManager->GetMessage(kCheckedSizeText, static_cast<const TCHAR*>(size)) : size;
}

void CRestoreFilesTreeCtrl::UpdateStatusText() {
  CWnd* main = AfxGetMainWnd();
  if (!main || !main->GetSafeHwnd()) return;
  const KString text = GetStatusText();
  // Must be sent, not posted: the pointer is into a local string that is gone once this method
  // returns.
  main->SendMessage(STATUS_PROCESS_MESSAGE, 4, reinterpret_cast<LPARAM>(static_cast<const TCHAR*>(text)));
}

void CRestoreFilesTreeCtrl::SelectItem(HTREEITEM item) {
  // Opens the folders above and scrolls first; the UpdateWindow below paints the selection at
  // once.
  EnsureVisible(item);
  CCheckTreeCtrl::SelectItem(item);
  UpdateWindow();
}
