/*
 * Shows the backup sets as a tree of groups and sets, and turns clicks, drags and menu choices
 * into commands for a notify window or into changes of the set database. m_SetItems owns the sets,
 * while the tree items carry bare pointers to them or to group placeholders. Reload is the central
 * path: it empties the tree, reads the records, keeps the sets whose records are unchanged and
 * inserts the items again. Without sets, and outside the console, a start panel with template
 * links covers the tree. The menus and queries work on m_hCurrentItem, which SelectItem sets.
 */
#include "shell/FoldersView.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <utility>

#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ReserveState.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/NamedIcon.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/StorageHelpers.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "resources/shell.h"
#include "sets/BackupCalendarDlg.h"
#include "sets/ScheduleBackupSetGroupDlg.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SchedulerCheck.h"
#include "sets/SetOperations.h"
#include "shell/SetsReadAhead.h"
#include "shell/StatusPageText.h"
#include "util/CaseTables.h"
#include "util/DirectoryScanner.h"
#include "util/FileAPI.h"
#include "util/PathUtil.h"

namespace {

// The set submenu of the main menu: its first item is "new set".
constexpr int kSetSubMenu = 1;
// Tried when the submenu above is missing or does not begin with "new set".
constexpr int kOtherSubMenu = 2;
// Positions of the set submenu copied for a set item.
constexpr int kFirstSetPosition = 2;
// An upper bound, not a count: past the end of the submenu GetMenuItemID gives -1 and the copying
// loop skips the position.
constexpr int kLastSetPosition = 40;
// In characters, the closing zero included; a longer item text is cut.
constexpr int kMaxMenuLength = 1024;
// The item texts of old (60 days and more) and recent sets.
constexpr UINT kTextOld = 1344, kTextRecent = 1343;
constexpr int kTextSaveFailed = 51;
constexpr int kTextRemoveGroup = 45;
constexpr int kTextRunNotDeleted = 1342;
constexpr int kTextRunNotScheduled = 1333;
constexpr int kTextRunScheduled = 1334;

// The signed decimal number a text begins with; 0 when it begins with none.
int64_t LeadingNumber(const KString& text) {
  int i = 0;
  const bool negative = text.GetLength() > 0 && text[0] == '-';
  if (negative) ++i;
  int64_t value = 0;
  // Below INT64_MAX / 10 - 9 one more digit cannot overflow; digits after that limit are ignored.
  // "120 x" gives 120, "-5" gives -5 and "abc" gives 0.
  for (; i < text.GetLength() && text[i] >= '0' && text[i] <= '9' && value < INT64_MAX / 10 - 9; ++i)
    value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// Group names are compared exactly: names that differ in case are groups of
// their own.
BOOL SameGroup(const TCHAR* a, const TCHAR* b) { return KString(a ? a : _T("")) == KString(b ? b : _T("")); }

// The icons of the tree, in the order of the image list: root, set, old
// set, group, open group, then the seven storage kinds in the order
// GetStorageImageIndex counts them back from the end.
constexpr const TCHAR* kTreeIcons[] = {
    _T("IDI_TREE_ROOT"),         _T("IDI_TREE_SET"),         _T("IDI_TREE_OLD_SET"),
    _T("IDI_TREE_GROUP"),        _T("IDI_TREE_GROUP_OPEN"),  _T("IDI_STORAGE_FOLDER"),
    _T("IDI_STORAGE_FTP"),       _T("IDI_STORAGE_REMOVABLE"), _T("IDI_STORAGE_MAIL"),
    _T("IDI_STORAGE_TAPE"),      _T("IDI_STORAGE_ZIP_FOLDER"), _T("IDI_STORAGE_ZIP_FTP"),
};

}  // namespace

// The item owns its set. A pointer got from FindSet, GetCurrentSet or the tree's item data must
// not be used once its item has left m_SetItems for good, which a Reload can cause.
CFoldersView::CBackupSetItemInfo::~CBackupSetItemInfo() { CDirInfoDatabase::Delete(m_pSet); }

CFoldersView::CFoldersView() : m_StartPanel(::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT)) {}

CFoldersView::~CFoldersView() = default;

const MessageMap* CFoldersView::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFoldersView>(CTreeView::GetMessageMap())
                                    .On(WM_CREATE, &CFoldersView::OnCreate)
                                    .NotifyReflect(NM_CLICK, &CFoldersView::OnClick)
                                    .NotifyReflect(NM_RCLICK, &CFoldersView::OnRightClick)
                                    .NotifyReflect(TVN_BEGINDRAGW, &CFoldersView::OnBeginDrag)
                                    .On(WM_LBUTTONDBLCLK, &CFoldersView::OnLButtonDblClk)
                                    .On(WM_MOUSEMOVE, &CFoldersView::OnMouseMove)
                                    .On(WM_LBUTTONUP, &CFoldersView::OnLButtonUp)
                                    .On(WM_CONTEXTMENU, &CFoldersView::OnContextMenu)
                                    .On(WM_PAINT, &CFoldersView::OnPaint)
                                    .On(WM_ERASEBKGND, &CFoldersView::OnEraseBkgnd)
                                    .On(WM_SIZE, &CFoldersView::OnSize)
                                    .On(WM_SYSCOLORCHANGE, &CFoldersView::OnSysColorChange)
                                    .On(WM_DESTROY, &CFoldersView::OnDestroy);
  return &map;
}

BOOL CFoldersView::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CTreeView::PreCreateWindow(cs)) return FALSE;
  // Added to whatever style the creator passed. TVS_SHOWSELALWAYS keeps the selection visible
  // while another window has the focus, and the pane does not ask for it.
  cs.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  return TRUE;
}

// The list is emptied first so that it holds the table's icons and nothing else: the IMAGE_
// constants count from its start and GetStorageImageIndex from its end, so an extra picture would
// shift one or the other.
void CFoldersView::MakeImages(CImageList& images) {
  images.DeleteImageList();
  images.Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int>(std::size(kTreeIcons)), 2);
  for (const TCHAR* name : kTreeIcons) AddNamedIcon(images, name);
}

void CFoldersView::LoadImages() {
  // Made once; later reloads find the list and keep it.
  if (m_Images.GetSafeHandle()) return;
  if (m_pReadAhead && m_pReadAhead->TakeImages(m_Images)) return;
  MakeImages(m_Images);
}

