/*
 * Shows advice in a speech balloon beside a picture, in a popup window cut to shape by a region.
 * The static functions check that the adviser is usable and lead to ShowAdviceText, which fetches
 * the text, wraps it in HTML and gives it to the child m_Text. ShowPicture does the reverse and
 * folds the balloon away, at once or, through m_bCollapsePending and the timer, when the text has
 * had its minimum time. m_bCollapsed steers both the region and the painting, so a change to it
 * has to be followed by UpdateRegion.
 */
#include "gui/AdviserWnd.h"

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
// When set, it may change the finished HTML, links and close picture included, before the balloon
// gets it.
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
// Replaceable, so that the minimum show time can pass without real waiting; SetClock with null
// brings the system time back.
CAdviserWnd::Clock g_clock = &SystemNow;

}  // namespace

void CAdviserWnd::SetClock(Clock clock) { g_clock = clock ? clock : &SystemNow; }
int64_t CAdviserWnd::Now() { return g_clock(); }

CAdviserWnd::CAdviserWnd(CWnd* owner)
    : m_brFrame(GetSysColor(COLOR_WINDOWFRAME)), m_Text(g_crInfoBk, GetSysColor(COLOR_WINDOWTEXT)) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  // A fixed 266 by 350 window near the lower right corner: on a 1920 by 1080 screen it spans 1644
  // to 1910 across and 700 to 1050 down.
  const CRect rect(w - 276, h - 380, w - 10, h - 30);
  m_strPictureHint = static_cast<const TCHAR*>(GetLangText(kPictureHintText));
  // The window region cuts away what a frame would be, so the window has
  // none; as a window owned by another it has no task-bar entry, which a
  // tool window is here.
  if (!CreateEx(WS_EX_TOOLWINDOW, nullptr, _T("adviser"), WS_POPUP, rect, owner, 0)) return;
  ShowWindow(SW_HIDE);
  m_pOwner = owner;
  m_strDefaultPicture = kThinkPicture;
  m_nPictureClickId = kPictureClickAdvice;
  if (g_pLangManager) {
    g_strAdviserMore = static_cast<const TCHAR*>(GetLangText(kMoreLinkText));
    g_strAdviserNext = static_cast<const TCHAR*>(GetLangText(kNextLinkText));
  }
  // Made only for its constructor, which reads the stored limit; the page is never shown.
  CAdviserSettigsPage settings;
  g_AdviseCounts.SetLimit(settings.m_nShowLimit);
  m_bFitToText = TRUE;
  m_bEnabled = FALSE;
}

CAdviserWnd::~CAdviserWnd() {
  // Destroyed here, while the members that the message handlers use still exist; they would be
  // gone by the time the base destructor runs.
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
  // The class must be registered before a window can be created under its name; the text child
  // made in OnCreate uses the same class.
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CWnd::PreCreateWindow(cs);
}

int CAdviserWnd::OnCreate(LPCREATESTRUCT) {
  if (Default() == -1) return -1;
  // Called before the text child exists because it computes m_rcBalloon, from which the child's
  // rectangle is taken.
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
  adviser->ShowWindow(enable ? SW_SHOW : SW_HIDE);
}

void CAdviserWnd::SetFitToText(CAdviserWnd* adviser, BOOL fit) {
  if (adviser) adviser->m_bFitToText = fit;
}

int CAdviserWnd::GetCurrentAdviceId(CAdviserWnd* adviser) { return adviser ? adviser->m_nCurrentAdviceId : -1; }

CAdviseDatabase* CAdviserWnd::GetAdviseDatabase(CAdviserWnd* adviser) {
  return adviser && adviser->m_hWnd ? &adviser->m_Database : nullptr;
}

