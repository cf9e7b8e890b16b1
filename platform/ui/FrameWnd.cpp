// The frame's layout: bars on top and bottom, auto-hide strips, docked
// panes by side in the order they were docked, then the content window.

#include "platform/ui/FrameWnd.h"

#include <algorithm>

#include "platform/ui/DC.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StatusBar.h"

constinit const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

namespace {
constexpr COLORREF kFrameBack = RGB(0xBF, 0xDB, 0xFF);
constexpr COLORREF kStripBack = RGB(0xD5, 0xDF, 0xEE);
constexpr COLORREF kStripTab = RGB(0xF4, 0xF7, 0xFC);
constexpr COLORREF kStripBorder = RGB(0x8D, 0xA2, 0xC2);
constexpr int kStripTabLength = 110;
// Whether the window is meant to show, whatever its frame's state.
bool Shown(const CWnd* w) { return (w->GetStyle() & WS_VISIBLE) != 0; }
bool Vertical(DWORD align) { return align & (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT); }
}  // namespace

CFrameWnd* CWnd::GetParentFrame() const {
  for (CWnd* w = GetParent(); w; w = w->GetParent())
    if (auto* f = dynamic_cast<CFrameWnd*>(w)) return f;
  return nullptr;
}

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() {
  for (CBasePane* p : m_known) p->m_pDockSite = nullptr;
  m_known.clear();
  m_bars.clear();
  m_docked.clear();
  std::vector<CDockablePane*> owned;
  owned.swap(m_ownedPanes);
  for (CDockablePane* p : owned) {
    p->m_pDockSite = nullptr;
    if (p->m_hWnd) p->DestroyWindow();
    delete p;
  }
  if (m_hWnd) DestroyWindow();
}

BOOL CFrameWnd::Create(LPCTSTR className, LPCTSTR windowName, DWORD style, const RECT& rect, CWnd* parent,
                       LPCTSTR menuName, DWORD exStyle, void*) {
  ui::EnsureApplication();
  CRect r(rect);
  if (r.left == CW_USEDEFAULT) r = CRect(0, 0, 800, 600);
  if (menuName && !m_menu.LoadMenu(menuName)) return FALSE;
  if (!CreateEx(exStyle, className ? className : AfxRegisterWndClass(CS_DBLCLKS), windowName, style, r, parent, 0))
    return FALSE;
  if (m_menu.m_hMenu) SetMenu(&m_menu);
  return TRUE;
}

BOOL CFrameWnd::LoadFrame(UINT resourceId, DWORD style, CWnd* parent) {
  CString title;
  title.LoadString(resourceId);
  const bool hasMenu = ui::FindMenuTemplate(MAKEINTRESOURCEW(resourceId)) != nullptr;
  return Create(nullptr, title, style, rectDefault, parent, hasMenu ? MAKEINTRESOURCEW(resourceId) : nullptr);
}

void CFrameWnd::AdoptPane(CBasePane* pane) {
  pane->m_pDockSite = this;
  if (std::find(m_known.begin(), m_known.end(), pane) == m_known.end()) m_known.push_back(pane);
  if (!dynamic_cast<CDockablePane*>(pane)) AddBar(pane);
}

void CFrameWnd::AddBar(CBasePane* bar) {
  if (!bar || std::find(m_bars.begin(), m_bars.end(), bar) != m_bars.end()) return;
  if (bar->m_pDockSite != this) {
    if (bar->m_pDockSite) bar->m_pDockSite->ForgetPane(bar);
    bar->m_pDockSite = this;
    m_known.push_back(bar);
  }
  m_bars.push_back(bar);
  RecalcLayout();
}

void CFrameWnd::RemovePane(CBasePane* pane) {
  m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pane), m_bars.end());
  m_docked.erase(std::remove(m_docked.begin(), m_docked.end(), pane), m_docked.end());
  RecalcLayout();
}

void CFrameWnd::DockPane(CBasePane* pane, UINT, LPCRECT) {
  if (!pane || !pane->m_hWnd) return;
  if (pane->m_pDockSite != this) {
    if (pane->m_pDockSite) pane->m_pDockSite->ForgetPane(pane);
    pane->m_pDockSite = this;
    m_known.push_back(pane);
  }
  DWORD align = pane->m_dwAlign;
  if (auto* dp = dynamic_cast<CDockablePane*>(pane)) {
    // A pane that may not sit on its side goes to the first side it allows.
    DWORD allowed = dp->GetEnabledAlignment() & (m_dwDockAlign ? m_dwDockAlign : CBRS_ALIGN_ANY);
    if (!(allowed & align))
      for (DWORD side : {CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM})
        if (allowed & side) {
          align = side;
          break;
        }
  }
  pane->m_dwAlign = align;
  m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pane), m_bars.end());
  if (std::find(m_docked.begin(), m_docked.end(), pane) == m_docked.end()) m_docked.push_back(pane);
  pane->ShowWindow(SW_SHOW);
  RecalcLayout();
}