int CFoldersView::OnCreate(LPCREATESTRUCT) {
  // The control handles its own creation first. A result of -1, here or below, makes the creation
  // of the window fail.
  if (Default() == -1) return -1;
  ModifyStyle(0, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS);
  LoadMainMenu(m_OwnMenu);
  CDirectoryScanner::List(GetProgramFolder(), _T("*.ovt"), m_Templates,
                          CFileSearcher::INCLUDE_FILES | CFileSearcher::FULL_PATHS);
  // All in one folder: sorting the paths sorts by file name.
  m_Templates.SortFilenames();
  if (!m_StartPanel.Create(CRect(), this, kStartPanelId, WS_CHILD | WS_VISIBLE)) return -1;
  // The array is in place already, and SetTemplates does not copy it onto itself. The call is for
  // the panel's text, which can be set only now that the panel has a window.
  SetTemplates(m_Templates);
  m_StartPanel.ShowWindow(SW_HIDE);
  // The calendar waits hidden until the calendar command shows it.
  m_pCalendar = std::make_unique<CBackupCalendarDlg>(this, CBackupCalendarDlg::MODE_CALENDAR);
  // Unlike the start panel, the calendar may be missing: its users check the pointer first, and
  // the view works without it.
  if (!m_pCalendar->Create(CBackupCalendarDlg::IDD, this)) m_pCalendar.reset();
  return 0;
}

void CFoldersView::ShowCalendar() {
  if (!m_pCalendar || !m_pCalendar->GetSafeHwnd()) return;
  // Reload refreshes the calendar only while it is visible, so a hidden one may be out of date.
  m_pCalendar->Refresh();
  m_pCalendar->ShowWindow(SW_SHOWNORMAL);
  m_pCalendar->SetForegroundWindow();
}

void CFoldersView::ScheduleSingleRun(CDirInfo* set) {
  if (!set || !CheckSchedulerState()) return;
  CBackupCalendarDlg picker(this, CBackupCalendarDlg::MODE_PICK_RUN);
  if (picker.DoModal() != IDOK) return;
  CScheduleManagerAPI scheduler;
  // Restart is tried only when the scheduler is not active. If that fails too, no task is created
  // and the user gets the same message as for a failed creation.
  const BOOL active = scheduler.IsActivated() || scheduler.Restart();
  if (!active || !scheduler.CreateNewTask(set, picker.GetRunType(), picker.GetSelectedSystemTime())) {
    ShowInfoMessage(kTextRunNotScheduled, MB_OK);
    return;
  }
  if (m_pCalendar && m_pCalendar->GetSafeHwnd() && m_pCalendar->IsWindowVisible()) m_pCalendar->Refresh();
  ShowMessage(kTextRunScheduled, MB_ICONINFORMATION);
}

// A switch of the look: the start panel is drawn in the colours of the
// tree it stands in for, its links in the look's link colour.
void CFoldersView::OnSysColorChange() {
  Default();
  m_StartPanel.SetColors(::GetSysColor(COLOR_WINDOW), ::GetSysColor(COLOR_WINDOWTEXT));
  SetTemplates(m_Templates);
  if (m_StartPanel.GetSafeHwnd()) m_StartPanel.Invalidate(TRUE);
}

// The array's order matters beyond the page: entry i belongs to command ID_TEMPLATE_FIRST + i in
// the links, in the context menu and in ImportTemplate.
void CFoldersView::SetTemplates(const KStringArray& templates) {
  if (&templates != &m_Templates) m_Templates = templates;
  if (m_StartPanel.GetSafeHwnd()) m_StartPanel.SetHTMLText(BuildStartPanelText(m_Templates));
}

// Finds the template by its command: ID_TEMPLATE_FIRST + 2 is the third of the list. FALSE comes
// back silently for a command that names no template, but with a message when the template could
// not be read.
BOOL CFoldersView::ImportTemplate(UINT command, CDirInfo& set) const {
  if (command < ID_TEMPLATE_FIRST || command > ID_TEMPLATE_LAST) return FALSE;
  const int index = static_cast<int>(command - ID_TEMPLATE_FIRST);
  // The command range is fixed while the number of templates is not, so an id inside the range may
  // still have no template.
  if (index >= m_Templates.GetSize()) return FALSE;
  KString why;
  if (set.Import(m_Templates[index], &why)) return TRUE;
  const KString title = GetFileTitle(m_Templates[index]);
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_TEMPLATE_NOT_READ, static_cast<const TCHAR*>(title),
                                                                   static_cast<const TCHAR*>(why))
                                      : why;
  ShowTextMessage(text, MB_ICONEXCLAMATION);
  return FALSE;
}

CString CFoldersView::BuildStartPanelText(const KStringArray& templates) {
  KString items;
  // The number in a link is the full command id, not the index, so the first template's link
  // carries ID_TEMPLATE_FIRST itself.
  for (int i = 0; i < templates.GetSize(); ++i) {
    KString line;
    // The file title is a file name of the program folder: shown as text.
    line.Format(_T("<LI><A HREF=\"#TEMPLATE_%u\">%s</A></LI>"), ID_TEMPLATE_FIRST + i,
                static_cast<const TCHAR*>(MakeHtmlSafeText(GetFileTitle(templates[i]))));
    items += line;
  }
  KString page = GetLangText(IDS_NO_SETS_YET_PAGE);
  // With no templates the placeholder is replaced by nothing and does not show on the page.
  page.Replace(_T("$(template)"), items);
  return CString(static_cast<const TCHAR*>(page));
}

// Reads the last eight characters as hh:mm:ss, so other text may stand before the time: "x
// 01:02:03" gives 3600 + 120 + 3 = 3723. Null or shorter text gives 0, the same as midnight. The
// caller must pass digits at the six places; the separators are not looked at.
int CFoldersView::TimeTextToSeconds(const TCHAR* text) {
  const int length = text ? KStrLen(text) : 0;
  if (length < 8) return 0;
  const TCHAR* t = text + length - 8;
  auto two = [](const TCHAR* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
  return two(t) * 3600 + two(t + 3) * 60 + two(t + 6);
}

// --- Reload ---------------------------------------------------------------

void CFoldersView::DeleteAllSetItems() {
  // Silences SelectItem until Reload has finished, so that selecting the root of a half-built tree
  // sends no notice.
  m_bNotify = FALSE;
  // The items go before the sets and placeholders that their data points to.
  if (GetSafeHwnd()) GetTreeCtrl().DeleteAllItems();
  m_SetItems.clear();
  m_GroupPlaceholders.clear();
  // The handles died with the items. A drag under way loses its item here, and OnLButtonUp then
  // takes the release for an ordinary one.
  m_hCurrentItem = nullptr;
  m_hDragItem = nullptr;
  // The index belongs to the old list, so an enumeration has to start over.
  m_nNextEntry = 0;
}

// The item data of a group is a CDirInfo with nothing set but the group's name. Its empty
// description is how IsSetItem tells a group from a set, and CompareItems takes the name from it.
HTREEITEM CFoldersView::InsertGroupItem(HTREEITEM root, const KString& name) {
  auto placeholder = std::make_unique<CDirInfo>();
  placeholder->m_strGroupName = name;
  HTREEITEM item = GetTreeCtrl().InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, name,
                                            IMAGE_GROUP, IMAGE_GROUP_OPEN, 0, 0,
                                            reinterpret_cast<LPARAM>(placeholder.get()), root, TVI_LAST);
  // Growing the vector moves only the owning pointers, not the objects, so the address given to
  // the item stays good until DeleteAllSetItems.
  m_GroupPlaceholders.push_back(std::move(placeholder));
  return item;
}