// An adviser that is missing or disabled gives TRUE and counts nothing, so callers need no check
// of their own.
BOOL CAdviserWnd::ShowAdviceWithPicture(CAdviserWnd* adviser, int id, BOOL count, LPCTSTR picture) {
  if (!IsActive(adviser)) return TRUE;
  adviser->SetTopmost(TRUE);
  BOOL result;
  // The count is tested before it is raised: with a limit of 3 and counting on, the text shows on
  // the first three calls, and from the fourth on id 0 is looked up in its place.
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
  // The request has to come first, since ShowAdviceText uses it while building the text and then
  // clears it.
  adviser->RequestNextLink();
  return ShowAdvice(adviser, id, FALSE);
}

void CAdviserWnd::ShowThinking(CAdviserWnd* adviser) {
  if (!IsActive(adviser)) return;
  adviser->ShowPicture(kThinkPicture);
  adviser->SetTopmost(FALSE);
}

BOOL CAdviserWnd::ShowDefaultAdvice(CAdviserWnd* adviser) {
  if (!IsActive(adviser)) return FALSE;
  // Id -1 stands for no advice. If none is current, ShowAdviceText returns at once; otherwise the
  // lookup, when it finds nothing, folds the balloon.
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
  const BOOL pictureChanged = picture && m_strPicture != CString(picture);
  // Asking again for what is already on show changes nothing, and in particular does not restart
  // the minimum show time. A null picture means keep the present one.
  if (id == m_nCurrentAdviceId && !pictureChanged) return TRUE;
  KString page;
  BOOL anchor = FALSE;
  KString text = m_Database.GetAdvice(static_cast<unsigned>(id), &page, &anchor);
  if (!page.IsEmpty()) m_strAdvicePage = static_cast<const TCHAR*>(page);
  if (text.IsEmpty()) {
    // With the time at 0 the minimum has long passed, so ShowPicture folds the old text away at
    // once instead of waiting.
    m_nTextShownTime = 0;
    if (!m_bCollapsed || pictureChanged) ShowPicture(picture);
    m_bNextLink = FALSE;
    return FALSE;
  }
  KString html = text;
  if (anchor && !page.IsEmpty()) {
    KString more;
    // Only the file name goes into the link; OnLinkClicked puts the folder of m_strAdvicePage back
    // in front of it.
    more.Format(_T(" <A HREF=\"%s#ADVISE_%d\">%s</A>"), GetShortFileName(page), id,
                static_cast<const TCHAR*>(g_strAdviserMore));
    html += more;
  }
  if (m_bNextLink) {
    KString next;
    // The number in this link comes back in OnLinkClicked, which sends it to the owner as the code
    // of a WM_NOTIFY.
    next.Format(_T("</p><p><A HREF=\"#NOTIFY_%d\">%s</A>"), kNextAdviceCode,
                static_cast<const TCHAR*>(g_strAdviserNext));
    html += next;
  }
  html = KString(_T("<TABLE><TR><TD>")) + html + _T("</TD><TD WIDTH=16><IMG SRC=\"IDB_ADV_CLOSE\"></TD></TR></TABLE>");
  LoadPicture(picture);
  if (g_pfnAdviceFilter) g_pfnAdviceFilter(html);
  // Kept after filtering, so that OnSysColorChange can lay out the same text again.
  m_strHTML = html;
  // Has to precede UpdateRegion, which sizes the balloon by the height of the new content.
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
  // A fold still waiting belonged to the previous text and must not close this one.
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
  // A text shown at second 100 with a minimum of 4 stays until 104. Before that the wish is only
  // noted, and OnTimer repeats the call.
  if (m_nTextShownTime + g_nAdviceMinShowSeconds > Now()) {
    m_bCollapsePending = TRUE;
    return;
  }
  m_bCollapsed = TRUE;
  // Forgetting the id lets the same advice be shown again; otherwise ShowAdviceText would take it
  // for still visible.
  m_nCurrentAdviceId = -1;
  UpdateRegion();
  Invalidate(FALSE);
}

