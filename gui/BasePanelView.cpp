#include "gui/BasePanelView.h"

#include <ctime>

#include "platform/ui/WinApp.h"
#include "util/FileAPI.h"

namespace {
int64_t PanelSystemNow() { return static_cast<int64_t>(std::time(nullptr)); }
CBasePanelView::Clock g_panelClock = &PanelSystemNow;
constexpr DWORD kAlignTop = 0x2000;
constexpr int kToolBarKeep = 9;
}  // namespace

void CBasePanelView::SetClock(Clock clock) { g_panelClock = clock ? clock : &PanelSystemNow; }
int64_t CBasePanelView::Now() { return g_panelClock(); }

CBasePanelView::CBasePanelView() = default;
CBasePanelView::~CBasePanelView() = default;

const MessageMap* CBasePanelView::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBasePanelView>(CPane::GetMessageMap())
                                    .On(WM_CREATE, &CBasePanelView::OnCreate)
                                    .On(WM_TIMER, &CBasePanelView::OnTimer);
  return &map;
}

int CBasePanelView::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  StartRefreshTimer();
  return 0;
}

int CBasePanelView::SetBackupSet(CDirInfo* set) {
  m_pSet = set;
  m_bRefreshing = TRUE;
  StopRefreshTimer();
  const int result = Refresh(FALSE);
  m_nLastRefresh = Now();
  m_bRefreshing = FALSE;
  StartRefreshTimer();
  return result;
}

CRect CBasePanelView::GetContentRect() const {
  CRect rect;
  GetClientRect(&rect);
  int top = 2;
  if (m_ToolBar.GetSafeHwnd()) {
    CRect bar;
    m_ToolBar.GetClientRect(&bar);
    top += bar.Height();
  }
  rect.top += top;
  return rect;
}

void CBasePanelView::CreateToolBar(LPCTSTR name, const CListToolBar::CButtonText* table) {
  m_ToolBar.CreateToolBar(this, name, table, 0, kToolBarKeep, kAlignTop);
}

BOOL CBasePanelView::IsFileChangedSinceRefresh(const TCHAR* path) const {
  _stat64 st{};
  if (!path || CFileAPI::stat(path, &st) != 0) return FALSE;
  return static_cast<int64_t>(st.st_mtime) > m_nLastRefresh;
}

void CBasePanelView::PostDeferredUpdate() { SetTimer(kDeferredTimer, 1); }

void CBasePanelView::RefreshAfterRun() {
  if (!NeedsRefreshAfterRun()) return;
  m_bRefreshAfterRun = TRUE;
  PostDeferredUpdate();
}
void CBasePanelView::StartRefreshTimer() { SetTimer(kRefreshTimer, kRefreshPeriodMs); }
void CBasePanelView::StopRefreshTimer() { KillTimer(kRefreshTimer); }

void CBasePanelView::OnTimer(UINT_PTR id) {
  KillTimer(kRefreshTimer);
  if (id == kRefreshTimer) {
    if (m_bRefreshAfterRun && m_pSet && IsWindowVisible() && !m_bRefreshing) {
      // Shown since the run ended: the reload it missed while hidden.
      ReloadAfterRun();
    } else if (m_pSet && IsWindowVisible() && !m_bRefreshing && NeedsRefresh() &&
               !(m_pSet->IsGlobalLocked() && !m_pSet->IsThisLocked()) && Refresh(TRUE)) {
      // In this order: a hidden or busy pane is not asked, and the set's
      // lock is looked at only when there is something to reload. A run of
      // this program does not keep its own panes from reading.
      m_nLastRefresh = Now();
    }
  } else if (id == kDeferredTimer) {
    KillTimer(kDeferredTimer);
    if (m_bRefreshAfterRun && m_pSet && !m_bRefreshing) {
      // A hidden pane reads nothing now: the set's other panes reload at
      // the same time, and the one shown may be loading (holding the set)
      // while a hidden one would take that for a run. It reloads at its
      // first tick once shown.
      if (IsWindowVisible()) ReloadAfterRun();
    } else {
      m_bRefreshAfterRun = FALSE;
      OnDeferredUpdate();
    }
  }
  StartRefreshTimer();
}

void CBasePanelView::ReloadAfterRun() {
  m_bRefreshAfterRun = FALSE;
  // The reload is Refresh's: a pane that loads in its deferred update asks
  // for that update itself, and gets it once (not a second time now).
  if (Refresh(FALSE)) m_nLastRefresh = Now();
}

BOOL CBasePanelView::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (CPane::OnCommand(wParam, lParam)) return TRUE;
  CWnd* main = AfxGetMainWnd();
  return main && main != this && main->SendMessage(WM_COMMAND, wParam, lParam) != 0;
}