void CFoldersView::InsertSetItems() {
  CTreeCtrl& tree = GetTreeCtrl();
  // The root carries no data. The null makes IsSetItem answer FALSE and would sort before all
  // other items.
  HTREEITEM root = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, GetLangText(IDS_BACKUP_SETS_TITLE), IMAGE_ROOT, IMAGE_ROOT,
                                   0, 0, 0, TVI_ROOT, TVI_LAST);
  // The group items by name, as FindGroupItem finds them, without asking
  // the control for every set.
  std::vector<std::pair<KString, HTREEITEM>> groupItems;
  auto findGroup = [&groupItems](const KString& name) -> HTREEITEM {
    for (const auto& [text, item] : groupItems)
      if (SameGroup(text, name)) return item;
    return nullptr;
  };
  CBackupSetGroupArray groups;
  // The group database is this computer's; the console shows a set
  // template's sets, whose groups are only those its sets name.
  const BOOL admin = CReserveState::IsNetworkAdminMode();
  for (int i = 0; !admin && i < groups.GetSize(); ++i) {
    const KString name = groups.GetAt(i)->GetAt(0);
    // A row repeated exactly is the same group.
    if (name.IsEmpty() || findGroup(name)) continue;
    groupItems.emplace_back(name, InsertGroupItem(root, name));
  }
  // The sets go in in the order the sort below gives them, so that it finds
  // them in place and moves none.
  std::vector<CBackupSetItemInfo*> ordered;
  ordered.reserve(m_SetItems.size());
  for (auto& info : m_SetItems) ordered.push_back(info.get());
  // The same comparison as in the control's sort below, so both agree on the order. Sets whose
  // descriptions compare equal stay in the order of the database.
  std::stable_sort(ordered.begin(), ordered.end(), [](const CBackupSetItemInfo* a, const CBackupSetItemInfo* b) {
    return CompareItems(reinterpret_cast<LPARAM>(a->m_pSet), reinterpret_cast<LPARAM>(b->m_pSet), 0) < 0;
  });
  for (CBackupSetItemInfo* info : ordered) {
    const KString& group = info->m_pSet->m_strGroupName;
    // A set without a group hangs directly under the root.
    HTREEITEM parent = root;
    if (!group.IsEmpty()) {
      parent = findGroup(group);
      if (!parent) {
        // A group only a set names: it joins the database so that it stays
        // when its last set leaves. A failed save shows the group all the
        // same; the next reload tries again.
        if (!admin) groups.AddGroup(group);
        parent = InsertGroupItem(root, group);
        // Remembered so that the next set of this group finds the item instead of making a second
        // one.
        groupItems.emplace_back(group, parent);
      }
    }
    // Text and picture stay blank here; UpdateSetItems fills them in through m_hItem once all sets
    // are in.
    info->m_hItem = tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, _T(""), 0, 0, 0, 0,
                                    reinterpret_cast<LPARAM>(info->m_pSet), parent, TVI_LAST);
    // An item can be expanded only when it has children, hence after the insertion. A group
    // without sets stays closed.
    tree.Expand(parent, TVE_EXPAND);
  }
  tree.Expand(root, TVE_EXPAND);
  UpdateSetItems();
  // The groups went in as the database or the sets named them, and sets without a group may have
  // come between them. This sort brings the groups to the front, by name.
  TVSORTCB sort{root, &CFoldersView::CompareItems, 0};
  tree.SortChildrenCB(&sort);
  for (HTREEITEM child = tree.GetChildItem(root); child; child = tree.GetNextSiblingItem(child)) {
    // Sorts the sets inside each group. A set item has no children, so nothing happens for it.
    sort.hParent = child;
    tree.SortChildrenCB(&sort);
  }
  SelectItem(root, FALSE);
}

// To be called before a set is changed in memory. ReadSets takes an empty record for changed, so
// the next reload makes the set anew from the database instead of keeping an altered object whose
// save may have failed.
void CFoldersView::ForgetRecord(const CDirInfo* set) {
  for (auto& info : m_SetItems)
    if (info->m_pSet == set) info->m_Record.RemoveAll();
}

// Builds a new list from the file without touching the tree or m_SetItems. A file that cannot be
// read gives an empty list.
CFoldersView::SetItems CFoldersView::ReadSetItems(const KString& file) {
  std::vector<KStringArray> records;
  if (!CDirInfoDatabase::ReadSets(file, records, nullptr, nullptr)) records.clear();
  SetItems items;
  items.reserve(records.size());
  for (KStringArray& record : records) {
    // The set must be made from the record before the record is moved into the item, which leaves
    // it empty.
    auto info = std::make_unique<CBackupSetItemInfo>(new CDirInfo(record));
    info->m_Record = std::move(record);
    items.push_back(std::move(info));
  }
  return items;
}

