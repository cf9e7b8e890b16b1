#include "gui/AdviserWnd.h"

#include <algorithm>
#include <ctime>

#include "gui/AdviseCountArray.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/Globals.h"
#include "gui/HTMLCtrl.h"
#include "gui/HTMLTag.h"
#include "gui/LangManager.h"
#include "gui/RegisteredMessages.h"
#include "gui/TourWndClass.h"
#include "platform/ui/FrameWnd.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/PathUtil.h"

CAdviserWnd* g_pAdviser = nullptr;
int32_t g_nAdviceMinShowSeconds = 4;
void (*g_pfnAdviceFilter)(KString& html) = nullptr;
KString (*g_pfnAdviceFolder)() = nullptr;

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr const TCHAR* kThinkPicture = _T("IDB_THINK_ADVISER");
constexpr int kPictureHintText = 2514;
constexpr int kPictureClickAdvice = 5025;
constexpr int kMoreLinkText = 2155;
constexpr int kNextLinkText = 2164;
// The frame's idle prompt in its string table.
constexpr UINT kIdleMessageId = 0xE001;

int64_t SystemNow() { return static_cast<int64_t>(std::time(nullptr)); }
CAdviserWnd::Clock g_clock = &SystemNow;

// The advisers that watch their owners' windows; one hook serves them all.
std::vector<CAdviserWnd*>& WatchingAdvisers() {
  static std::vector<CAdviserWnd*> advisers;
  return advisers;
}
HHOOK g_hAdviserHook = nullptr;

}  // namespace

void CAdviserWnd::SetClock(Clock clock) { g_clock = clock ? clock : &SystemNow; }
int64_t CAdviserWnd::Now() { return g_clock(); }

CAdviserWnd::CAdviserWnd(CWnd* owner)
    : m_brFrame(GetSysColor(COLOR_WINDOWFRAME)), m_Text(g_crInfoBk, GetSysColor(COLOR_WINDOWTEXT)) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  const CRect rect(w - 276, h - 380, w - 10, h - 30);
  m_strPictureHint = static_cast<const TCHAR*>(GetLangText(kPictureHintText));
  // A frameless tool window of the owner's, not a framed window of its own:
  // it stays with the owner and its dialogs, has no task-bar entry and
  // never takes the focus from the window the user types in.
  if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, nullptr, _T("adviser"), WS_POPUP, rect, owner, 0)) return;
  ShowWindow(SW_HIDE);
  m_pOwner = owner;
  if (HWND ownerWnd = OwnerHwnd()) {
    CFollowedWnd first;
    first.hWnd = ownerWnd;
    first.bShown = TRUE;
    m_Followed.push_back(first);
    m_hAdviceWnd = ownerWnd;
    if (WatchingAdvisers().empty()) g_hAdviserHook = ::SetWindowsHookEx(WH_CALLWNDPROC, &WatchWindows, nullptr, 0);
    WatchingAdvisers().push_back(this);
    m_hHook = g_hAdviserHook;
  }
  m_strDefaultPicture = kThinkPicture;
  m_nPictureClickId = kPictureClickAdvice;
  if (g_pLangManager) {
    g_strAdviserMore = static_cast<const TCHAR*>(GetLangText(kMoreLinkText));
    g_strAdviserNext = static_cast<const TCHAR*>(GetLangText(kNextLinkText));
  }
  CAdviserSettigsPage settings;
  g_AdviseCounts.SetLimit(settings.m_nShowLimit);
  m_bFitToText = TRUE;
  m_bEnabled = FALSE;
}

CAdviserWnd::~CAdviserWnd() {
  auto& advisers = WatchingAdvisers();
  advisers.erase(std::remove(advisers.begin(), advisers.end(), this), advisers.end());
  if (m_hHook && advisers.empty()) {
    ::UnhookWindowsHookEx(g_hAdviserHook);
    g_hAdviserHook = nullptr;
  }
  if (m_hWnd) DestroyWindow();
}