BOOL CFrameWnd::IsPaneDocked(const CBasePane* pane) const {
  auto* dp = dynamic_cast<const CDockablePane*>(pane);
  return std::find(m_docked.begin(), m_docked.end(), pane) != m_docked.end() && !(dp && dp->IsAutoHideMode());
}

std::vector<CBasePane*> CFrameWnd::PanesOn(DWORD align) const {
  std::vector<CBasePane*> out;
  for (CBasePane* p : m_docked)
    if (p->m_dwAlign & align) out.push_back(p);
  return out;
}

std::vector<CDockablePane*> CFrameWnd::AutoHiddenPanes(DWORD align) const {
  std::vector<CDockablePane*> out;
  for (CBasePane* p : m_docked)
    if (auto* dp = dynamic_cast<CDockablePane*>(p); dp && dp->IsAutoHideMode() && (dp->m_dwAlign & align))
      out.push_back(dp);
  return out;
}

void CFrameWnd::OnPaneChanged(CBasePane*) { RecalcLayout(); }

void CFrameWnd::ForgetPane(CBasePane* pane) {
  m_known.erase(std::remove(m_known.begin(), m_known.end(), pane), m_known.end());
  m_bars.erase(std::remove(m_bars.begin(), m_bars.end(), pane), m_bars.end());
  m_docked.erase(std::remove(m_docked.begin(), m_docked.end(), pane), m_docked.end());
  m_ownedPanes.erase(std::remove(m_ownedPanes.begin(), m_ownedPanes.end(), pane), m_ownedPanes.end());
  if (m_pContent == pane) m_pContent = nullptr;
}

CRect CFrameWnd::GetAutoHideTabRect(const CDockablePane* pane) const {
  if (!pane || !pane->IsAutoHideMode()) return CRect();
  CRect client;
  GetClientRect(&client);
  // The strips lie just inside the bars.
  for (CBasePane* b : m_bars) {
    if (!Shown(b)) continue;
    CRect br;
    b->GetWindowRect(&br);
    ScreenToClient(&br);
    if (b->m_dwAlign & CBRS_ALIGN_BOTTOM) client.bottom = std::min(client.bottom, br.top);
    else client.top = std::max(client.top, br.bottom);
  }
  DWORD side = pane->m_dwAlign & CBRS_ALIGN_ANY;
  auto hidden = AutoHiddenPanes(side);
  int index = static_cast<int>(std::find(hidden.begin(), hidden.end(), pane) - hidden.begin());
  int from = index * (kStripTabLength + 2) + 2;
  const int s = kAutoHideStrip;
  if (side & CBRS_ALIGN_LEFT) return CRect(client.left, client.top + from, client.left + s, client.top + from + kStripTabLength);
  if (side & CBRS_ALIGN_RIGHT)
    return CRect(client.right - s, client.top + from, client.right, client.top + from + kStripTabLength);
  if (side & CBRS_ALIGN_TOP) return CRect(client.left + from, client.top, client.left + from + kStripTabLength, client.top + s);
  return CRect(client.left + from, client.bottom - s, client.left + from + kStripTabLength, client.bottom);
}

void CFrameWnd::RecalcLayout(BOOL) {
  if (!m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  for (CBasePane* b : m_bars) {
    if (!b->m_hWnd || !Shown(b)) continue;
    int h = b->CalcThickness(r.Width());
    if (b->m_dwAlign & CBRS_ALIGN_BOTTOM) {
      b->MoveWindow(r.left, r.bottom - h, r.Width(), h);
      r.bottom -= h;
    } else {
      b->MoveWindow(r.left, r.top, r.Width(), h);
      r.top += h;
    }
  }
  for (DWORD side : {CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM}) {
    if (AutoHiddenPanes(side).empty()) continue;
    if (side == CBRS_ALIGN_LEFT) r.left += kAutoHideStrip;
    if (side == CBRS_ALIGN_RIGHT) r.right -= kAutoHideStrip;
    if (side == CBRS_ALIGN_TOP) r.top += kAutoHideStrip;
    if (side == CBRS_ALIGN_BOTTOM) r.bottom -= kAutoHideStrip;
  }
  CRect inner = r;  // where slid-in auto-hidden panes appear
  for (CBasePane* p : m_docked) {
    auto* dp = dynamic_cast<CDockablePane*>(p);
    if (!p->m_hWnd || (dp && dp->IsAutoHideMode()) || !Shown(p)) continue;
    DWORD side = p->m_dwAlign;
    int t = std::max(0, std::min<int>(p->CalcThickness(Vertical(side) ? r.Height() : r.Width()),
                                      Vertical(side) ? r.Width() : r.Height()));
    if (side & CBRS_ALIGN_LEFT) p->MoveWindow(r.left, r.top, t, r.Height()), r.left += t;
    else if (side & CBRS_ALIGN_RIGHT) p->MoveWindow(r.right - t, r.top, t, r.Height()), r.right -= t;
    else if (side & CBRS_ALIGN_BOTTOM) p->MoveWindow(r.left, r.bottom - t, r.Width(), t), r.bottom -= t;
    else p->MoveWindow(r.left, r.top, r.Width(), t), r.top += t;
  }
  m_rectContent = r;
  if (m_pContent && m_pContent->m_hWnd) m_pContent->MoveWindow(&m_rectContent);
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY)) {
    if (!Shown(dp)) continue;
    DWORD side = dp->m_dwAlign;
    int t = std::min<int>(dp->CalcThickness(0), Vertical(side) ? inner.Width() : inner.Height());
    if (side & CBRS_ALIGN_LEFT) dp->MoveWindow(inner.left, inner.top, t, inner.Height());
    else if (side & CBRS_ALIGN_RIGHT) dp->MoveWindow(inner.right - t, inner.top, t, inner.Height());
    else if (side & CBRS_ALIGN_BOTTOM) dp->MoveWindow(inner.left, inner.bottom - t, inner.Width(), t);
    else dp->MoveWindow(inner.left, inner.top, inner.Width(), t);
    dp->BringWindowToTop();
  }
  Invalidate();
}