// Fills m_SetItems from the database. A set whose record is unchanged keeps its object, so
// pointers to it survive the reload; the objects left in `previous` are destroyed on return.
void CFoldersView::ReadSets() {
  std::vector<std::unique_ptr<CBackupSetItemInfo>> previous = std::move(m_SetItems);
  m_SetItems.clear();
  // The sets read ahead are the database as it was a moment ago, made anew:
  // the tree had none before them.
  if (CSetsReadAhead* readAhead = std::exchange(m_pReadAhead, nullptr);
      readAhead && readAhead->Take(CReserveState::GetSetsFile(), m_SetItems))
    return;
  // An empty record equals nothing, not even another empty one; ForgetRecord relies on this.
  auto same = [](const KStringArray& a, const KStringArray& b) {
    if (a.GetSize() != b.GetSize() || a.GetSize() == 0) return false;
    for (int i = 0; i < a.GetSize(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  };
  // The records straight from the file, not copied out one by one: a file
  // that cannot be read shows no sets, as an empty database does.
  std::vector<KStringArray> records;
  if (!CDirInfoDatabase::ReadSets(CReserveState::GetSetsFile(), records, nullptr, nullptr)) records.clear();
  // The database keeps its order: the next unchanged set is looked for
  // right after the last one found.
  size_t next = 0;
  for (const KStringArray& record : records) {
    std::unique_ptr<CBackupSetItemInfo> info;
    // Searches all previous sets once, in a circle from `next`. With previous sets A, B, C and
    // records A, C, the first match sets `next` to 1; the second search tries B and then finds C
    // at 2. A match is moved out and leaves null, so two equal records cannot share one set.
    for (size_t tried = 0; tried < previous.size() && !info; ++tried) {
      const size_t i = (next + tried) % previous.size();
      if (previous[i] && same(previous[i]->m_Record, record)) {
        info = std::move(previous[i]);
        next = i + 1;
      }
    }
    if (!info) {
      info = std::make_unique<CBackupSetItemInfo>(new CDirInfo(record));
      info->m_Record = record;
    }
    // A kept set still has the handle of an item already deleted. UpdateSetItems skips sets whose
    // handle is null.
    info->m_hItem = nullptr;
    m_SetItems.push_back(std::move(info));
  }
  // What is left of the previous sets was deleted or changed meanwhile.
}

// Builds the view anew from the database. Afterwards the root is the current item, or none while
// the start panel shows. Item handles from before are dead, and a caller that wants a set selected
// has to call SelectSet again.
void CFoldersView::Reload() {
  // DeleteAllSetItems would destroy the sets along with the items, so they are put aside and given
  // back for ReadSets to compare.
  std::vector<std::unique_ptr<CBackupSetItemInfo>> kept = std::move(m_SetItems);
  DeleteAllSetItems();
  m_SetItems = std::move(kept);
  BeginWaitCursor();
  ReadSets();
  LoadImages();
  GetTreeCtrl().SetImageList(&m_Images, TVSIL_NORMAL);
  // Judged by the list ReadSets has just filled. The console gets its tree even when it has no
  // sets.
  if (!IsStartPanelShown()) InsertSetItems();
  EndWaitCursor();
  m_StartPanel.ShowWindow(IsStartPanelShown() ? SW_SHOW : SW_HIDE);
  if (IsStartPanelShown()) PlaceStartPanel();
  m_bNotify = TRUE;
  // A calendar on show follows the sets as they are now.
  if (m_pCalendar && m_pCalendar->GetSafeHwnd() && m_pCalendar->IsWindowVisible()) m_pCalendar->Refresh();
}

// The operands are item data: null, a group's placeholder or a set. Both the sort before insertion
// and the control's own sort call this.
int CALLBACK CFoldersView::CompareItems(LPARAM a, LPARAM b, LPARAM) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  const auto* left = reinterpret_cast<const CDirInfo*>(a);
  const auto* right = reinterpret_cast<const CDirInfo*>(b);
  const KString leftText = left->GetDisplayDescription(), rightText = right->GetDisplayDescription();
  // Groups (placeholders, no description) before sets, by their names.
  if (leftText.IsEmpty() && rightText.IsEmpty())
    return CompareStringsNoCase(left->m_strGroupName, right->m_strGroupName);
  // If just one text is empty, a group meets a set, and the empty text sorts first.
  return CompareStringsNoCase(leftText, rightText);
}

// Renews text and picture of the items already there and neither adds nor moves any, so a new
// backup time can be shown without a reload.
void CFoldersView::UpdateSetItems() {
  CTreeCtrl& tree = GetTreeCtrl();
  const int count = m_Images.GetSafeHandle() ? m_Images.GetImageCount() : 0;
  for (auto& info : m_SetItems) {
    if (!info->m_hItem) continue;
    CDirInfo* set = info->m_pSet;
    KString text;
    // The storage pictures stand at the end of the list, so their index depends on the number of
    // pictures.
    int image = GetStorageImageIndex(set->m_nStorageType, count);
    // The console shows the bare description, without a backup date and so without the old-set
    // picture.
    if (CReserveState::IsNetworkAdminMode()) {
      text = set->GetDisplayDescription();
    } else {
      KString date;
      int old = 0;
      SYSTEMTIME when;
      GetLastBackupDateText(set, date, old, when);
      // A set never backed up keeps the warning picture; its text says
      // "never" without "long ago".
      const bool never = set->GetLastBackupTime() <= 0;
      text = g_pLangManager ? g_pLangManager->GetMessage(old && !never ? kTextOld : kTextRecent,
                                                         static_cast<const TCHAR*>(set->GetDisplayDescription()),
                                                         static_cast<const TCHAR*>(date))
                            : set->GetDisplayDescription();
      if (old) image = IMAGE_OLD_SET;
    }
    tree.SetItemText(info->m_hItem, text);
    tree.SetItemImage(info->m_hItem, image, image);
  }
}

// Takes over later backup times from the database without rebuilding the tree. The file is read
// only when its stamp differs from the last one read. Sets added to or removed from the file are
// not noticed here; that takes a Reload.
BOOL CFoldersView::TakeRunsFromDatabase() {
  const KString file = CReserveState::GetSetsFile();
  _stat64 st{};
  if (CFileAPI::stat(file, &st) != 0) return FALSE;
  // The inode belongs to the stamp because a file replaced by another may have the same size and
  // time.
  const auto stamp = std::make_tuple(static_cast<uint64_t>(st.st_ino), static_cast<int64_t>(st.st_size),
                                     static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec));
  if (stamp == m_DatabaseStamp) return FALSE;
  std::vector<KStringArray> records;
  if (!CDirInfoDatabase::ReadSets(file, records, nullptr, nullptr)) return FALSE;
  // Kept only after a successful read, so a failed one is tried again on the next call. It was
  // taken before the read, so a write during the read still shows as a change next time.
  m_DatabaseStamp = stamp;
  BOOL changed = FALSE;
  for (const KStringArray& record : records) {
    const CDirInfo stored(record);
    for (auto& info : m_SetItems) {
      CDirInfo* set = info->m_pSet;
      // Only a later time counts: with 100 in memory, a stored 100 or 90 is passed over and 120 is
      // taken.
      if (!set->IsThisBackupSet(&stored) || stored.m_nLastBackupTime <= set->m_nLastBackupTime) continue;
      set->m_nLastBackupTime = stored.m_nLastBackupTime;
      changed = TRUE;
    }
  }
  if (changed) UpdateSetItems();
  return changed;
}

