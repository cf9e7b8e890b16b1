/*
 * Runs one storage scan at a time and turns its record into an HTML summary and a list of sets.
 * StartStorageScan ends any earlier run, shows the progress page and starts the scanner; Scan
 * fills the record behind GetInfo() and hands BuildReport to the GUI thread. The list rows keep
 * only names, so the context menu looks its set up in that same record. Scan and DeleteSetArchives
 * both open the storage through m_Holder, so a deletion closes it before it starts the next scan.
 */
#include "storage/FTPStorageInfoDlg.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "gui/WindowRoads.h"
#include "platform/ui/Menu.h"
#include "platform/ui/WinApi.h"
#include "resources/gui.h"
#include "util/CaseTables.h"

CFTPStorageInfoDlg::CFTPStorageInfoDlg(const CBackupStorageInfo* storage, UINT dialogId, int templateTextId)
    : CPropertyPage(dialogId), m_pStorage(storage), m_nTemplateTextId(templateTextId) {}

CFTPStorageInfoDlg::~CFTPStorageInfoDlg() {
  // The scan reads this object's members: it ends before they go.
  Cancel();
  while (IsStarted()) ui::PumpMessagesUntil([this] { return !IsStarted(); }, 100);
}

const MessageMap* CFTPStorageInfoDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFTPStorageInfoDlg>(CPropertyPage::GetMessageMap())
                                    .On(WM_CONTEXTMENU, &CFTPStorageInfoDlg::OnContextMenu);
  return &map;
}

void CFTPStorageInfoDlg::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_FTPINFO_SETS, m_Sets);
  DDX_Control(dx, IDC_FTPINFO_REPORT, m_Report);
}

BOOL CFTPStorageInfoDlg::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // A page is not translated as it opens: on its own it is here.
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  // PlaceReport works from these rectangles on each call, so they are measured before
  // StartStorageScan first moves the controls.
  const std::pair<int, CRect*> places[] = {
      {IDC_FTPINFO_REPORT, &m_ReportPlace}, {IDC_FTPINFO_SETS_LABEL, &m_LabelPlace}, {IDC_FTPINFO_SETS, &m_ListPlace}};
  for (const auto& [id, place] : places)
    if (CWnd* control = GetDlgItem(id)) {
      // GetWindowRect answers in screen coordinates, while MoveWindow places a child in its
      // parent's client coordinates.
      control->GetWindowRect(place);
      ScreenToClient(place);
    }
  StartStorageScan();
  return TRUE;
}

void CFTPStorageInfoDlg::ShowProgress(int textId) {
  const KString text = GetLangText(textId);
  KString html;
  // The text passes through MakeHtmlSafeText so that a character such as < in a translation is not
  // read as markup.
  html.Format(_T("<BODY LEFTMARGIN=30 TOPMARGIN=50 RIGHTMARGIN=10><TABLE><TR><TD WIDTH=\"100\"><IMG TYPE=\"AVI\" ")
              _T("SRC=\"IDA_TRANSFER\" WIDTH=\"100\" HEIGHT=\"100\"></TD><TD>%s</TD></TR></TABLE></BODY>"),
              static_cast<const TCHAR*>(MakeHtmlSafeText(text)));
  m_Report.SetWindowText(html);
}

