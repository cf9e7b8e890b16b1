#include "gui/ListBoxDlg.h"

#include "gui/AdviserWnd.h"
#include "gui/LangManager.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/WinApi.h"
#include "util/KDateUtil.h"
#include "util/SafeFileWriter.h"

namespace {

// The file form's sort values carry this mark beside the column.
// The file form's sort value is its column; the string form's is the dialog,
// whose address is never that small.
constexpr LPARAM kLastFileColumn = 0xFFFF;

template <class... A>
KString Message(int number, const A&... args) {
  return g_pLangManager ? g_pLangManager->GetMessage(number, args...) : KString();
}

// Code unit by code unit, as the names are stored.
int CompareTexts(const KString& a, const KString& b) {
  const std::u16string_view x(static_cast<const TCHAR*>(a)), y(static_cast<const TCHAR*>(b));
  return x < y ? -1 : x == y ? 0 : 1;
}

// The left edges of the count and the total, taken at the first layout of
// the first such dialog and kept for every later one.
int g_nCountLeft = -1;
int g_nTotalLeft = -1;

}  // namespace

CListBoxDlg::CListBoxDlg(CFilesToBackupArray* files) : CDialog(IDD, nullptr), m_pFiles(files) {
  m_strCount = Message(IDS_LIST_ENTRIES, files ? files->GetSize() : 0);
}

CListBoxDlg::CListBoxDlg(KStringArray* strings, int titleId, int headerId)
    : CDialog(IDD, nullptr), m_pStrings(strings), m_nTitleId(titleId), m_nHeaderId(headerId) {
  m_strCount = Message(IDS_LIST_ENTRIES, strings ? strings->GetSize() : 0);
}

void CListBoxDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LISTBOX_LIST, m_List);
  DDX_Text(dx, IDC_LISTBOX_COUNT, m_strCount);
  DDX_Text(dx, IDC_LISTBOX_TOTAL, m_strTotal);
}

const MessageMap* CListBoxDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CListBoxDlg>(CDialog::GetMessageMap())
                                    .Notify(LVN_COLUMNCLICK, IDC_LISTBOX_LIST, &CListBoxDlg::OnColumnClick)
                                    .Command(IDC_LISTBOX_SAVE, &CListBoxDlg::OnSaveList)
                                    .On(WM_SIZE, &CListBoxDlg::OnSize)
                                    .On(WM_DESTROY, &CListBoxDlg::OnDestroy);
  return &map;
}

BOOL CListBoxDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CAdviserWnd::ShowAdvice(g_pAdviser, kAdvice, TRUE);
  if (const KString close = Message(IDS_CLOSE_BUTTON); !close.IsEmpty()) SetDlgItemText(IDCANCEL, close);
  if (!m_strTitle.IsEmpty())
    SetWindowText(m_strTitle);
  else if (m_nTitleId != -1)
    SetWindowText(Message(m_nTitleId));
  {
    CScopedWaitCursor wait(this);
    if (m_pFiles)
      FillFiles();
    else
      FillStrings();
    m_bFilled = true;
  }
  if (m_pFiles) m_strTotal = Message(IDS_LIST_TOTAL_SIZE, KString::FormatSize(m_pFiles->GetTotalLength()));
  if (CWnd* total = GetDlgItem(IDC_LISTBOX_TOTAL)) total->ShowWindow(m_pFiles ? SW_SHOW : SW_HIDE);
  UpdateData(FALSE);
  return TRUE;
}

void CListBoxDlg::FillFiles() {
  CRect client;
  m_List.GetClientRect(&client);
  // The date column takes the date and the time whole.
  m_List.InsertColumn(0, Message(IDS_LIST_FILE_COLUMN), LVCFMT_LEFT, client.Width() - GetSystemMetrics(SM_CXVSCROLL) - 240);
  m_List.InsertColumn(1, Message(IDS_LIST_SIZE_COLUMN), LVCFMT_RIGHT, 100);
  m_List.InsertColumn(2, Message(IDS_LIST_MODIFIED_COLUMN, KString()), LVCFMT_RIGHT, 140);
  for (int i = 0; i < m_pFiles->GetSize(); ++i) {
    CFileToBackupInfo* entry = m_pFiles->GetAt(i);
    const int row = m_List.InsertItem(i, entry->GetFileName());
    KString size;
    size.FormatBigNumber(entry->GetLength());
    m_List.SetItemText(row, 1, CString(size));
    // The date with the time to the second: a time without its seconds and
    // with a morning or afternoon mark after a 24-hour clock reads wrong.
    KString date;
    if (!entry->IsRegistryKey() &&
        !KDateUtil::TimeToString(entry->GetModificationTime(), date, _T("dd.MM.yyyy"), _T("HH:mm:ss")))
      date.Empty();
    m_List.SetItemText(row, 2, CString(date));
    m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(entry));
  }
  // Room for the three columns: larger, about the same centre, over the owner.
  CRect window;
  GetWindowRect(&window);
  window.InflateRect(100, 50);
  MoveWindow(&window);
  CenterWindow();
}

void CListBoxDlg::FillStrings() {
  CRect client;
  m_List.GetClientRect(&client);
  m_List.InsertColumn(0, Message(m_nHeaderId == -1 ? 1320 : m_nHeaderId), LVCFMT_LEFT,
                      client.Width() - GetSystemMetrics(SM_CXVSCROLL));
  if (!m_pStrings) return;
  for (int i = 0; i < m_pStrings->GetSize(); ++i) {
    const int row = m_List.InsertItem(i, m_pStrings->GetAt(i));
    m_List.SetItemData(row, static_cast<DWORD_PTR>(i));
  }
}