// --- Items ------------------------------------------------------------------

HTREEITEM CFoldersView::GetRootItem() const { return GetTreeCtrl().GetRootItem(); }

// The root has no data and a group's placeholder has no description, so only a set passes both
// tests. A null item gives FALSE.
BOOL CFoldersView::IsSetItem(HTREEITEM item) const {
  if (!item) return FALSE;
  const auto* set = reinterpret_cast<const CDirInfo*>(GetTreeCtrl().GetItemData(item));
  return set && !set->GetDisplayDescription().IsEmpty();
}

CDirInfo* CFoldersView::GetCurrentSet() const {
  return IsSetItem(m_hCurrentItem) ? reinterpret_cast<CDirInfo*>(GetTreeCtrl().GetItemData(m_hCurrentItem)) : nullptr;
}

CString CFoldersView::GetSelectedGroupName() const {
  // Empty when nothing is current, for the root, which is known by having no parent, and for a
  // set, even one inside a group.
  if (!m_hCurrentItem || IsSetItem(m_hCurrentItem) || !GetTreeCtrl().GetParentItem(m_hCurrentItem)) return CString();
  return GetTreeCtrl().GetItemText(m_hCurrentItem);
}

// The current item is set before the notice goes out, so the receiver can already ask
// GetCurrentSet or GetSelectedGroupName. The notice carries the item data, which is a placeholder
// for a group and 0 for the root; a receiver must not take each non-null value for a set.
void CFoldersView::SelectItem(HTREEITEM item, BOOL activate) {
  m_hCurrentItem = item;
  if (m_bNotify && m_pNotifyWnd && CFoldersViewCHANGE_BS)
    m_pNotifyWnd->SendMessage(CFoldersViewCHANGE_BS, item ? GetTreeCtrl().GetItemData(item) : 0, activate ? 1 : 0);
  GetTreeCtrl().Select(item, TVGN_CARET);
}

CDirInfo* CFoldersView::FindSet(const TCHAR* name) const {
  for (const auto& info : m_SetItems)
    if (info->m_pSet->IsThisBackupSet(name)) return info->m_pSet;
  return nullptr;
}

// Sets are matched by IsThisBackupSet and not by address, so a copy finds its item too. FALSE when
// the set has no item, as while the start panel stands in for the tree.
BOOL CFoldersView::SelectSet(const CDirInfo* set) {
  for (const auto& info : m_SetItems) {
    if (!set || !info->m_hItem || !info->m_pSet->IsThisBackupSet(set)) continue;
    SelectItem(info->m_hItem, TRUE);
    return TRUE;
  }
  return FALSE;
}

CDirInfo* CFoldersView::GetFirstSetEntry() {
  m_nNextEntry = 0;
  return GetNextSetEntry();
}

// The view has a single position for this enumeration: a second one started inside the first moves
// it, and a reload sets it back to the start. Null marks the end.
CDirInfo* CFoldersView::GetNextSetEntry() {
  return m_nNextEntry < m_SetItems.size() ? m_SetItems[m_nNextEntry++]->m_pSet : nullptr;
}

int CFoldersView::GetRunningSetCount() const {
  return static_cast<int>(std::count_if(m_SetItems.begin(), m_SetItems.end(),
                                        [](const auto& info) { return info->m_pSet->IsThisLocked() != 0; }));
}

// Looks only at the direct children of the root, since groups do not nest. A set whose text
// happens to equal the name is passed over.
HTREEITEM CFoldersView::FindGroupItem(const TCHAR* name) const {
  const CTreeCtrl& tree = GetTreeCtrl();
  HTREEITEM root = tree.GetRootItem();
  if (!root) return nullptr;
  for (HTREEITEM child = tree.GetChildItem(root); child; child = tree.GetNextSiblingItem(child))
    if (!IsSetItem(child) && SameGroup(tree.GetItemText(child), name)) return child;
  return nullptr;
}

// Answers from the list of sets and not from the panel's window, so Reload can ask before it shows
// or hides the panel.
BOOL CFoldersView::IsStartPanelShown() const { return m_SetItems.empty() && !CReserveState::IsNetworkAdminMode(); }

// --- Groups ---------------------------------------------------------------

BOOL CFoldersView::MoveSetToGroup(CDirInfo* set, const CString& group) {
  BOOL saved = TRUE;
  // The group the set is in already: nothing to save.
  if (set && !SameGroup(set->m_strGroupName, group)) {
    // Comes before the change: if the save fails, the reload below must not keep this object with
    // its new group name.
    ForgetRecord(set);
    set->m_strGroupName = KString(static_cast<const TCHAR*>(group));
    saved = set->Save() != CDirInfo::SAVE_FAILED;
  }
  if (!saved) ShowInfoMessage(kTextSaveFailed, MB_OK);
  // The tree shows what the database holds, whether the save worked or not.
  Reload();
  // After a change of group the object `set` pointed to is gone, because its record was forgotten
  // and the reload made a new one. Callers have to look the set up again.
  return saved;
}

void CFoldersView::DoGroupCommand(HTREEITEM item, UINT command) {
  if (!item) return;
  const CString group = GetTreeCtrl().GetItemText(item);
  switch (command) {
    case ID_RUN_REGULAR:
    case ID_RUN_FULL: {
      // The switch and the group name travel as one quoted argument.
      KString argument = command == ID_RUN_REGULAR ? _T("/GSI:GROUP:") : _T("/GSF:GROUP:");
      // For a group named Home a regular run gets /GSI:GROUP:Home and a full run /GSF:GROUP:Home.
      argument += KString(static_cast<const TCHAR*>(group));
      StartProgram(argument, FALSE);
      break;
    }
    case ID_GROUP_SCHEDULE: {
      // Only a group item names a group; the root or a set would get a
      // task that runs nothing.
      if (IsSetItem(item) || !GetTreeCtrl().GetParentItem(item)) break;
      CScheduleBackupSetGroupDlg dialog(group, this);
      if (dialog.DoModal() != IDOK) break;
      if (m_pCalendar && m_pCalendar->GetSafeHwnd() && m_pCalendar->IsWindowVisible()) m_pCalendar->Refresh();
      if (m_pNotifyWnd) m_pNotifyWnd->SendMessage(CFoldersViewUPDATE_MEMORY_BACKUP_SET, 0, 0);
      break;
    }
    // Takes the sets out of the group; neither the sets nor the group item are deleted here.
    case ID_DELETE_SET: {
      BOOL saved = TRUE;
      CTreeCtrl& tree = GetTreeCtrl();
      for (HTREEITEM child = tree.GetChildItem(item); child; child = tree.GetNextSiblingItem(child)) {
        if (!IsSetItem(child)) continue;
        auto* set = reinterpret_cast<CDirInfo*>(tree.GetItemData(child));
        ForgetRecord(set);
        set->m_strGroupName.Empty();
        // One failed save does not end the loop: the other sets still leave the group, and one
        // message stands for all failures.
        if (set->Save() == CDirInfo::SAVE_FAILED) saved = FALSE;
      }
      // After success the tree still shows the old grouping, and the caller has to reload it, as
      // RemoveGroup does.
      if (!saved) {
        ShowInfoMessage(kTextSaveFailed, MB_OK);
        Reload();
      }
      break;
    }
    default:
      break;
  }
}

