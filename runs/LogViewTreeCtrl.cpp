/*
 * Shows a set's log as a tree and writes parts of it out as text. LoadLog reads the file from a
 * byte offset: each BEGIN line opens a root section, and the lines after it go below that section.
 * Bulk blocks wait in m_Stores, with the store's address as the item's data, until their node is
 * expanded or written with its bulk lines. Saving, mailing, printing and opening all pass through
 * WriteTreeItems, which turns a subtree into indented text in a file.
 */
#include "runs/LogViewTreeCtrl.h"

#include <algorithm>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/core/ReserveSet.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/SendMailMessage.h"
#include "gui/TextMessageBox.h"
#include "gui/TextViewDlg.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "resources/runs.h"
#include "runs/ProcessStatusMessage.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"

namespace {

constexpr int kSchedulerErrorsText = 3307;
constexpr int kEmptySuccessText = 2909;
constexpr int kExpandQuestionText = 3301;
constexpr int kIncludeBulkQuestionText = 3302;
constexpr int kDeleteQuestionText = 3021;
constexpr int kMailFailedText = 2961;

// On the printer, or, where there is none, into a PDF file when the user
// wants one: never nothing without a word.
BOOL PrintWithQt(const KString& path, const KString& title) {
  KStringArray lines;
  if (!lines.ReadFromFile(path, 65535, 1, CHARSET_UTF8)) return FALSE;
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\n");
  return PrintTextOrOfferPdf(title, text, nullptr);
}

BOOL SchedulerErrors(CReserveSet* set, CLogErrors& errors, int& count) {
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  return scheduler.GetLogErrors(set, errors, count);
}

// Held in a function static, so the source exists from its first use and is shared by all trees of
// the process.
CLogViewTreeCtrl::CSchedulerErrorsSource& ErrorsSource() {
  static CLogViewTreeCtrl::CSchedulerErrorsSource source = SchedulerErrors;
  return source;
}
CLogViewTreeCtrl::CPrinter& Printer() {
  static CLogViewTreeCtrl::CPrinter printer = PrintWithQt;
  return printer;
}


}  // namespace

void CLogViewTreeCtrl::SetSchedulerErrorsSource(CSchedulerErrorsSource source) {
  // An empty function brings back the default, so AppendSchedulerLogErrors always has something to
  // call.
  ErrorsSource() = source ? std::move(source) : CSchedulerErrorsSource(SchedulerErrors);
}
void CLogViewTreeCtrl::SetPrinter(CPrinter printer) { Printer() = printer ? std::move(printer) : CPrinter(PrintWithQt); }

CLogViewTreeCtrl::CLogViewTreeCtrl() = default;
CLogViewTreeCtrl::~CLogViewTreeCtrl() = default;

const MessageMap* CLogViewTreeCtrl::GetMessageMap() const {
  // Notifications the tree sends to its parent are reflected back to it, so clicks and expansion
  // are handled here whichever window hosts the tree.
  static const MessageMap map = MessageMapBuilder<CLogViewTreeCtrl>(CTreeCtrl::GetMessageMap())
                                    .Command(ID_LOG_MAIL_ITEM, &CLogViewTreeCtrl::OnMailItem)
                                    .Command(ID_LOG_PRINT_ITEM, &CLogViewTreeCtrl::OnPrintItem)
                                    .Command(ID_LOG_SAVE_ITEM_AS, &CLogViewTreeCtrl::OnSaveItemAs)
                                    .Command(ID_LOG_SAVE_LOG_AS, &CLogViewTreeCtrl::OnSaveLogAs)
                                    .Command(ID_LOG_OPEN_ITEM, &CLogViewTreeCtrl::OnOpenItem)
                                    .Command(ID_LOG_DELETE_LOG, &CLogViewTreeCtrl::OnDeleteLog)
                                    .NotifyReflect(NM_CLICK, &CLogViewTreeCtrl::OnClick)
                                    .NotifyReflect(NM_RCLICK, &CLogViewTreeCtrl::OnRightClick)
                                    .NotifyReflect(TVN_ITEMEXPANDING, &CLogViewTreeCtrl::OnItemExpanding);
  return &map;
}