void CFrameWnd::SetMessageText(LPCTSTR text) {
  if (auto* bar = dynamic_cast<CStatusBar*>(GetMessageBar())) bar->SetPaneText(0, text ? text : u"");
}

void CFrameWnd::SetMessageText(UINT id) {
  CString text;
  text.LoadString(id);
  SetMessageText(text);
}

CWnd* CFrameWnd::GetMessageBar() const {
  for (CBasePane* b : m_bars)
    if (dynamic_cast<CStatusBar*>(b)) return b;
  return nullptr;
}

void CFrameWnd::UpdateBarsState() {
  for (CBasePane* b : m_bars) b->OnUpdateCmdUI(this, TRUE);
}

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The content window sees commands first, as the active view does.
  if (m_pContent && m_pContent->m_hWnd && lParam == 0 &&
      m_pContent->OnCmdMsg(LOWORD(wParam), CN_COMMAND, nullptr, nullptr))
    return TRUE;
  return CWnd::OnCommand(wParam, lParam);
}

void CFrameWnd::OnSize(UINT, int, int) { RecalcLayout(); }

void CFrameWnd::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  dc.FillSolidRect(&r, kFrameBack);
  HGDIOBJ old = dc.SelectObject(GetStockObject(DEFAULT_GUI_FONT));
  dc.SetBkMode(TRANSPARENT);
  for (DWORD side : {CBRS_ALIGN_LEFT, CBRS_ALIGN_RIGHT, CBRS_ALIGN_TOP, CBRS_ALIGN_BOTTOM}) {
    for (CDockablePane* dp : AutoHiddenPanes(side)) {
      CRect tab = GetAutoHideTabRect(dp);
      dc.FillSolidRect(&tab, kStripTab);
      dc.Draw3dRect(&tab, kStripBorder, kStripBorder);
      CString text;
      dp->GetWindowText(text);
      CRect tr = tab;
      tr.DeflateRect(3, 3);
      if (Vertical(side)) {
        // Side strips read from top to bottom.
        LOGFONTW lf{};
        GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
        lf.lfEscapement = lf.lfOrientation = 2700;
        CFont font;
        font.CreateFontIndirect(&lf);
        CFont* was = dc.SelectObject(&font);
        CSize extent = dc.GetTextExtent(text);
        dc.TextOut(tab.CenterPoint().x + extent.cy / 2, tab.top + std::max<int>(4, (tab.Height() - extent.cx) / 2), text);
        dc.SelectObject(was);
      } else {
        dc.DrawText(text, &tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      }
    }
  }
  (void)kStripBack;
  dc.SelectObject(old);
}

void CFrameWnd::OnLButtonDown(UINT, CPoint point) {
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY)) {
    if (GetAutoHideTabRect(dp).PtInRect(point)) {
      dp->ShowPane(!Shown(dp));
      return;
    }
  }
  // A click elsewhere folds a slid-in pane away again.
  for (CDockablePane* dp : AutoHiddenPanes(CBRS_ALIGN_ANY))
    if (Shown(dp)) dp->ShowPane(FALSE);
}

const MessageMap* CFrameWnd::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFrameWnd>(CWnd::GetMessageMap())
                                    .On(WM_SIZE, &CFrameWnd::OnSize)
                                    .On(WM_PAINT, &CFrameWnd::OnPaint)
                                    .On(WM_LBUTTONDOWN, &CFrameWnd::OnLButtonDown);
  return &map;
}