void CFoldersView::RemoveGroup(HTREEITEM item) {
  if (!item || AskQuestion(kTextRemoveGroup, MB_YESNO) != IDYES) return;
  // Copied now, as the name is needed for the comparison with the database rows.
  const KString name = static_cast<const TCHAR*>(GetTreeCtrl().GetItemText(item));
  {
    // The block ends the life of this array before the Reload below, which opens one of its own.
    // Rows are removed from the end so that the indexes still to be visited do not shift.
    CBackupSetGroupArray groups;
    // Every row of the name: none may bring it back.
    for (int i = groups.GetSize() - 1; i >= 0; --i)
      if (SameGroup(groups.GetAt(i)->GetAt(0), name)) groups.RemoveAt(i);
    if (!groups.Save()) ShowInfoMessage(kTextSaveFailed, MB_OK);
  }
  // The sets must lose the name before the reload: InsertSetItems adds a group to the database
  // again when a set still names it.
  DoGroupCommand(item, ID_DELETE_SET);
  Reload();
}

// --- Mouse ----------------------------------------------------------------

HTREEITEM CFoldersView::HitAtMessage() const {
  // The click notifications bring no position, so it is taken from the message being handled. The
  // macros keep the sign, as coordinates are negative on a monitor left of or above the main one.
  const DWORD pos = ::GetMessagePos();
  CPoint point(GET_X_LPARAM(pos), GET_Y_LPARAM(pos));
  ScreenToClient(&point);
  return GetTreeCtrl().HitTest(point);
}

void CFoldersView::OnClick(NMHDR*, LRESULT* result) {
  // A click beside the items leaves the current item as it is. The nonzero result tells the
  // control to leave out its own handling.
  if (HTREEITEM item = HitAtMessage()) SelectItem(item, TRUE);
  *result = 1;
}

void CFoldersView::OnRightClick(NMHDR*, LRESULT* result) {
  *result = 1;
  HTREEITEM item = HitAtMessage();
  if (!item) return;
  // The selection comes first because ShowContextMenu works on the current item.
  SelectItem(item, FALSE);
  const DWORD pos = ::GetMessagePos();
  ShowContextMenu(CPoint(GET_X_LPARAM(pos), GET_Y_LPARAM(pos)));
}

void CFoldersView::OnLButtonDblClk(UINT, CPoint point) {
  // Taken here and not passed on: a double-click opens, never folds.
  HTREEITEM item = GetTreeCtrl().HitTest(point);
  if (!item) return;
  SelectItem(item, TRUE);
  // On a group or the root a new set is started; the selection just made lets the receiver ask for
  // the group's name.
  if (m_pNotifyWnd)
    m_pNotifyWnd->SendMessage(WM_COMMAND, IsSetItem(item) ? ID_EDIT_SET : ID_NEW_SET, reinterpret_cast<LPARAM>(m_hWnd));
}

void CFoldersView::OnContextMenu(CWnd*, CPoint point) {
  // A right click has shown its menu already (NM_RCLICK); this is the
  // menu key's, shown at the current item.
  if (point.x != -1 || point.y != -1) return;
  CRect item;
  // Without a current item, or when its rectangle cannot be had because it is not visible, the
  // menu opens at the top left corner of the view.
  if (m_hCurrentItem && GetTreeCtrl().GetItemRect(m_hCurrentItem, &item, TRUE)) point = item.CenterPoint();
  else point = CPoint(0, 0);
  ClientToScreen(&point);
  ShowContextMenu(point);
}

BOOL CFoldersView::BeginDrag(HTREEITEM item) {
  // A running set's record must not change under its run.
  if (GetRunningSetCount() > 0 || !IsSetItem(item)) return FALSE;
  m_hDragItem = item;
  ::SetCursor(::LoadCursor(nullptr, IDC_SIZEALL));
  // With the capture the view also gets the mouse moves and the release that happen outside its
  // window.
  SetCapture();
  return TRUE;
}

void CFoldersView::OnBeginDrag(NMHDR* hdr, LRESULT* result) {
  auto* info = reinterpret_cast<NMTREEVIEWW*>(hdr);
  *result = 0;
  // BeginDrag refuses groups, the root and the empty area, so a drag begun there has no effect.
  BeginDrag(GetTreeCtrl().HitTest(CPoint(info->ptDrag)));
}

void CFoldersView::OnMouseMove(UINT, CPoint point) {
  if (!m_hDragItem) {
    Default();
    return;
  }
  ::SetCursor(::LoadCursor(nullptr, IDC_SIZEALL));
  // Highlights whatever lies under the pointer, sets included, although OnLButtonUp accepts only a
  // group or the root as target.
  GetTreeCtrl().SelectDropTarget(GetTreeCtrl().HitTest(point));
}

void CFoldersView::OnLButtonUp(UINT, CPoint point) {
  if (!m_hDragItem) {
    Default();
    ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
    return;
  }
  CTreeCtrl& tree = GetTreeCtrl();
  // Taken aside so that the drag is over on each path below, whether or not the set finds a new
  // group.
  HTREEITEM dragged = m_hDragItem;
  m_hDragItem = nullptr;
  ::ReleaseCapture();
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
  tree.SelectDropTarget(nullptr);
  // Selects in the control alone: SelectItem would send a notice and change the current item.
  tree.Select(dragged, TVGN_CARET);
  HTREEITEM target = tree.HitTest(point);
  // Dropped beside the items or on another set, the set stays where it is.
  if (!target || IsSetItem(target)) return;
  auto* set = reinterpret_cast<CDirInfo*>(tree.GetItemData(dragged));
  // On a group item (it has a parent) the set joins it; on the root it
  // leaves its group.
  const CString group = tree.GetParentItem(target) ? tree.GetItemText(target) : CString();
  // This reloads the tree, after which the handles and the set pointer above are no longer valid.
  MoveSetToGroup(set, group);
}