BOOL CLogViewTreeCtrl::CreateAndLoad(CWnd* parent, UINT id, CReserveSet* set, int64_t offset,
                                     BOOL appendSchedulerErrors) {
  const DWORD style =
      WS_VISIBLE | WS_TABSTOP | WS_CHILD | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  // Created with an empty rectangle; the owner has to give the tree its size afterwards.
  if (!Create(style, CRect(0, 0, 0, 0), parent, id)) return FALSE;
  LoadLog(set, offset, appendSchedulerErrors);
  return TRUE;
}

void CLogViewTreeCtrl::LoadLog(CReserveSet* set, int64_t offset, BOOL appendSchedulerErrors) {
  if (!set) return;
  // LoadLog runs again on every refresh, so the images are made once. The order of adding fixes
  // the indexes used by InsertItem: 0 is the folder, 1 the file.
  if (!m_bImagesMade) {
    m_Images.Create(16, 16, ILC_COLOR8 | ILC_MASK, 50, 25);
    m_Images.Add(LoadIconW(AfxGetResourceHandle(), u"IDI_DISK_FOLDER"));
    m_Images.Add(LoadIconW(AfxGetResourceHandle(), u"IDI_DISK_FILE"));
    m_bImagesMade = TRUE;
  }
  m_pSet = set;
  SetImageList(&m_Images, TVSIL_NORMAL);
  CScopedWaitCursor wait(this);
  // A read that began inside a section cannot be appended: it is read again
  // from the start.
  if (!ReadLog(offset, appendSchedulerErrors)) ReadLog(0, appendSchedulerErrors);
}

// Returns FALSE only when the read has to be repeated from the start. A log that cannot be opened
// gives TRUE, since reading again would not help.
BOOL CLogViewTreeCtrl::ReadLog(int64_t offset, BOOL appendSchedulerErrors) {
  CProtocolBrunch branch(this);
  if (offset <= 0) {
    offset = 0;
    for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) Expand(root, TVE_COLLAPSE);
    DeleteAllItems();
    // The stores are freed after the items, whose data holds their addresses.
    m_Stores.clear();
  }
  const KString path = m_pSet->GetLogFileName();
  const int64_t length = static_cast<int64_t>(GetFileLength(path));
  CAutoCloseFileHandle file = CFileAPI::open_rb(path);
  // At offset 0 the tree is already empty here, so a missing log leaves just the scheduler's
  // errors, if there are some.
  if (file.IsFailed()) {
    if (appendSchedulerErrors) AppendSchedulerLogErrors();
    return TRUE;
  }
  if (file.seek(offset, SEEK_SET) != offset) return TRUE;
  const int64_t toRead = length - offset;
  CWnd* parent = GetParent();
  SendProcessStatusMessage(0, parent);
  // 999 can never be a computed percentage, so the first block always sends a report.
  int lastPercent = 999;
  bool first = true;
  bool restart = false;
  CReserveLogFileParser::ReadLines(file, [&](int64_t at, const KString& block, const KString& text) {
    if (block == _T("BEGIN")) {
      HTREEITEM section = InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, 0, 0, 0, 0, 0,
                                     TVI_ROOT, TVI_LAST);
      branch.SetSectionItem(section);
    } else {
      // Nothing has been inserted at this point, so the tree is still as it was. At offset 0 this
      // test cannot succeed, which is why the second read in LoadLog does not ask for a third.
      if (first && offset != 0) {
        restart = true;
        return false;
      }
      branch.AddLogLine(block, text, m_Stores);
    }
    first = false;
    // From offset 5000 to length 6200 there are 1200 bytes to read, so a block at 5600 reports 50.
    // The cap at 100 covers a log that grows after its length was taken, and a message goes out
    // only when the whole percentage changes.
    const int percent = toRead > 0 ? static_cast<int>(std::min<int64_t>((at - offset) * 100 / toRead, 100)) : 100;
    if (percent != lastPercent) {
      lastPercent = percent;
      SendProcessStatusMessage(percent, parent);
    }
    return true;
  });
  // Sent before the restart test, so an abandoned read also ends its progress display.
  SendProcessStatusMessage(-1, parent);
  if (restart) return FALSE;
  branch.SetSectionItem(nullptr);
  MarkSuccessfulEmptySections();
  if (appendSchedulerErrors) AppendSchedulerLogErrors();
  return TRUE;
}