void CFTPStorageInfoDlg::ShowList(BOOL show) {
  for (int id : {IDC_FTPINFO_SETS_LABEL, IDC_FTPINFO_SETS})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CFTPStorageInfoDlg::PlaceReport(int height) {
  // With an empty report rectangle there is no measured layout to start from, so nothing moves.
  if (m_ReportPlace.IsRectEmpty()) return;
  // With a template height of 200, a height of 150 gives up = 50: the report ends 50 pixels
  // higher, the label moves up by 50, and the list starts 50 higher with its bottom edge
  // unchanged. A height of 260 gives up = 0, which is the template's own layout.
  const int up = std::max(0, static_cast<int>(m_ReportPlace.Height()) - height);
  const auto place = [this](int id, const CRect& rect) {
    if (CWnd* control = GetDlgItem(id)) control->MoveWindow(rect.left, rect.top, rect.Width(), rect.Height());
  };
  place(IDC_FTPINFO_REPORT, CRect(m_ReportPlace.left, m_ReportPlace.top, m_ReportPlace.right, m_ReportPlace.bottom - up));
  place(IDC_FTPINFO_SETS_LABEL, CRect(m_LabelPlace.left, m_LabelPlace.top - up, m_LabelPlace.right, m_LabelPlace.bottom - up));
  place(IDC_FTPINFO_SETS, CRect(m_ListPlace.left, m_ListPlace.top - up, m_ListPlace.right, m_ListPlace.bottom));
}

// The wait pumps messages because the scan hands work to the GUI thread, which must go on serving
// it until the scan has ended.
void CFTPStorageInfoDlg::CancelAndWait() {
  Cancel();
  ui::PumpMessagesUntil([this] { return !IsStarted(); });
}

void CFTPStorageInfoDlg::StartStorageScan() {
  // An earlier run has to end first: the new one writes the same record and opens the same holder.
  CancelAndWait();
  // The progress and its animation take the template's whole room.
  PlaceReport(m_ReportPlace.Height());
  ShowProgress(IDS_STORAGE_CONNECTING);
  ShowList(FALSE);
  Start();
}

// Runs on the scanner's thread, so the progress page and the report reach the window through
// ui::RunOnGuiThread.
void CFTPStorageInfoDlg::Scan() {
  CBackupStorageProcessor::CStorageInfo& info = GetInfo();
  info.Init();
  KStringArray errors;
  // A missing storage takes the same path as one that fails to open, with an empty list of errors.
  CBackupStorageProcessor* processor = m_pStorage ? m_Holder.Open(*m_pStorage, this, errors) : nullptr;
  if (!processor) {
    ShowMessageWithList(GetLangText(IDS_STORAGE_OPEN_FAILED), errors);
    Cancel();
    return;
  }
  ui::RunOnGuiThread([this] { ShowProgress(IDS_STORAGE_READING); });
  // The failure is only noted here, so that the holder is closed in one place for both outcomes
  // and before the message waits for the user.
  BOOL read = TRUE;
  try {
    processor->ReadStorageInfo(info);
  } catch (const CBackupStorageProcessor::Exception& failure) {
    errors.Append(failure.Lines);
    read = FALSE;
  }
  m_Holder.Close();
  if (!read) {
    ShowMessageWithList(GetLangText(IDS_STORAGE_OPEN_FAILED), errors);
    Cancel();
    return;
  }
  // A cancelled scan has only part of the storage: it shows nothing.
  if (IsCancelled()) return;
  // Done before the report, so that the number of sets in the summary equals the number of rows in
  // the list.
  info.SortAndRemoveEmptySets();
  ui::RunOnGuiThread([this] { BuildReport(); });
}

KString CFTPStorageInfoDlg::MakeReport(const KString& templateText, CBackupStorageProcessor::CStorageInfo& info) {
  KString report = templateText;
  KString sets;
  sets.FormatBigNumber(static_cast<uint64_t>(info.m_Sets.GetSize()));
  // The marker includes its opening bracket, so replacing $(TOTAL) first leaves $(FILE_TOTAL) and
  // $(DB_TOTAL) untouched.
  report.Replace(_T("$(TOTAL)"), KString::FormatSize(info.m_nTotalBytes));
  report.Replace(_T("$(FILE_TOTAL)"), KString::FormatSize(info.m_nFileBackupBytes));
  report.Replace(_T("$(DB_TOTAL)"), KString::FormatSize(info.m_nDatabaseBackupBytes));
  report.Replace(_T("$(RECOVERY_CD)"), GetLangText(info.m_nRecoveryMedia ? 3345 : 3346));
  report.Replace(_T("$(REPAIR)"), GetLangText(info.HasRepairInfo() ? 3345 : 3346));
  report.Replace(_T("$(SETS)"), sets);
  return report;
}

void CFTPStorageInfoDlg::BuildReport() {
  // The scanner's thread asked for this call, and the window may be gone when it comes.
  if (!GetSafeHwnd()) return;
  // A scan after a deletion builds the report again in the same list; the width tells whether the
  // columns are already there.
  if (m_Sets.GetColumnWidth(0) < 1) {
    m_Sets.InsertColumn(0, GetLangText(IDS_BACKUP_SET_COLUMN), LVCFMT_LEFT, 225);
    m_Sets.InsertColumn(1, GetLangText(IDS_STORAGE_SIZE_COLUMN), LVCFMT_RIGHT, 90);
  }
  m_Sets.DeleteAllItems();
  ShowList(TRUE);
  CBackupStorageProcessor::CStorageInfo& info = GetInfo();
  int row = 0;
  for (auto* node = info.m_Sets.GetHeadNode(); node; node = node->pNext, ++row) {
    m_Sets.InsertItem(row, node->pItem->GetName());
    m_Sets.SetItemText(row, 1, CString(static_cast<const TCHAR*>(KString::FormatSize(node->pItem->GetUsed()))));
  }
  // The sizes stand at the list's right edge, with no bare heading beyond.
  m_Sets.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
  // The text has to be set before GetContentHeight is asked, since the height follows from it.
  m_Report.SetWindowText(MakeReport(GetLangText(m_nTemplateTextId), info));
  // The sets' list follows the summary's last line, with no empty band
  // between, and takes the room the summary leaves.
  const int content = m_Report.GetContentHeight();
  // With content 120 high and a label of 14, the report gets 134 pixels. Without a measured height
  // the template's layout from StartStorageScan stays.
  if (content > 0) PlaceReport(content + m_LabelPlace.Height());
  if (GetDlgItem(IDCANCEL)) SetDlgItemText(IDCANCEL, GetLangText(IDS_CLOSE_BUTTON));
}

void CFTPStorageInfoDlg::ClosePage() {
  // A page run alone has its own IDCANCEL; in a property sheet the buttons belong to the sheet.
  // The buttons are disabled before the wait, because CancelAndWait pumps messages and a second
  // click would enter this method again.
  CWnd* close = GetDlgItem(IDCANCEL);
  if (close) {
    close->EnableWindow(FALSE);
  } else if (CPropertySheet* sheet = GetSheet()) {
    for (int id : {IDCANCEL, IDOK})
      if (CWnd* button = sheet->GetDlgItem(id)) button->EnableWindow(FALSE);
  }
  CancelAndWait();
  // Only a page run alone ends itself here; a sheet ends through its own buttons.
  if (close) CDialog::OnCancel();
}

void CFTPStorageInfoDlg::OnContextMenu(CWnd* window, CPoint point) {
  if (!window || window->GetSafeHwnd() != m_Sets.GetSafeHwnd()) return;
  const int row = m_Sets.GetSelItem();
  if (row < 0) return;
  // The name in column 0 is the key back to the scan's record; a name no longer found there opens
  // no menu.
  CBackupStorageProcessor::CSetInfo* set = GetInfo().GetSet(KString(m_Sets.GetItemText(row, 0).GetString()));
  if (!set) return;
  std::unique_ptr<CDirInfo> local = FindLocalSet(set->GetName());
  // A set kept here too is shown, never offered for deletion from here.
  CMenu menu;
  menu.CreatePopupMenu();
  if (local)
    menu.AppendMenu(MF_STRING, 2, GetLangText(IDS_STORAGE_SHOW_SET_BACKUPS) + _T("..."));
  else
    menu.AppendMenu(MF_STRING, 1, GetLangText(IDS_STORAGE_DELETE_SET_ARCHIVES) + _T("..."));
  // TPM_RETURNCMD returns the chosen item's id in place of sending a command; a dismissed menu
  // gives 0, and neither branch runs.
  const UINT command = menu.TrackPopupMenu(TPM_RETURNCMD, point.x, point.y, this);
  if (command == 1) DeleteSetArchives(set);
  if (command == 2 && local) ShowSetContents(*local);
}

// Overwrites the CBackupStorageInfo part of the caller's object and leaves the rest of it. The
// storage must not be null here.
void CFTPStorageInfoDlg::ShowSetContents(CDirInfo& local) {
  // The storage this report read, for this viewing only: the sets
  // database keeps the set's own.
  static_cast<CBackupStorageInfo&>(local) = *m_pStorage;
  if (GetWindowRoads().ShowStorageContents) GetWindowRoads().ShowStorageContents(&local);
}

std::unique_ptr<CDirInfo> CFTPStorageInfoDlg::FindLocalSet(const KString& name) {
  CDirInfoDatabase database(1);
  for (CDirInfo* found = database.GetNext(); found; found = database.GetNext()) {
    // Each set the database returns is owned here: one that does not match is freed before the
    // next is read, and the first match passes to the caller.
    std::unique_ptr<CDirInfo> set(found);
    if (CompareStringsNoCase(set->GetStorageSetName(), name) == 0) return set;
  }
  return nullptr;
}

void CFTPStorageInfoDlg::DeleteSetArchives(CBackupStorageProcessor::CSetInfo* set) {
  if (!set) return;
  const int answer = AskQuestion(IDS_DELETE_SET_ARCHIVES_CONFIRM, MB_YESNOCANCEL | MB_DEFBUTTON2);
  if (answer == IDNO) return;
  // Cancel is the answer that lists the archive files; it deletes nothing, and the command has to
  // be chosen again to delete.
  if (answer == IDCANCEL) {
    KStringArray names;
    for (auto* node = set->GetArchives().GetHeadNode(); node; node = node->pNext)
      names.Add(node->pItem->GetFileName());
    CListBoxDlg list(&names, 3503, 1701);
    list.DoModal();
    return;
  }
  {
    // This block ends the wait cursor and closes the holder before the new scan, which opens the
    // same holder on its own thread.
    CScopedWaitCursor wait(this);
    KStringArray errors;
    CBackupStorageProcessor* processor = m_Holder.Open(*m_pStorage, this, errors);
    if (!processor) {
      ShowMessageWithList(GetLangText(IDS_STORAGE_OPEN_FAILED), errors);
      return;
    }
    for (auto* node = set->GetArchives().GetHeadNode(); node; node = node->pNext) {
      // Caught for each archive, so that one failure is reported and the remaining archives are
      // still tried.
      try {
        processor->DeleteArchive(*set, *node->pItem);
      } catch (const CBackupStorageProcessor::Exception& failure) {
        ShowMessageWithList(GetLangText(IDS_ARCHIVE_DELETE_FAILED) + _T(" ") + node->pItem->GetFileName(), failure.Lines);
      }
    }
    m_Holder.Close();
  }
  // The scan initialises the record that `set` points into, so `set` must not be used after this
  // call. It also runs when some deletions failed, to show what is left.
  StartStorageScan();
}