const MessageMap* CAdviserWnd::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAdviserWnd>(CWnd::GetMessageMap())
                                    .On(WM_CREATE, &CAdviserWnd::OnCreate)
                                    .On(WM_PAINT, &CAdviserWnd::OnPaint)
                                    .On(WM_ERASEBKGND, &CAdviserWnd::OnEraseBkgnd)
                                    .On(WM_TIMER, &CAdviserWnd::OnTimer)
                                    .On(WM_LBUTTONDOWN, &CAdviserWnd::OnLButtonDown)
                                    .On(WM_LBUTTONUP, &CAdviserWnd::OnLButtonUp)
                                    .On(WM_MOUSEMOVE, &CAdviserWnd::OnMouseMove)
                                    .On(WM_CLOSE, &CAdviserWnd::OnClose)
                                    .On(WM_SYSCOLORCHANGE, &CAdviserWnd::OnSysColorChange)
                                    .Registered(FormatTextOutCtrl_LINK_WAS_CLICKED, &CAdviserWnd::OnLinkClicked);
  return &map;
}

BOOL CAdviserWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CWnd::PreCreateWindow(cs);
}

int CAdviserWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  UpdateRegion();
  CRect text = m_rcBalloon;
  text.DeflateRect(10, 5);
  if (!m_Text.Create(kTourWndClassName, _T(""), WS_CHILD | WS_VISIBLE, text, this, kTextId)) return -1;
  OnSysColorChange();
  SetTimer(kTimerId, 1000);
  return 0;
}

// ---- the adviser functions -------------------------------------------------

BOOL CAdviserWnd::IsActive(CAdviserWnd* adviser) {
  return adviser && adviser->m_hWnd && adviser->m_bEnabled;
}

void CAdviserWnd::Enable(CAdviserWnd* adviser, BOOL enable) {
  if (!adviser || !adviser->m_hWnd) return;
  adviser->m_bEnabled = enable;
  if (enable)
    adviser->FollowOwner();
  else
    adviser->ShowWindow(SW_HIDE);
}

void CAdviserWnd::SetFitToText(CAdviserWnd* adviser, BOOL fit) {
  if (adviser) adviser->m_bFitToText = fit;
}

int CAdviserWnd::GetCurrentAdviceId(CAdviserWnd* adviser) { return adviser ? adviser->m_nCurrentAdviceId : -1; }

CAdviseDatabase* CAdviserWnd::GetAdviseDatabase(CAdviserWnd* adviser) {
  return adviser && adviser->m_hWnd ? &adviser->m_Database : nullptr;
}

BOOL CAdviserWnd::ShowAdviceWithPicture(CAdviserWnd* adviser, int id, BOOL count, LPCTSTR picture) {
  if (!IsActive(adviser)) return TRUE;
  adviser->SetTopmost(TRUE);
  BOOL result;
  if (g_AdviseCounts.IsShownEnough(id)) {
    adviser->ShowAdviceText(0, picture);
    result = TRUE;
  } else {
    result = adviser->ShowAdviceText(id, picture);
  }
  if (count) g_AdviseCounts.Increment(id);
  return result;
}

BOOL CAdviserWnd::ShowAdvice(CAdviserWnd* adviser, int id, BOOL count) {
  return ShowAdviceWithPicture(adviser, id, count, kThinkPicture);
}

BOOL CAdviserWnd::ShowSadAdvice(CAdviserWnd* adviser, int id) {
  return ShowAdviceWithPicture(adviser, id, FALSE, _T("IDB_SAD_ADVISER"));
}

BOOL CAdviserWnd::ShowQuestionAdvice(CAdviserWnd* adviser, int id) {
  return ShowAdviceWithPicture(adviser, id, FALSE, _T("IDB_QUESTION_ADVISER"));
}

BOOL CAdviserWnd::ShowAdviceWithNext(CAdviserWnd* adviser, int id) {
  adviser->RequestNextLink();
  return ShowAdvice(adviser, id, FALSE);
}

void CAdviserWnd::ShowThinking(CAdviserWnd* adviser) {
  if (!IsActive(adviser)) return;
  adviser->Remember(-1, kThinkPicture);
  adviser->ShowPicture(kThinkPicture);
  adviser->SetTopmost(FALSE);
}