void CLogViewTreeCtrl::MarkSuccessfulEmptySections() {
  for (HTREEITEM root = GetRootItem(); root; root = GetNextSiblingItem(root)) {
    // The line inserted below is itself a child, so a later load that appends to the tree passes
    // over this section instead of marking it twice.
    if (GetItemText(root).Find(u'(') < 0 || GetChildItem(root) || GetItemData(root) != 1) continue;
    InsertItem(GetLangText(kEmptySuccessText), 1, 1, root, TVI_LAST);
  }
}

void CLogViewTreeCtrl::AppendSchedulerLogErrors() {
  CLogErrors errors;
  int count = 0;
  // When the source fails, a node from an earlier load stays as it is.
  if (!ErrorsSource()(m_pSet, errors, count)) return;
  const KString title = GetLangText(kSchedulerErrorsText);
  HTREEITEM first = GetRootItem();
  // The node is always inserted as the first root, so looking there for its title is enough.
  // Without the removal each refresh would add another one, and errors since gone would stay on
  // show.
  if (first && KString(GetItemText(first)) == title) DeleteItem(first);
  // A node without errors would only say that there are none.
  if (errors.GetCount() == 0) return;
  HTREEITEM node = InsertItem(title, 0, 0, TVI_ROOT, TVI_FIRST);
  for (const KStringArray* error = errors.GetFirst(); error; error = errors.GetNext()) {
    for (int i = 0; i < error->GetSize(); ++i) {
      KString line = (*error)[i];
      // A leading tab becomes a visible mark: a tab followed by "Access denied" is shown as ">
      // Access denied".
      if (!line.IsEmpty() && line[0] == '\t') line = KString(_T("> ")) + line.Mid(1);
      InsertItem(line, 1, 1, node, TVI_LAST);
    }
    InsertItem(_T(""), 1, 1, node, TVI_LAST);
  }
  Expand(node, TVE_EXPAND);
}

CBigBlockStringArray* CLogViewTreeCtrl::GetItemStore(HTREEITEM item) const {
  if (!item) return nullptr;
  const DWORD_PTR data = GetItemData(item);
  // Only a store of this tree counts: item data of 255 or less is a mark,
  // and an address is trusted only when the tree owns it.
  if (data <= 255) return nullptr;
  // The number is only compared with the addresses of owned stores and is not dereferenced itself.
  for (const auto& store : m_Stores)
    if (reinterpret_cast<DWORD_PTR>(store.get()) == data) return store.get();
  return nullptr;
}