// --- Context menus --------------------------------------------------------

void CFoldersView::AppendScheduledRuns(CMenu& menu, CDirInfo* set) {
  // Entry i belongs to command ID_SCHEDULED_RUN_FIRST + i; ShowContextMenu uses it to find the
  // task to delete, so the list must stay as it is until the menu's command is handled.
  m_ScheduledRuns.RemoveAll();
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  struct Found {
    KString prefix;  // "<set's task name> - "
    KStringArray rests;
  } found{scheduler.GetTaskName(set, nullptr) + _T(" - "), {}};
  scheduler.Enumerate(
      [](CWindowsScheduleDirectAPI*, const TCHAR* name, void* context) -> BOOL {
        auto* f = static_cast<Found*>(context);
        // Only the part after the prefix is kept: if the prefix is "Docs - ", the name "Docs -
        // 120" leaves "120". Tasks of other sets do not begin with it and are passed over.
        if (f->prefix.IsPrefixOf(name)) f->rests.Add(KString(name).Mid(f->prefix.GetLength()));
        return TRUE;
      },
      &found);
  CMenu runs;
  runs.CreatePopupMenu();
  for (int i = 0; i < found.rests.GetSize(); ++i) {
    // The rest of a single run's name begins with its time, in seconds
    // since 1970 (UTC).
    const time_t when = static_cast<time_t>(LeadingNumber(found.rests[i]));
    struct tm local {};
    // A rest that begins with no number gives 0 and is no single run, so it is not listed.
    if (!when || !localtime_r(&when, &local)) continue;
    // Counted from the runs listed so far and not from i: when the first rest is skipped, the
    // second still gets ID_SCHEDULED_RUN_FIRST.
    const UINT id = ID_SCHEDULED_RUN_FIRST + static_cast<UINT>(m_ScheduledRuns.GetSize());
    // The range of commands is limited; runs beyond it are left out of the menu.
    if (id > ID_SCHEDULED_RUN_LAST) break;
    m_ScheduledRuns.Add(found.rests[i]);
    // In struct tm the months count from 0 and the years from 1900.
    const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_DELETE_SCHEDULED_RUN, local.tm_mday, local.tm_mon + 1,
                                                                     local.tm_year + 1900, local.tm_hour, local.tm_min)
                                        : KString();
    runs.AppendMenu(MF_STRING, id, text);
  }
  // Detach hands the submenu over to `menu`, which destroys it along with itself; otherwise the
  // destructor of `runs` would destroy a handle still in use. Without runs the empty submenu goes
  // with `runs`.
  if (m_ScheduledRuns.GetSize()) menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(runs.Detach()), GetLangText(IDS_SCHEDULED_RUNS));
}

void CFoldersView::ShowGroupMenu(CPoint screen) {
  CMenu menu;
  menu.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, ID_NEW_SET, GetMainMenuText(_T("1_0")));
  menu.AppendMenu(MF_STRING, ID_DELETE_SET, GetLangText(IDS_REMOVE_GROUP));
  menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
  menu.AppendMenu(MF_STRING, ID_RUN_REGULAR, GetLangText(IDS_GROUP_BACK_UP_CHANGED));
  menu.AppendMenu(MF_STRING, ID_RUN_FULL, GetLangText(IDS_GROUP_BACK_UP_ALL));
  menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
  menu.AppendMenu(MF_STRING, ID_GROUP_SCHEDULE, GetLangText(IDS_SCHEDULE_GROUP));
  ::SetMenuDefaultItem(menu.m_hMenu, ID_NEW_SET, FALSE);
  // TPM_RETURNCMD gives the choice back as the result instead of sending it. It is 0 when the menu
  // was dismissed, and then no case below applies.
  const UINT command = static_cast<UINT>(
      menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x, screen.y, this));
  // The open menu runs a message loop in which a reload may replace the items, so the group is
  // looked up only now, by the text of the current item.
  HTREEITEM group = FindGroupItem(GetTreeCtrl().GetItemText(m_hCurrentItem));
  if (!group) return;
  switch (command) {
    case ID_NEW_SET:
      if (m_pNotifyWnd) m_pNotifyWnd->SendMessage(WM_COMMAND, ID_NEW_SET, reinterpret_cast<LPARAM>(m_hWnd));
      break;
    case ID_DELETE_SET: RemoveGroup(group); break;
    case ID_RUN_REGULAR:
    case ID_RUN_FULL:
    case ID_GROUP_SCHEDULE: DoGroupCommand(group, command); break;
    default: break;
  }
}

void CFoldersView::SetMenuPictures(CMenu& menu) {
  // The light grey of the pictures becomes the menu's colour once.
  const struct {
    CBitmapEx* bitmap;
    UINT resource;
    UINT command;
  } pictures[] = {{&m_bmpMenuDelete, IDB_MENU_DELETE, ID_DELETE_SET}, {&m_bmpMenuShortcut, IDB_MENU_SHORTCUT, ID_SET_SHORTCUT}};
  for (const auto& picture : pictures) {
    // Loaded at the first menu and kept in the members, because a menu only borrows the bitmap and
    // does not free it. A picture that cannot be loaded is left out and tried again next time.
    if (!picture.bitmap->GetSafeHandle()) {
      if (!picture.bitmap->LoadBitmap(picture.resource)) continue;
      picture.bitmap->ReplaceTransparentColor(RGB(192, 192, 192), GetSysColor(COLOR_MENU));
    }
    const HBITMAP handle = static_cast<HBITMAP>(picture.bitmap->GetSafeHandle());
    menu.SetMenuItemBitmaps(picture.command, MF_BYCOMMAND, handle, handle);
  }
}

