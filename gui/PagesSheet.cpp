/*
 * Runs a modeless property sheet that hides its OK and Cancel row, cuts its height off where that
 * row began and can fold into the tray. OnInitDialog hides the buttons and allows fitting; after
 * that OnSize repeats the fit and, in tray mode, adds or removes the tray entry. SetTrayIcon
 * belongs after Create, since it stores the window handle the tray calls use.
 */
#include "gui/PagesSheet.h"

#include <algorithm>

#include "platform/ui/WinApp.h"

namespace {
// The size the tray entry has always been filled with.
constexpr DWORD kTrayDataSize = 952;
}

CPagesSheet::CPagesSheet(LPCTSTR caption) : CPropertySheet(caption) {}

CPagesSheet::CPagesSheet(LPCTSTR caption, CWnd* parent, UINT selectPage) : CPropertySheet(caption, parent, selectPage) {}

CPagesSheet::~CPagesSheet() {
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
  // A tray entry must not outlive its window.
  if (m_bTrayMode && m_tray.hWnd) Shell_NotifyIcon(NIM_DELETE, &m_tray);
}

const MessageMap* CPagesSheet::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CPagesSheet>(CPropertySheet::GetMessageMap())
                                    .On(WM_SIZE, &CPagesSheet::OnSize)
                                    .Message(kTrayMessage, &CPagesSheet::OnTrayNotify);
  return &map;
}

BOOL CPagesSheet::OnInitDialog() {
  BOOL result = CPropertySheet::OnInitDialog();
  CWnd* ok = GetDlgItem(IDOK);
  CWnd* cancel = GetDlgItem(IDCANCEL);
  if (ok) ok->ShowWindow(SW_HIDE);
  if (cancel) cancel->ShowWindow(SW_HIDE);
  // Fitting is held back until the buttons are hidden. It comes before the centring, so that the
  // sheet is centred at its final height.
  m_bFitToPages = TRUE;
  FitToPages();
  CenterWindow();
  return result;
}

BOOL CPagesSheet::DestroyWindow() {
  // Pages are asked in order up to the first refusal and before anything is torn down, so a
  // refusal leaves the main window pointer as it was.
  for (int i = 0; i < GetPageCount(); ++i)
    if (!GetPage(i)->OnQueryCancel()) return FALSE;
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
  return CPropertySheet::DestroyWindow();
}

int CPagesSheet::DeleteAllPages() {
  while (GetPageCount() > 0) {
    // The page leaves the sheet before it is deleted, so the sheet does not keep a dead pointer.
    // Pages must have been made with new.
    CPropertyPage* page = GetPage(0);
    RemovePage(0);
    delete page;
  }
  return 0;
}

BOOL CPagesSheet::Create() {
  BOOL created = CPropertySheet::Create(nullptr, kSheetStyle, 0);
  if (created) {
    ModifyStyle(0, WS_MINIMIZEBOX);
    SetForegroundWindow();
    if (CWinApp* app = AfxGetApp()) app->m_pMainWnd = this;
  }
  return created;
}

void CPagesSheet::SetTrayIcon(HICON icon, LPCTSTR tip) {
  m_tray = NOTIFYICONDATAW{};
  m_tray.cbSize = kTrayDataSize;
  m_tray.hWnd = m_hWnd;
  m_tray.uID = kTrayId;
  m_tray.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  m_tray.uCallbackMessage = kTrayMessage;
  m_tray.hIcon = icon;
  // The tip keeps room for its terminator: at most 63 characters.
  std::u16string_view text(tip ? tip : _T(""));
  size_t length = std::min<size_t>(text.size(), 63);
  std::copy_n(text.begin(), length, m_tray.szTip);
  m_tray.szTip[length] = 0;
  m_bTrayMode = TRUE;
}

void CPagesSheet::FitToPages() {
  CWnd* cancel = GetDlgItem(IDCANCEL);
  if (!m_bFitToPages || m_bFitting || !cancel || IsIconic()) return;
  CRect sheet, button;
  GetWindowRect(&sheet);
  cancel->GetWindowRect(&button);
  if (sheet.bottom <= button.top) return;
  m_bFitting = TRUE;
  // With the sheet reaching from 100 to 500 and Cancel starting at 460, the new height is 360. The
  // resize can bring WM_SIZE back into OnSize, and m_bFitting ends that inner pass.
  SetWindowPos(nullptr, 0, 0, sheet.Width(), button.top - sheet.top, SWP_NOMOVE | SWP_NOZORDER);
  m_bFitting = FALSE;
}

void CPagesSheet::OnSize(UINT type, int, int) {
  Default();
  // The sheet lays its buttons out again whenever a page is shown; the
  // hidden button row must stay cut off.
  if (type != SIZE_MINIMIZED) FitToPages();
  if (!m_bTrayMode) return;
  if (type == SIZE_MINIMIZED) {
    Shell_NotifyIcon(NIM_ADD, &m_tray);
    ShowWindow(SW_HIDE);
  } else {
    Restore();
  }
}

void CPagesSheet::Restore() {
  Shell_NotifyIcon(NIM_DELETE, &m_tray);
  SetForegroundWindow();
  ShowWindow(SW_SHOW);
}

LRESULT CPagesSheet::OnTrayNotify(WPARAM, LPARAM lParam) {
  if (m_bTrayMode && lParam == WM_LBUTTONDOWN) Restore();
  return 0;
}