BOOL CAdviserWnd::ShowDefaultAdvice(CAdviserWnd* adviser) {
  if (!IsActive(adviser)) return FALSE;
  adviser->ShowAdviceText(-1, nullptr);
  return ::SetWindowPos(adviser->m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

BOOL CAdviserWnd::LoadAdviceFolder(CAdviserWnd* adviser) {
  // The manual holds the advice pages; an online manual leaves them beside
  // the program.
  KString folder = g_pfnAdviceFolder ? g_pfnAdviceFolder() : KString();
  if (folder.IsEmpty()) folder = GetProgramFolder();
  adviser->m_Database.Load(folder, g_pLangManager);
  return TRUE;
}

void CAdviserWnd::SetTopmost(BOOL topmost) {
  ::SetWindowPos(m_hWnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}

// ---- texts and pictures ----------------------------------------------------

BOOL CAdviserWnd::ShowAdviceText(int id, LPCTSTR picture) {
  Remember(id, picture);
  const BOOL pictureChanged = picture && m_strPicture != CString(picture);
  if (id == m_nCurrentAdviceId && !pictureChanged) return TRUE;
  KString page;
  BOOL anchor = FALSE;
  KString text = m_Database.GetAdvice(static_cast<unsigned>(id), &page, &anchor);
  if (!page.IsEmpty()) m_strAdvicePage = static_cast<const TCHAR*>(page);
  if (text.IsEmpty()) {
    m_nTextShownTime = 0;
    if (!m_bCollapsed || pictureChanged) ShowPicture(picture);
    m_bNextLink = FALSE;
    return FALSE;
  }
  KString html = text;
  if (anchor && !page.IsEmpty()) {
    KString more;
    more.Format(_T(" <A HREF=\"%s#ADVISE_%d\">%s</A>"), GetShortFileName(page), id,
                static_cast<const TCHAR*>(g_strAdviserMore));
    html += more;
  }
  if (m_bNextLink) {
    KString next;
    next.Format(_T("</p><p><A HREF=\"#NOTIFY_%d\">%s</A>"), kNextAdviceCode,
                static_cast<const TCHAR*>(g_strAdviserNext));
    html += next;
  }
  html = KString(_T("<TABLE><TR><TD>")) + html + _T("</TD><TD WIDTH=16><IMG SRC=\"IDB_ADV_CLOSE\"></TD></TR></TABLE>");
  LoadPicture(picture);
  if (g_pfnAdviceFilter) g_pfnAdviceFilter(html);
  m_strHTML = html;
  m_Text.SetHTMLText(html);
  if (m_bFitToText || m_bCollapsed || pictureChanged) {
    m_bCollapsed = FALSE;
    UpdateRegion();
    Invalidate(FALSE);
  } else {
    m_Text.Invalidate(TRUE);
  }
  m_nCurrentAdviceId = id;
  m_nTextShownTime = Now();
  m_bCollapsePending = FALSE;
  m_bNextLink = FALSE;
  return TRUE;
}

void CAdviserWnd::ShowPicture(LPCTSTR picture) {
  const BOOL pictureChanged = picture && m_strPicture != CString(picture);
  if (!pictureChanged && m_bCollapsed) return;
  if (picture)
    LoadPicture(picture);
  else if (!m_strDefaultPicture.IsEmpty())
    LoadPicture(m_strDefaultPicture);
  if (m_nTextShownTime + g_nAdviceMinShowSeconds > Now()) {
    m_bCollapsePending = TRUE;
    return;
  }
  m_bCollapsed = TRUE;
  m_nCurrentAdviceId = -1;
  UpdateRegion();
  Invalidate(FALSE);
}

void CAdviserWnd::LoadPicture(LPCTSTR name) {
  if (!name || m_strPicture == CString(name)) return;
  m_bmpPicture.DeleteObject();
  CString file(name);
  file = file.Mid(4);
  file.MakeLower();
  file += _T(".bmp");
  const KString path = GetProgramFolderFileName(file);
  if (!m_bmpPicture.LoadFromFile(path)) {
    HBITMAP resource = LoadBitmapW(AfxGetResourceHandle(), name);
    if (resource) m_bmpPicture.Attach(resource);
  }
  m_strPicture = name;
}

// ---- shape and painting ----------------------------------------------------

void CAdviserWnd::ComputeLayout(const RECT& client) {
  const int L = client.left, T = client.top, R = client.right, B = client.bottom;
  const int y0 = B - 101, x0 = L + 20, middle = (R - L) / 2 + x0;
  m_rcPicture.SetRect(middle + 5, y0 + 5, R - 5, y0 + 95);
  m_ptTail[0] = {x0, y0};
  m_ptTail[1] = {(R - L) / 3 + x0, y0};
  m_ptTail[2] = {middle, y0 + 50};
  m_rcBalloon.SetRect(L, T, R, B - 100);
  if (m_bFitToText && m_Text.GetSafeHwnd()) {
    const int top = m_rcBalloon.bottom - m_Text.GetContentHeight() - 15;
    if (top > m_rcBalloon.top) m_rcBalloon.top = top;
  }
}

void CAdviserWnd::UpdateRegion() {
  CRect window, client;
  GetWindowRect(&window);
  ScreenToClient(&window);
  const CPoint origin = window.TopLeft();
  GetClientRect(&client);
  ComputeLayout(client);
  m_rgnWindow.DeleteObject();
  m_rgnPicture.DeleteObject();

  if (m_bmpPicture.GetSafeHandle()) {
    CClientDC dc(this);
    if (!m_rgnPicture.CreateFromBitmap(&m_bmpPicture, &dc, kMagenta)) return;
    m_rgnPicture.OffsetRgn(m_rcPicture.left - origin.x, m_rcPicture.top - origin.y);
  } else {
    m_rgnPicture.CreateRectRgn(0, 0, 0, 0);
  }
  m_rgnWindow.CreateRectRgn(0, 0, 0, 0);
  if (m_bCollapsed || m_bDragging) {
    m_rgnWindow.CopyRgn(&m_rgnPicture);
  } else {
    if (m_Text.GetSafeHwnd())
      m_Text.MoveWindow(m_rcBalloon.left + 10, m_rcBalloon.top + 5, m_rcBalloon.Width() - 20,
                        m_rcBalloon.Height() - 10, TRUE);
    CRect balloon = m_rcBalloon;
    balloon.OffsetRect(-origin.x, -origin.y);
    POINT tail[3];
    for (int i = 0; i < 3; ++i) tail[i] = {m_ptTail[i].x - origin.x, m_ptTail[i].y - origin.y};
    CRgn balloonRgn, tailRgn, speech;
    balloonRgn.CreateRectRgnIndirect(&balloon);
    tailRgn.CreatePolygonRgn(tail, 3, WINDING);
    speech.CreateRectRgn(0, 0, 0, 0);
    speech.CombineRgn(&balloonRgn, &tailRgn, RGN_OR);
    m_rgnWindow.CombineRgn(&m_rgnPicture, &speech, RGN_OR);
  }
  // The window keeps its own copy of the shape.
  HRGN applied = ::CreateRectRgn(0, 0, 0, 0);
  ::CombineRgn(applied, m_rgnWindow, nullptr, RGN_COPY);
  SetWindowRgn(applied, TRUE);
}

BOOL CAdviserWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CAdviserWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  ComputeLayout(client);
  const COLORREF background = m_Text.GetSafeHwnd() ? m_Text.GetBackgroundColor() : g_crInfoBk;
  CBrush backBrush(background);
  CPen backPen(PS_SOLID, 1, background);
  CPen framePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
  if (!m_bCollapsed) {
    CBrush* oldBrush = dc.SelectObject(&backBrush);
    CPen* oldPen = dc.SelectObject(&framePen);
    dc.Rectangle(&m_rcBalloon);
    CRgn tail;
    tail.CreatePolygonRgn(m_ptTail, 3, WINDING);
    dc.FillRgn(&tail, &backBrush);
    dc.FrameRgn(&tail, &m_brFrame, 1, 1);
    dc.SelectObject(&backPen);
    dc.MoveTo(m_ptTail[0].x + 5, m_ptTail[0].y);
    dc.LineTo(m_ptTail[1]);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
  }
  if (m_Text.GetSafeHwnd() && (m_Text.IsWindowVisible() != 0) == (m_bCollapsed != 0))
    m_Text.ShowWindow(m_bCollapsed ? SW_HIDE : SW_SHOW);
  if (m_bmpPicture.GetSafeHandle())
    m_bmpPicture.DrawTransparent(&dc, static_cast<short>(m_rcPicture.left), static_cast<short>(m_rcPicture.top),
                                 kMagenta);
}

// ---- timer, mouse, links ---------------------------------------------------

void CAdviserWnd::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  // The user may have gone to another of the owner's windows.
  if (!m_bDragging) FollowWorkingWindow();
  if (m_bCollapsePending && m_nTextShownTime + g_nAdviceMinShowSeconds <= Now()) {
    m_bCollapsePending = FALSE;
    ShowPicture(nullptr);
  }
}

void CAdviserWnd::OnLButtonDown(UINT, CPoint point) {
  if (!m_rcPicture.PtInRect(point)) return;
  m_bCollapsedBeforeDrag = m_bCollapsed;
  m_bDragging = TRUE;
  m_bCollapsed = TRUE;
  m_bMoved = FALSE;
  m_ptDragStart = point;
  UpdateRegion();
  SetCapture();
}

void CAdviserWnd::OnMouseMove(UINT, CPoint point) {
  if (m_bDragging) {
    if (point == static_cast<const POINT&>(m_ptDragStart)) return;
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, window.left + point.x - m_ptDragStart.x, window.top + point.y - m_ptDragStart.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_bMoved = TRUE;
    return;
  }
  if (GetCapture() != this) {
    SetCapture();
    SetStatusText(m_strPictureHint);
  } else if (!m_rgnPicture.GetSafeHandle() || !m_rgnPicture.PtInRegion(point)) {
    ReleaseCapture();
    SetStatusText(nullptr);
  } else {
    SetStatusText(m_strPictureHint);
  }
}

void CAdviserWnd::OnLButtonUp(UINT, CPoint point) {
  const BOOL wasDragging = m_bDragging;
  m_bDragging = FALSE;
  ReleaseCapture();
  if (!wasDragging) return;
  if (m_bMoved) {
    m_bCollapsed = m_bCollapsedBeforeDrag;
    UpdateRegion();
    // Where the user put it is its place beside the owner from now on.
    CRect window, owner;
    if (m_bPlaced && ::GetWindowRect(OwnerHwnd(), &owner)) {
      GetWindowRect(&window);
      m_ptOwnerOffset = CPoint(window.left - owner.right, window.top - owner.bottom);
    }
  } else {
    // A click that moved nothing: the balloon state is what it was, and the
    // picture's own advice shows.
    m_bCollapsed = m_bCollapsedBeforeDrag;
    if (m_rcPicture.PtInRect(point) && m_nPictureClickId >= 0) {
      m_nCurrentAdviceId = -1;
      ShowAdviceText(m_nPictureClickId, nullptr);
    } else {
      UpdateRegion();
    }
  }
}

void CAdviserWnd::SetStatusText(LPCTSTR text) {
  auto* frame = dynamic_cast<CFrameWnd*>(AfxGetMainWnd());
  if (!frame || !frame->GetMessageBar()) return;
  if (text)
    frame->SetMessageText(text);
  else
    frame->SetMessageText(kIdleMessageId);
}

void CAdviserWnd::OnClose() {
  if (m_bClosable) Default();
}

// A switch of the look, or of the desktop's colours: the balloon, its frame
// and its text take the new ones, all from the same palette.
void CAdviserWnd::OnSysColorChange() {
  m_brFrame.DeleteObject();
  m_brFrame.CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
  m_Text.SetColors(GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_WINDOWTEXT));
  if (m_Text.GetSafeHwnd() && !m_strHTML.IsEmpty()) m_Text.SetHTMLText(m_strHTML);
  if (m_hWnd) Invalidate(FALSE);
}