int CALLBACK CListBoxDlg::CompareRows(LPARAM first, LPARAM second, LPARAM sortValue) {
  // The string form's rows carry their index; its sort value is the dialog.
  if (sortValue > kLastFileColumn) {
    const auto* dialog = reinterpret_cast<const CListBoxDlg*>(sortValue);
    return CompareTexts(dialog->m_pStrings->GetAt(static_cast<int>(first)),
                        dialog->m_pStrings->GetAt(static_cast<int>(second)));
  }
  const auto* a = reinterpret_cast<const CFileToBackupInfo*>(first);
  const auto* b = reinterpret_cast<const CFileToBackupInfo*>(second);
  switch (sortValue) {
    case 0: return CompareTexts(a->GetFileName(), b->GetFileName());
    case 1:  // larger first
      return a->GetLength() == b->GetLength() ? 0 : a->GetLength() > b->GetLength() ? -1 : 1;
    case 2:  // newer first
      return a->GetModificationTime() == b->GetModificationTime()
                 ? 0
                 : a->GetModificationTime() > b->GetModificationTime() ? -1 : 1;
    default: return 0;
  }
}

void CListBoxDlg::SortByColumn(int column) {
  CScopedWaitCursor wait(this);
  // Every sort goes in the same direction: there is no toggling.
  m_List.SortItems(&CListBoxDlg::CompareRows,
                   m_pFiles ? static_cast<DWORD_PTR>(column) : reinterpret_cast<DWORD_PTR>(this));
}

void CListBoxDlg::OnColumnClick(NMHDR* header, LRESULT* result) {
  SortByColumn(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
  *result = 0;
}

BOOL CListBoxDlg::SaveList(const CString& path) {
  CSafeFileWriter writer;
  if (!writer.Open(path)) return FALSE;
  for (int row = 0; row < m_List.GetItemCount(); ++row) {
    const std::u16string line = (m_List.GetItemText(row, 0) + u"\r\n").str();
    std::string bytes;
    bytes.reserve(line.size() * 2);
    for (char16_t unit : line) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
    }
    if (!writer.Write(bytes.data(), bytes.size())) return FALSE;
  }
  return writer.Commit();
}

CString CListBoxDlg::GetCaption() const {
  CString caption;
  GetWindowText(caption);
  return caption;
}

void CListBoxDlg::OnSaveList() {
  CFileDialog dialog(FALSE, nullptr, u"*.lst", OFN_HIDEREADONLY | OFN_NOCHANGEDIR, nullptr, this);
  if (dialog.DoModal() != IDOK) return;
  // A failed write leaves the file as it was and is said, whichever step
  // failed.
  if (!SaveList(dialog.GetPathName())) {
    // The adviser shows the fault with its sad picture while the box is up,
    // as every information message of the program does.
    const int previous = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
    CAdviserWnd::ShowSadAdvice(g_pAdviser, 151);
    ::MessageBoxW(m_hWnd, Message(IDS_FILE_NOT_WRITTEN), GetCaption(), MB_OK | MB_ICONINFORMATION);
    CAdviserWnd::ShowAdvice(g_pAdviser, previous, FALSE);
  }
}

void CListBoxDlg::OnSize(UINT type, int cx, int cy) {
  CWnd* close = GetDlgItem(IDCANCEL);
  CWnd* save = GetDlgItem(IDC_LISTBOX_SAVE);
  CWnd* count = GetDlgItem(IDC_LISTBOX_COUNT);
  CWnd* total = GetDlgItem(IDC_LISTBOX_TOTAL);
  if (close && save && count && total && m_List.GetSafeHwnd()) {
    auto placeOf = [this](CWnd* control) {
      CRect rect;
      control->GetWindowRect(&rect);
      ScreenToClient(&rect);
      return rect;
    };
    CRect rect = placeOf(close);
    close->MoveWindow(cx - rect.Width() - 10, cy - rect.Height() - 10, rect.Width(), rect.Height());
    const CRect closeRect = placeOf(close);
    rect = placeOf(save);
    save->MoveWindow(10, cy - rect.Height() - 10, rect.Width(), rect.Height());
    rect = placeOf(count);
    if (g_nCountLeft == -1) g_nCountLeft = rect.left;
    count->MoveWindow(g_nCountLeft, cy - rect.Height() - 11, rect.Width(), rect.Height());
    rect = placeOf(total);
    if (g_nTotalLeft == -1) g_nTotalLeft = rect.left;
    total->MoveWindow(g_nTotalLeft, cy - rect.Height() - 11, closeRect.left - rect.left - 25, rect.Height());
    m_List.MoveWindow(10, 10, cx - 20, cy - rect.Height() - 30);
    // The scroll bar's arrow is as high as the bar is wide.
    if (m_pFiles && m_bFilled)
      m_List.SetColumnWidth(0, cx - m_List.GetColumnWidth(1) - m_List.GetColumnWidth(2) -
                                   GetSystemMetrics(SM_CXVSCROLL) - 30);
  }
  CDialog::OnSize(type, cx, cy);
}

void CListBoxDlg::OnDestroy() {
  if (m_List.GetSafeHwnd()) m_List.DeleteAllItems();
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  CDialog::OnDestroy();
}