// Replaces the item's children with the lines of its store, then drops the store. FALSE means only
// that the user declined; an item without a store gives TRUE, so ordinary nodes expand freely.
BOOL CLogViewTreeCtrl::ExpandBulkBlock(HTREEITEM item, BOOL ask) {
  CBigBlockStringArray* store = GetItemStore(item);
  if (!store) return TRUE;
  if (ask && store->GetSize() >= kAskLines) {
    KString count;
    count.FormatBigNumber(static_cast<uint64_t>(store->GetSize()));
    KString question = g_pLangManager ? g_pLangManager->GetMessage(kExpandQuestionText, static_cast<const TCHAR*>(count))
                                      : count;
    if (AfxMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
  }
  while (HTREEITEM child = GetChildItem(item)) DeleteItem(child);
  CScopedWaitCursor wait(this);
  for (int i = 0; i < store->GetSize(); ++i) InsertItem(store->GetAt(i), 1, 1, item, TVI_LAST);
  // The address is cleared before its store is freed. From then on GetItemStore finds nothing for
  // this item, and its lines stay as ordinary children.
  SetItemData(item, 0);
  m_Stores.erase(std::find_if(m_Stores.begin(), m_Stores.end(), [&](const auto& s) { return s.get() == store; }));
  return TRUE;
}

// Writes the descendants of the item, not the item's own text. include is -1 until the user has
// been asked, then 1 to write the bulk lines or 0 to leave the nodes as they stand; passed by
// reference, one answer serves the whole recursion.
void CLogViewTreeCtrl::WriteTreeItems(HTREEITEM item, int depth, CFileHandle& file, int& include) {
  if (include == -1) include = AskQuestion(kIncludeBulkQuestionText, MB_YESNO) == IDYES ? 1 : 0;
  // Null and TVI_ROOT both stand for the whole tree. Neither is a real item, so there is no bulk
  // block to look up for them.
  const bool root = !item || item == TVI_ROOT;
  // Has to happen before the children are walked, so that the loop meets the stored lines. No
  // question about the count is asked, and the lines remain in the visible tree afterwards.
  if (include == 1 && !root) ExpandBulkBlock(item, FALSE);
  KString indent;
  // Two spaces per level: direct children of the starting item have none, their children two, the
  // next level four.
  for (int i = 0; i < depth; ++i) indent += _T("  ");
  for (HTREEITEM child = root ? GetRootItem() : GetChildItem(item); child; child = GetNextSiblingItem(child)) {
    file.write_string(indent + KString(GetItemText(child)) + _T("\r\n"), CHARSET_UTF8);
    WriteTreeItems(child, depth + 1, file, include);
  }
}

BOOL CLogViewTreeCtrl::SaveSelectedItem(const KString& path) {
  HTREEITEM item = GetSelectedItem();
  if (!item) return FALSE;
  CAutoCloseFileHandle file = CFileAPI::open_wb(path);
  if (file.IsFailed()) return FALSE;
  // The item's own text is written here as a heading, because WriteTreeItems starts with its
  // children.
  file.write_string(KString(GetItemText(item)) + _T("\r\n\r\n"), CHARSET_UTF8);
  int include = -1;
  WriteTreeItems(item, 0, file, include);
  return TRUE;
}

void CLogViewTreeCtrl::OnMailItem() {
  HTREEITEM item = GetSelectedItem();
  if (!item) return;
  const KString path = GetSessionBackupLogFileName();
  {
    // The handle closes at the end of this block, before the same file is read back for the mail's
    // body.
    CAutoCloseFileHandle file = CFileAPI::open_wb(path);
    if (file.IsFailed()) return;
    int include = -1;
    WriteTreeItems(item, 0, file, include);
  }
  KStringArray lines;
  if (!lines.ReadFromFile(path, 65535, 1, CHARSET_UTF8)) return;
  KString body;
  for (int i = 0; i < lines.GetSize(); ++i) body += lines[i] + _T("\r\n");
  const KString address = g_pOEMInfo ? g_pOEMInfo->SUPPORT : KString();
  KStringArray errors;
  BOOL sent;
  {
    // The block ends the wait cursor before a failure message can appear.
    CScopedWaitCursor wait(this);
    sent = SendMailMessage(address, KString(GetItemText(item)), body, nullptr, 1, &errors);
  }
  if (!sent) ShowMessageWithList(GetLangText(kMailFailedText), errors);
}

BOOL CLogViewTreeCtrl::HasChosenItem() {
  if (GetSelectedItem()) return TRUE;
  // The toolbar's commands are there with nothing chosen: they say what
  // they need rather than do nothing.
  ShowInfoMessage(IDS_LOG_CHOOSE_ENTRY, MB_OK);
  return FALSE;
}

void CLogViewTreeCtrl::OnPrintItem() {
  // The set is null until the first LoadLog, and the print file's name is derived from it.
  if (!m_pSet || !HasChosenItem()) return;
  const KString path = m_pSet->GetChildFileName(_T(".log.txt.print"));
  if (!SaveSelectedItem(path)) return;
  // The text is printed in this process, so the file is no longer needed
  // once the call returns.
  Printer()(path, KString(GetItemText(GetSelectedItem())));
  CFileAPI::remove_file(path);
}

KString CLogViewTreeCtrl::AskSavePath() {
  CFileDialog dialog(FALSE, nullptr, _T("*.log"), OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT, nullptr,
                     this);
  // An empty path stands for a cancelled dialog; both callers then write nothing.
  if (dialog.DoModal() != IDOK) return KString();
  return KString(static_cast<const TCHAR*>(dialog.GetPathName()));
}

void CLogViewTreeCtrl::OnSaveItemAs() {
  if (!HasChosenItem()) return;
  const KString path = AskSavePath();
  if (!path.IsEmpty()) SaveSelectedItem(path);
}

void CLogViewTreeCtrl::OnSaveLogAs() {
  const KString path = AskSavePath();
  if (path.IsEmpty()) return;
  CAutoCloseFileHandle file = CFileAPI::open_wb(path);
  if (file.IsFailed()) return;
  CScopedWaitCursor wait(this);
  int include = -1;
  // Starting at TVI_ROOT needs no selection and writes every root, the scheduler's error node
  // included.
  WriteTreeItems(TVI_ROOT, 0, file, include);
}

void CLogViewTreeCtrl::OnOpenItem() {
  if (!HasChosenItem()) return;
  const KString path = GetSessionBackupLogFileName();
  // The file is closed when SaveSelectedItem returns, so the program started next can read the
  // full text.
  if (!SaveSelectedItem(path)) return;
  // The opener returns at once; the file stays for the program it starts.
  if (KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(path)))) return;
  // No program of the desktop takes it: the text shows here.
  CTextViewDlg::ShowFile(KString(GetItemText(GetSelectedItem())), path, this);
}