BOOL CAdviserWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A click in the balloon outside any link closes it at once (the close
  // picture is such a place).
  if (LOWORD(wParam) == kTextId && reinterpret_cast<HWND>(lParam) == m_Text.GetSafeHwnd()) {
    m_nTextShownTime = 0;
    Remember(-1, nullptr);
    ShowPicture(nullptr);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

LRESULT CAdviserWnd::OnLinkClicked(WPARAM wParam, LPARAM) {
  KString link(reinterpret_cast<const TCHAR*>(wParam));
  if (!IsExternalUrl(link)) {
    if (link.Left(8) == KString(_T("#ADVISE_"))) {
      ShowAdviceText(CHTMLTag::Decimal(static_cast<const TCHAR*>(link) + 8), nullptr);
      return 0;
    }
    if (link.Left(8) == KString(_T("#NOTIFY_"))) {
      if (m_pOwner) {
        NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                     static_cast<UINT>(CHTMLTag::Decimal(static_cast<const TCHAR*>(link) + 8))};
        m_pOwner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                              reinterpret_cast<LPARAM>(&header));
      }
      return 0;
    }
    // Relative to the page the advice came from.
    const int slash = m_strAdvicePage.ReverseFind('/');
    const CString folder = slash >= 0 ? m_strAdvicePage.Left(slash) : CString();
    link = KString(_T("file://")) + static_cast<const TCHAR*>(folder) + _T("/") + link;
  }
  CWnd* main = AfxGetMainWnd();
  return main ? main->SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED,
                                  reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(link)), 0)
              : 0;
}