void CFoldersView::ShowContextMenu(CPoint screen) {
  // The view's own menu, loaded in OnCreate, serves when no other was given.
  CMenu* source = m_pContextMenu ? m_pContextMenu : &m_OwnMenu.m_Menu;
  if (!m_hCurrentItem || !source->m_hMenu) return;
  CTreeCtrl& tree = GetTreeCtrl();
  const BOOL isSet = IsSetItem(m_hCurrentItem);
  // Neither a set nor the root, so it is a group, which has a menu of its own.
  if (!isSet && tree.GetParentItem(m_hCurrentItem)) {
    ShowGroupMenu(screen);
    return;
  }
  HMENU setMenu = ::GetSubMenu(source->m_hMenu, kSetSubMenu);
  if (!setMenu || ::GetMenuItemID(setMenu, 0) != ID_NEW_SET) setMenu = ::GetSubMenu(source->m_hMenu, kOtherSubMenu);
  if (!setMenu) return;
  if (g_pLangManager) g_pLangManager->SelectBlock(_T("MainMenu"));

  CMenu menu;
  menu.CreatePopupMenu();
  // The root takes over only the first item, "new set"; a set takes the positions from 2 on.
  const int first = isSet ? kFirstSetPosition : 0;
  const int last = isSet ? kLastSetPosition : 0;
  const BOOL admin = CReserveState::IsNetworkAdminMode();
  for (int position = first; position <= last; ++position) {
    const UINT id = ::GetMenuItemID(setMenu, position);
    // -1 stands for an item that opens a submenu as well as for a position past the end; neither
    // is copied.
    if (id == static_cast<UINT>(-1)) continue;
    // The console's sets are another computer's: they are edited and
    // deleted here, and run, restored and copied only there.
    if (admin && isSet && id != ID_EDIT_SET && id != ID_DELETE_SET) continue;
    // The id of a separator is 0.
    if (id == 0) {
      menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
      continue;
    }
    WCHAR text[kMaxMenuLength] = {};
    ::GetMenuStringW(setMenu, static_cast<UINT>(position), text, kMaxMenuLength, MF_BYPOSITION);
    menu.AppendMenu(MF_STRING, id, text);
  }
  ::SetMenuDefaultItem(menu.m_hMenu, 0, TRUE);
  CDirInfo* set = GetCurrentSet();
  if (set) {
    SetMenuPictures(menu);
    // The console's menu holds just the two commands let through above, so the fixed positions
    // below would not fit it.
    if (!admin) {
      if (set->m_nStorageType == CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER ||
          set->m_nStorageType == CBackupStorageInfo::STORAGE_ZIP_COPY_FTP) {
        // The positions are those of the menu just built. Each deletion moves the later items up,
        // so deleting position 7 five times removes the items at 7 to 11. A change to the set
        // submenu or to kFirstSetPosition has to be followed here.
        for (int i = 0; i < 5; ++i) menu.DeleteMenu(7, MF_BYPOSITION);
      } else if (!set->IsLocalArchive()) {
        // In the same way this removes the items at 9 to 11. Both cuts come before the entries
        // below are appended, which therefore cannot be hit.
        for (int i = 0; i < 3; ++i) menu.DeleteMenu(9, MF_BYPOSITION);
      }
      menu.AppendMenu(MF_STRING, ID_SCHEDULE_ONE_RUN, GetLangText(IDS_SCHEDULE_SINGLE_RUN));
      AppendScheduledRuns(menu, set);
    }
  } else {
    if (!admin) menu.AppendMenu(MF_STRING, ID_NEW_GROUP, GetLangText(IDS_NEW_GROUP));
    for (int i = 0; i < m_Templates.GetSize(); ++i) {
      if (i == 0) menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
      // The same ids as in the start panel's links, so ImportTemplate serves both.
      menu.AppendMenu(MF_STRING, ID_TEMPLATE_FIRST + i, GetLangText(IDS_NEW_SET_FROM_TEMPLATE) + _T(" ") + GetFileTitle(m_Templates[i]));
    }
  }
  const UINT command = static_cast<UINT>(menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x,
                                                             screen.y, m_pNotifyWnd ? m_pNotifyWnd : this));
  if (!command) return;
  if (command == ID_SCHEDULE_ONE_RUN) {
    ScheduleSingleRun(set);
    return;
  }
  // The list of runs is not emptied for the root's menu, so the test for a set keeps entries of an
  // earlier menu from being matched.
  if (set && command >= ID_SCHEDULED_RUN_FIRST && command < ID_SCHEDULED_RUN_FIRST + static_cast<UINT>(m_ScheduledRuns.GetSize())) {
    CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
    if (!scheduler.DeleteTask(set, m_ScheduledRuns[static_cast<int>(command - ID_SCHEDULED_RUN_FIRST)]))
      ShowInfoMessage(kTextRunNotDeleted, MB_OK);
    else if (m_pCalendar)
      m_pCalendar->Refresh();
    return;
  }
  // What is not handled above goes to the notify window, with the view's handle as the sender.
  if (m_pNotifyWnd) m_pNotifyWnd->SendMessage(WM_COMMAND, command, reinterpret_cast<LPARAM>(m_hWnd));
}

BOOL CFoldersView::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The start panel's template links and commands go where the tree's go.
  const UINT id = LOWORD(wParam);
  // A command from a child window has that window's handle in lParam. It is sent on with the
  // view's own handle instead, so the receiver cannot tell a panel link from a menu item.
  if (lParam == reinterpret_cast<LPARAM>(m_StartPanel.GetSafeHwnd()) && m_pNotifyWnd) {
    m_pNotifyWnd->SendMessage(WM_COMMAND, id, reinterpret_cast<LPARAM>(m_hWnd));
    return TRUE;
  }
  return CTreeView::OnCommand(wParam, lParam);
}

// --- Painting -------------------------------------------------------------

void CFoldersView::PlaceStartPanel() {
  // Before the first Reload there are no sets and IsStartPanelShown is already TRUE, so a size or
  // paint message may come here before the panel has a window.
  if (!m_StartPanel.GetSafeHwnd()) return;
  CRect client;
  GetClientRect(&client);
  m_StartPanel.MoveWindow(client, TRUE);
  m_StartPanel.Invalidate();
}

void CFoldersView::OnPaint() {
  // Runs even when the panel covers the tree, since a window that is not painted would keep
  // getting WM_PAINT.
  CTreeView::OnPaint();
  if (IsStartPanelShown()) PlaceStartPanel();
}

BOOL CFoldersView::OnEraseBkgnd(CDC* dc) {
  // The panel covers the tree: erasing under it only flickers.
  if (IsStartPanelShown() || !dc) return TRUE;
  return static_cast<BOOL>(Default());
}

void CFoldersView::OnSize(UINT, int, int) {
  // The control takes its new size first; then the panel is fitted to the client area.
  Default();
  if (IsStartPanelShown()) PlaceStartPanel();
}

void CFoldersView::OnDestroy() {
  if (m_pCalendar && m_pCalendar->GetSafeHwnd()) m_pCalendar->DestroyWindow();
  // Done while the tree control still exists, so that its items go before the sets they point to.
  DeleteAllSetItems();
  // DeleteAllSetItems switched the notices off, and otherwise only a Reload would switch them on
  // again.
  m_bNotify = TRUE;
  CTreeView::OnDestroy();
}