void CLogViewTreeCtrl::OnDeleteLog() {
  if (!m_pSet) return;
  if (AskQuestion(kDeleteQuestionText, MB_YESNO) != IDYES) return;
  CFileAPI::remove_file(m_pSet->GetLogFileName());
  // Loading from 0 clears the tree and looks at the disk again: if the file could not be removed,
  // its entries come back.
  LoadLog(m_pSet, 0, TRUE);
}

// The click handlers receive no position, so it is taken from the cursor. A click on empty space
// returns null and keeps the present selection.
HTREEITEM CLogViewTreeCtrl::SelectItemAtCursor() {
  CPoint point;
  GetCursorPos(&point);
  ScreenToClient(&point);
  UINT flags = 0;
  HTREEITEM item = HitTest(point, &flags);
  if (item) SelectItem(item);
  return item;
}

void CLogViewTreeCtrl::OnClick(NMHDR*, LRESULT* result) {
  SelectItemAtCursor();
  *result = 0;
}

void CLogViewTreeCtrl::OnRightClick(NMHDR*, LRESULT* result) {
  // Selecting first makes the menu's commands, which work on the selected item, apply to the entry
  // under the pointer.
  SelectItemAtCursor();
  CPoint point;
  GetCursorPos(&point);
  OnContextMenu(point);
  *result = 1;
}

void CLogViewTreeCtrl::OnContextMenu(CPoint screen) {
  if (!GetSelectedItem()) return;
  CMenu menu;
  if (!menu.CreatePopupMenu()) return;
  // The array's order is the menu's order, and an entry with id 0 becomes a separator.
  const struct {
    int text;
    UINT id;
  } items[] = {{1312, ID_LOG_MAIL_ITEM},    {2558, ID_LOG_OPEN_ITEM},    {2454, ID_LOG_PRINT_ITEM}, {0, 0},
               {2490, ID_LOG_SAVE_ITEM_AS}, {2491, ID_LOG_SAVE_LOG_AS}, {0, 0},                   {3127, ID_LOG_DELETE_LOG}};
  for (const auto& entry : items) {
    if (!entry.id)
      menu.AppendMenu(MF_SEPARATOR);
    else
      menu.AppendMenu(MF_STRING, entry.id, static_cast<const TCHAR*>(GetLangText(entry.text)));
  }
  // The chosen command comes back to this window and reaches the same handlers as the commands a
  // parent view forwards.
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}

void CLogViewTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result) {
  const auto* info = reinterpret_cast<NMTREEVIEW*>(header);
  *result = 0;
  // Bulk lines are inserted just before the node opens. A result of 1 keeps it closed when the
  // user declines; collapsing is always let through.
  if (info->action & TVE_EXPAND) *result = ExpandBulkBlock(info->itemNew.hItem, TRUE) ? 0 : 1;
}