void CAdviserWnd::LoadPicture(LPCTSTR name) {
  if (!name || m_strPicture == CString(name)) return;
  m_bmpPicture.DeleteObject();
  CString file(name);
  // Drops the "IDB_" prefix: "IDB_SAD_ADVISER" becomes "sad_adviser.bmp". Such a file in the
  // program folder wins over the built-in resource of the same name.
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
  // In a client area of 266 by 350, y0 is 249, x0 is 20 and middle is 153. The picture then spans
  // 158 to 261 across and 254 to 344 down, and the balloon ends at 250, overlapping the tail's
  // base by a pixel so that the two join.
  const int y0 = B - 101, x0 = L + 20, middle = (R - L) / 2 + x0;
  m_rcPicture.SetRect(middle + 5, y0 + 5, R - 5, y0 + 95);
  m_ptTail[0] = {x0, y0};
  m_ptTail[1] = {(R - L) / 3 + x0, y0};
  m_ptTail[2] = {middle, y0 + 50};
  m_rcBalloon.SetRect(L, T, R, B - 100);
  if (m_bFitToText && m_Text.GetSafeHwnd()) {
    // The bottom edge stays and the top moves: a content height of 80 puts the top at 250 - 80 -
    // 15 = 155. A text too tall for the window leaves the full height.
    const int top = m_rcBalloon.bottom - m_Text.GetContentHeight() - 15;
    if (top > m_rcBalloon.top) m_rcBalloon.top = top;
  }
}

void CAdviserWnd::UpdateRegion() {
  CRect window, client;
  GetWindowRect(&window);
  ScreenToClient(&window);
  // A window region is measured from the window's corner, the layout from the client area's. This
  // is the window corner in client coordinates, subtracted from each shape below.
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
    // An empty region, not a missing one, so that the combining below still has a valid operand.
    m_rgnPicture.CreateRectRgn(0, 0, 0, 0);
  }
  m_rgnWindow.CreateRectRgn(0, 0, 0, 0);
  // During a drag only the picture is left visible, whatever the balloon's state.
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
  // The system owns the region handle after this call, so it must be neither deleted nor used
  // again here.
  SetWindowRgn(applied, TRUE);
}

// Reports the background as done; OnPaint fills what the region leaves visible.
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
    // Draws over the frame between balloon and tail in the background colour, so that the two look
    // like one shape.
    dc.MoveTo(m_ptTail[0].x + 5, m_ptTail[0].y);
    dc.LineTo(m_ptTail[1]);
    // The pens and brushes are destroyed before dc at the end of the function, so they must not
    // stay selected in it.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
  }
  // The child is switched only when its visibility disagrees with the balloon, so an ordinary
  // repaint does not call ShowWindow.
  if (m_Text.GetSafeHwnd() && (m_Text.IsWindowVisible() != 0) == (m_bCollapsed != 0))
    m_Text.ShowWindow(m_bCollapsed ? SW_HIDE : SW_SHOW);
  if (m_bmpPicture.GetSafeHandle())
    m_bmpPicture.DrawTransparent(&dc, static_cast<short>(m_rcPicture.left), static_cast<short>(m_rcPicture.top),
                                 kMagenta);
}

// ---- timer, mouse, links ---------------------------------------------------

void CAdviserWnd::OnTimer(UINT_PTR id) {
  if (id != kTimerId) return;
  // The exact opposite of the test in ShowPicture, so the call below folds the balloon instead of
  // putting it off again.
  if (m_bCollapsePending && m_nTextShownTime + g_nAdviceMinShowSeconds <= Now()) {
    m_bCollapsePending = FALSE;
    ShowPicture(nullptr);
  }
}