// ---- the owner's windows ---------------------------------------------------

HWND CAdviserWnd::OwnerHwnd() const { return m_pOwner ? m_pOwner->GetSafeHwnd() : nullptr; }

LRESULT CALLBACK CAdviserWnd::WatchWindows(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent) {
    switch (sent->message) {
      case WM_NCCREATE:
      case WM_SHOWWINDOW:
      case WM_DESTROY:
      case WM_NCDESTROY:
      case WM_MOVE:
      case WM_SIZE: {
        // An adviser may go while another one acts on the message.
        const std::vector<CAdviserWnd*> advisers = WatchingAdvisers();
        for (CAdviserWnd* adviser : advisers) {
          const auto& now = WatchingAdvisers();
          if (std::find(now.begin(), now.end(), adviser) != now.end())
            adviser->OnWatchedMessage(sent->hwnd, sent->message, sent->wParam);
        }
        break;
      }
      default: break;
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL CAdviserWnd::Follows(HWND hwnd) const {
  const HWND owner = OwnerHwnd();
  if (!hwnd || hwnd == m_hWnd || !owner) return FALSE;
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtr(hwnd, GWL_STYLE));
  if (style & WS_CHILD) return FALSE;
  // Windows the user works in have a title (frames, dialogs, sheets); tips,
  // menus and other bare pop-ups do not.
  WCHAR className[16] = {};
  ::GetClassNameW(hwnd, className, 16);
  if ((style & WS_CAPTION) != WS_CAPTION && std::u16string_view(className) != u"#32770") return FALSE;
  return ::GetAncestor(hwnd, GA_ROOTOWNER) == ::GetAncestor(owner, GA_ROOTOWNER);
}

CAdviserWnd::CFollowedWnd* CAdviserWnd::FindFollowed(HWND hwnd) {
  for (CFollowedWnd& window : m_Followed)
    if (window.hWnd == hwnd) return &window;
  return nullptr;
}

const CAdviserWnd::CFollowedWnd* CAdviserWnd::FindFollowed(HWND hwnd) const {
  for (const CFollowedWnd& window : m_Followed)
    if (window.hWnd == hwnd) return &window;
  return nullptr;
}

BOOL CAdviserWnd::IsUsable(const CFollowedWnd& window) const {
  // A window under a modal dialog is disabled; the owner counts while
  // hidden (the program may run without showing it).
  if (window.bClosing || !::IsWindowEnabled(window.hWnd)) return FALSE;
  return window.hWnd == OwnerHwnd() || ::IsWindowVisible(window.hWnd);
}

HWND CAdviserWnd::GetWorkingWindow() const {
  // What a window says while it closes is its own, and so is what a window
  // says while it is being built (a dialog's advice from its initialisation).
  for (auto it = m_Followed.rbegin(); it != m_Followed.rend(); ++it)
    if (it->bClosing) return it->hWnd;
  for (auto it = m_Followed.rbegin(); it != m_Followed.rend(); ++it)
    if (!it->bShown && !it->bStale) return it->hWnd;
  const HWND active = ::GetActiveWindow();
  if (const CFollowedWnd* window = FindFollowed(active); window && IsUsable(*window)) return active;
  for (auto it = m_Followed.rbegin(); it != m_Followed.rend(); ++it)
    if (IsUsable(*it)) return it->hWnd;
  return OwnerHwnd();
}

BOOL CAdviserWnd::IsWorkingWindow(CAdviserWnd* adviser, HWND window) {
  return adviser && adviser->m_hWnd && window && adviser->GetWorkingWindow() == window;
}

int CAdviserWnd::GetAdviceOf(HWND window) const {
  const CFollowedWnd* followed = FindFollowed(window);
  return followed ? followed->nAdvice : -2;
}

void CAdviserWnd::Remember(int id, LPCTSTR picture) {
  const HWND working = GetWorkingWindow();
  m_hAdviceWnd = working;
  if (CFollowedWnd* window = FindFollowed(working)) {
    window->nAdvice = id;
    window->strPicture = picture ? CString(picture) : m_strPicture;
  }
}

void CAdviserWnd::ShowAdviceOf(HWND hwnd) {
  const CFollowedWnd* window = FindFollowed(hwnd);
  const int id = window ? window->nAdvice : -1;
  const CString picture = window ? window->strPicture : CString();
  m_hAdviceWnd = hwnd;
  if (id != -1) {
    // Shown again even when the same id was up for the window that left.
    m_nCurrentAdviceId = -1;
    ShowAdviceText(id, picture.IsEmpty() ? nullptr : static_cast<LPCTSTR>(picture));
    return;
  }
  // That window had nothing to say: the picture alone, at once.
  m_nTextShownTime = 0;
  ShowPicture(nullptr);
}

void CAdviserWnd::FollowWorkingWindow() {
  if (!IsActive(this)) return;
  const HWND working = GetWorkingWindow();
  if (working != m_hAdviceWnd) ShowAdviceOf(working);
}

void CAdviserWnd::FollowOwner() {
  const HWND owner = OwnerHwnd();
  if (!m_hWnd) return;
  if (!owner) {
    if (m_bEnabled) ShowWindow(SW_SHOWNA);
    return;
  }
  if (!m_bEnabled || !::IsWindowVisible(owner) || ::IsIconic(owner)) {
    ShowWindow(SW_HIDE);
    return;
  }
  CRect ownerRect;
  ::GetWindowRect(owner, &ownerRect);
  if (!m_bPlaced) {
    // First shown beside a visible owner: its bottom-right corner, where the
    // screen's corner would be for a maximised owner.
    m_ptOwnerOffset = CPoint(-(kWidth + 10), -(kHeight + 30));
    m_bPlaced = TRUE;
  }
  CPoint topLeft(ownerRect.right + m_ptOwnerOffset.x, ownerRect.bottom + m_ptOwnerOffset.y);
  // Beside a small owner near the screen's edge the balloon still fits on
  // the screen.
  CRect window;
  GetWindowRect(&window);
  topLeft.x = std::max(0, std::min<int>(topLeft.x, GetSystemMetrics(SM_CXSCREEN) - window.Width()));
  topLeft.y = std::max(0, std::min<int>(topLeft.y, GetSystemMetrics(SM_CYSCREEN) - window.Height()));
  SetWindowPos(nullptr, topLeft.x, topLeft.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!IsWindowVisible()) ShowWindow(SW_SHOWNA);
}

void CAdviserWnd::OnWatchedMessage(HWND hwnd, UINT msg, WPARAM wParam) {
  if (!m_hWnd || !::IsWindow(m_hWnd) || hwnd == m_hWnd) return;
  const HWND owner = OwnerHwnd();
  if (msg == WM_SHOWWINDOW && wParam && (hwnd == owner || FindFollowed(hwnd))) {
    // A window made earlier and still never shown is not being built any
    // more: it waits hidden, and what is said now is not for it.
    for (CFollowedWnd& other : m_Followed)
      if (!other.bShown && other.hWnd != hwnd) other.bStale = TRUE;
  }
  if (hwnd == owner) {
    // The owner moved, changed size, was minimised, hidden or shown.
    if (msg == WM_MOVE || msg == WM_SIZE || msg == WM_SHOWWINDOW) FollowOwner();
    return;
  }
  if (msg == WM_NCCREATE) {
    if (Follows(hwnd) && !FindFollowed(hwnd)) {
      CFollowedWnd window;
      window.hWnd = hwnd;
      m_Followed.push_back(window);
    }
    return;
  }
  CFollowedWnd* window = FindFollowed(hwnd);
  if (!window) return;
  switch (msg) {
    case WM_SHOWWINDOW:
      if (wParam) {
        window->bShown = TRUE;
        // Above the dialog that just came up, as it is above the owner.
        if (IsWindowVisible()) ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      FollowWorkingWindow();
      break;
    case WM_DESTROY: window->bClosing = TRUE; break;
    case WM_NCDESTROY: {
      m_Followed.erase(m_Followed.begin() + (window - m_Followed.data()));
      // Its advice goes with it: the window the user is back in speaks.
      if (m_hAdviceWnd == hwnd) m_hAdviceWnd = nullptr;
      FollowWorkingWindow();
      break;
    }
    default: break;
  }
}