void CAdviserWnd::OnLButtonDown(UINT, CPoint point) {
  if (!m_rcPicture.PtInRect(point)) return;
  // Saved before the drag forces the folded look, so that releasing the button can bring the
  // balloon back.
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
    // A move message can arrive without any movement; ignoring it keeps a plain click from
    // counting as a drag.
    if (point == static_cast<const POINT&>(m_ptDragStart)) return;
    CRect window;
    GetWindowRect(&window);
    // The point is relative to the window, which follows the mouse, so the start point stays valid
    // throughout. Grabbed at (10, 10), a move to (13, 12) shifts the window by 3 and 2.
    SetWindowPos(nullptr, window.left + point.x - m_ptDragStart.x, window.top + point.y - m_ptDragStart.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_bMoved = TRUE;
    return;
  }
  // The first move captures the mouse, so that moves outside the window still arrive and the hint
  // can be taken back when the pointer leaves the picture.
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
  // Cleared before UpdateRegion runs, which would otherwise go on cutting the window down to the
  // picture.
  m_bDragging = FALSE;
  ReleaseCapture();
  if (!wasDragging) return;
  if (m_bMoved) {
    m_bCollapsed = m_bCollapsedBeforeDrag;
    UpdateRegion();
  } else {
    // A click that moved nothing: the balloon state is what it was, and the
    // picture's own advice shows.
    m_bCollapsed = m_bCollapsedBeforeDrag;
    if (m_rcPicture.PtInRect(point) && m_nPictureClickId >= 0) {
      // If the picture's advice were already current, ShowAdviceText would return early and leave
      // the window in its drag shape.
      m_nCurrentAdviceId = -1;
      ShowAdviceText(m_nPictureClickId, nullptr);
    } else {
      UpdateRegion();
    }
  }
}

// A null text restores the frame's idle prompt. Without a frame window that has a message bar
// nothing happens.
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
  // The text is set again to be laid out in the new colours. On the call from OnCreate there is
  // none yet.
  if (m_Text.GetSafeHwnd() && !m_strHTML.IsEmpty()) m_Text.SetHTMLText(m_strHTML);
  if (m_hWnd) Invalidate(FALSE);
}

BOOL CAdviserWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A click in the balloon outside any link closes it at once (the close
  // picture is such a place).
  if (LOWORD(wParam) == kTextId && reinterpret_cast<HWND>(lParam) == m_Text.GetSafeHwnd()) {
    // Cancels the rest of the minimum show time, which would otherwise delay the fold.
    m_nTextShownTime = 0;
    ShowPicture(nullptr);
    return TRUE;
  }
  return CWnd::OnCommand(wParam, lParam);
}

LRESULT CAdviserWnd::OnLinkClicked(WPARAM wParam, LPARAM) {
  KString link(reinterpret_cast<const TCHAR*>(wParam));
  if (!IsExternalUrl(link)) {
    if (link.Left(8) == KString(_T("#ADVISE_"))) {
      // Goes past the show counts, so a followed link opens its advice even when the limit is
      // reached, and the showing is not counted.
      ShowAdviceText(CHTMLTag::Decimal(static_cast<const TCHAR*>(link) + 8), nullptr);
      return 0;
    }
    if (link.Left(8) == KString(_T("#NOTIFY_"))) {
      if (m_pOwner) {
        NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                     static_cast<UINT>(CHTMLTag::Decimal(static_cast<const TCHAR*>(link) + 8))};
        // SendMessage returns only after the owner has handled the message, so the header may live
        // on the stack.
        m_pOwner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                              reinterpret_cast<LPARAM>(&header));
      }
      return 0;
    }
    // Relative to the page the advice came from.
    const int slash = m_strAdvicePage.ReverseFind('/');
    const CString folder = slash >= 0 ? m_strAdvicePage.Left(slash) : CString();
    // A link to more.htm in an advice from /help/tips.htm becomes a file URL for /help/more.htm.
    link = KString(_T("file://")) + static_cast<const TCHAR*>(folder) + _T("/") + link;
  }
  CWnd* main = AfxGetMainWnd();
  return main ? main->SendMessage(FormatTextOutCtrl_LINK_WAS_CLICKED,
                                  reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(link)), 0)
              : 0;
}
