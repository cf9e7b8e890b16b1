/*
 * Shows a tour file page by page and follows the links in it. OpenTourFile stores the file and
 * calls ShowPage, which reads the whole file again for each page, picks out the wanted one, hands
 * its HTML to the text control and sets which buttons are visible. The buttons arrive in OnCommand
 * and go through GoToPage, which follows the page's own URL or steps by one page. Clicked links
 * arrive in OnTextLink, and OnLinkClicked sorts them by prefix, so a link may lead back to
 * OpenTourFile or GoToPage.
 */
#include "gui/TourWnd.h"

#include <string>

#include "gui/Globals.h"
#include "gui/HelpPages.h"
#include "gui/HTMLCtrl.h"
#include "gui/HTMLTag.h"
#include "gui/LangFile.h"
#include "gui/RegisteredMessages.h"
#include "gui/TourWndClass.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/PathUtil.h"

void (*g_pfnTourPageFilter)(KString& html) = nullptr;

namespace {

// Which buttons the page allows; ShowPage can still hide an allowed one that has nowhere to go.
enum class Buttons { Both, None, NextOnly, BackOnly };

bool StartsWith(const KString& text, const TCHAR* prefix) {
  const int length = KStrLen(prefix);
  return text.GetLength() >= length && text.Left(length) == KString(prefix);
}

// The file's lines as the tour reads them: at most 8191 bytes each, line
// ends cut, converted from the ANSI code page.
bool ReadLines(const TCHAR* path, KStringArray& lines) {
  CAutoCloseFileHandle file = CFileAPI::open(path, _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
  if (file.IsFailed()) return false;
  std::string data;
  char buffer[8192];
  for (int got; (got = CFileAPI::read(file, buffer, sizeof buffer)) > 0;) data.append(buffer, static_cast<size_t>(got));
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\n', at);
    size_t length = (end == std::string::npos ? data.size() : end + 1) - at;
    // A longer line is split, not shortened: 10000 bytes become lines of 8191 and 1809, and the
    // second is then judged by its own beginning.
    if (length > 8191) length = 8191;
    std::string line = data.substr(at, length);
    at += length;
    // CutLineEnd gets only a pointer and cannot change the string's size, so the conversion below
    // reads c_str() up to the terminator.
    CutLineEnd(line.data());
    lines.Add(KString::GetStringFromANSI(line.c_str(), CP_ACP));
  }
  return true;
}

}  // namespace

// Call this only while handling WM_PAINT: CPaintDC begins and ends the window's painting. Without
// a text control window the brush falls back to g_crInfoBk.
void PaintCtrlBackground(CWnd* window, const RECT& rect, CFormatTextOutCtrl* text) {
  CPaintDC dc(window);
  CBrush brush(text && text->GetSafeHwnd() ? text->GetBackgroundColor() : g_crInfoBk);
  dc.FillRect(&rect, &brush);
  if (text && text->GetSafeHwnd()) text->Invalidate(TRUE);
}

CTourWnd::CTourWnd() : m_Text(g_crInfoBk, GetSysColor(COLOR_WINDOWTEXT)), m_ManualToolBar(nullptr) {}

// The window is destroyed while this object's members still exist, as messages sent during
// destruction may use them.
CTourWnd::~CTourWnd() {
  if (m_hWnd) DestroyWindow();
}

const MessageMap* CTourWnd::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CTourWnd>(CBasePanelView::GetMessageMap())
                                    .On(WM_CREATE, &CTourWnd::OnCreate)
                                    .On(WM_SIZE, &CTourWnd::OnSize)
                                    .On(WM_PAINT, &CTourWnd::OnPaint)
                                    .On(WM_ERASEBKGND, &CTourWnd::OnEraseBkgnd)
                                    .On(WM_SYSCOLORCHANGE, &CTourWnd::OnSysColorChange)
                                    .Registered(FormatTextOutCtrl_LINK_WAS_CLICKED, &CTourWnd::OnTextLink);
  return &map;
}

BOOL CTourWnd::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CBasePanelView::PreCreateWindow(cs);
}

int CTourWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CBasePanelView::OnCreate(cs) == -1) return -1;
  // The order fixes identity: Next becomes index 0 with id 12000, Back index 1 with id 12001.
  // Refresh, ShowPage and OnCommand rely on it. The rectangles are empty because Refresh places
  // the buttons.
  AddButton(_T("Next"), CRect());
  AddButton(_T("Back"), CRect());
  if (!m_Text.Create(kTourWndClassName, _T(""), WS_CHILD | WS_VISIBLE, CRect(), this, kTextId)) return -1;
  // The look the program applied at its start (a dark one) changed the
  // colours since g_crInfoBk was taken: background and text come from the
  // one palette in force, or the text may vanish on its background.
  OnSysColorChange();
  Refresh(FALSE);
  return 0;
}

void CTourWnd::AddButton(LPCTSTR text, const RECT& rect) {
  auto* button = new CTourButtonWnd;
  // The id comes from the count before this button is added, so ids follow the array's indexes.
  const UINT id = kNextButton + static_cast<UINT>(m_Buttons.GetSize());
  button->Create(kTourWndClassName, text, WS_CHILD | WS_VISIBLE, rect, this, id);
  button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)));
  m_Buttons.Add(button);
}

CTourButtonWnd* CTourWnd::GetButton(int index) const {
  return index >= 0 && index < m_Buttons.GetSize() ? static_cast<CTourButtonWnd*>(m_Buttons.GetAt(index)) : nullptr;
}

CRect CTourWnd::GetContentRect() const {
  CRect rect;
  GetClientRect(&rect);
  if (m_ManualToolBar.GetSafeHwnd()) {
    CRect bar;
    m_ManualToolBar.GetClientRect(&bar);
    rect.top += bar.Height();
  }
  return rect;
}

BOOL CTourWnd::Refresh(BOOL) {
  // The tool bar is created by the first Refresh, before GetContentRect takes its height off the
  // top.
  if (!m_ManualToolBar.GetSafeHwnd()) m_ManualToolBar.CreateManualPageToolBar(this);
  const CRect c = GetContentRect();
  // With a content area 400 wide from y 26 to 300, Back sits at (80, 240) and Next at (160, 240).
  // The text runs from y 31 to 235, ending 5 pixels above the buttons.
  if (CTourButtonWnd* back = GetButton(1)) back->MoveWindow(c.left + 80, c.bottom - 60, 70, 20);
  if (CTourButtonWnd* next = GetButton(0)) next->MoveWindow(c.left + 160, c.bottom - 60, 70, 20);
  if (m_Text.GetSafeHwnd()) m_Text.MoveWindow(c.left + 5, c.top + 5, c.Width() - 10, c.Height() - 70);
  return TRUE;
}

void CTourWnd::OnSize(UINT, int, int) {
  if (m_ManualToolBar.GetSafeHwnd()) m_ManualToolBar.AdjustButtons();
  Refresh(FALSE);
}

// TRUE tells Windows that the background is done; OnPaint fills it, which avoids a flicker between
// the two.
BOOL CTourWnd::OnEraseBkgnd(CDC*) { return TRUE; }

void CTourWnd::OnPaint() { PaintCtrlBackground(this, GetContentRect(), &m_Text); }

void CTourWnd::OnSysColorChange() {
  m_Text.SetColors(GetSysColor(COLOR_INFOBK), GetSysColor(COLOR_WINDOWTEXT));
  // m_strHTML has already been through the page filter, so it goes straight to the control;
  // SetPageHTML would filter it a second time.
  if (m_Text.GetSafeHwnd()) m_Text.SetHTMLText(m_strHTML);
  Invalidate(TRUE);
}

void CTourWnd::SetPageHTML(const KString& html) {
  KString text = html;
  if (g_pfnTourPageFilter) g_pfnTourPageFilter(text);
  m_strHTML = text;
  m_Text.SetHTMLText(text);
  Invalidate(TRUE);
}

BOOL CTourWnd::OpenTourFile(const TCHAR* path, unsigned page) {
  m_strTourFile = path ? path : _T("");
  // No page has this number, so ShowPage sees a change and sets the text even when the new file
  // opens at the same page number as the old.
  m_nCurrentPage = -1;
  return ShowPage(page);
}

BOOL CTourWnd::ShowPage(unsigned wanted) {
  const int32_t oldPage = m_nCurrentPage;
  KStringArray lines;
  if (m_strTourFile.IsEmpty() || !ReadLines(m_strTourFile, lines)) return FALSE;
  // Page 0 means the first page, so stepping back from page 1 stays on page 1.
  m_nCurrentPage = static_cast<int32_t>(wanted ? wanted : 1);
  KString screenText;
  screenText.Format(_T("%ux%u"), static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)),
                static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
  const CString screen(static_cast<const TCHAR*>(screenText));
  unsigned pageCount = 0;
  bool endReached = false;
  int asIs = 0;
  KString body, caption, image, resolution;
  Buttons buttons = Buttons::Both;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    if (StartsWith(line, _T("CAPTION="))) {
      // A caption closes the page before it, so resolution here belongs to that earlier page. If
      // it does not match the screen, the counter stays and the starting page takes over its
      // number: with page 1 marked 1280x1024 on a 1920x1080 screen, the second caption becomes
      // page 1.
      if (resolution.IsEmpty() || CString(static_cast<const TCHAR*>(resolution)) == screen) {
        ++pageCount;
        endReached = false;
        // The caption after the wanted page ends the search before anything is reset. For page 2
        // that is the caption that raises the count to 3.
        if (static_cast<unsigned>(m_nCurrentPage) + 1 == pageCount) break;
      }
      body.Empty();
      resolution.Empty();
      caption = line.Mid(8);
      buttons = Buttons::Both;
      m_strBackUrl.Empty();
      m_strNextUrl.Empty();
      asIs = 0;
    } else if (StartsWith(line, _T("IMAGE="))) {
      image = line.Mid(6);
    } else if (StartsWith(line, _T("BUTTONS="))) {
      const KString value = line.Mid(8);
      if (CompareStringsNoCase(value, _T("none")) == 0) buttons = Buttons::None;
      else if (CompareStringsNoCase(value, _T("next")) == 0) buttons = Buttons::NextOnly;
      else if (CompareStringsNoCase(value, _T("back")) == 0) buttons = Buttons::BackOnly;
    } else if (StartsWith(line, _T("BACK_URL="))) {
      m_strBackUrl = static_cast<const TCHAR*>(line.Mid(9));
    } else if (StartsWith(line, _T("NEXT_URL="))) {
      m_strNextUrl = static_cast<const TCHAR*>(line.Mid(9));
    } else if (StartsWith(line, _T("AS_IS_HTML="))) {
      asIs = CHTMLTag::Decimal(static_cast<const TCHAR*>(line) + 11);
    } else if (StartsWith(line, _T("RESOLUTION="))) {
      resolution = line.Mid(11);
    } else {
      body += line;
      body += _T("\n");
      // Cleared again by a caption that is counted, so it is still set after the loop when the
      // last page was read to its end.
      endReached = true;
    }
  }
  // Past the end, the loop has kept the last page's content and only the number needs lowering:
  // page 7 of 3 becomes 3. A file without captions gives page 0.
  if (static_cast<unsigned>(m_nCurrentPage) > pageCount) m_nCurrentPage = static_cast<int32_t>(pageCount);
  // On an unchanged page the text is left alone, while the end message and the buttons below are
  // still handled.
  if (m_nCurrentPage != oldPage) {
    if (asIs)
      SetPageHTML(body);
    else
      SetPageHTML(KString(_T("<TABLE><TR><TD WIDTH=\"75\"><IMG TRANSPARENT=\"#FF00FF\" SRC=\"")) + image +
                  _T("\"></TD><TD><BIG><B>") + caption + _T("</B></BIG><BR>") + body + _T("</TD></TR></TABLE>"));
  }
  if (endReached)
    if (CWnd* main = AfxGetMainWnd()) main->SendMessage(FINISH_TOUR_MESSAGE, kTourEnd, 0);
  // Next disappears at the end of the tour unless the page has a NEXT_URL, and Back likewise on
  // page 1 without a BACK_URL. The page's BUTTONS value hides a button even where a URL is set.
  if (CTourButtonWnd* next = GetButton(0))
    next->ShowWindow((m_strNextUrl.IsEmpty() && endReached) || buttons == Buttons::None ||
                             buttons == Buttons::BackOnly
                         ? SW_HIDE
                         : SW_SHOW);
  if (CTourButtonWnd* back = GetButton(1))
    back->ShowWindow((m_strBackUrl.IsEmpty() && m_nCurrentPage == 1) || buttons == Buttons::None ||
                             buttons == Buttons::NextOnly
                         ? SW_HIDE
                         : SW_SHOW);
  return TRUE;
}

LRESULT CTourWnd::GoToPage(int delta, const CString& url) {
  // A URL set by the page takes the place of the step by delta.
  if (!url.IsEmpty()) return OnLinkClicked(url);
  ShowPage(static_cast<unsigned>(m_nCurrentPage + delta));
  return 0;
}

BOOL CTourWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The comma drops GoToPage's result: the command counts as handled wherever the step led.
  if (id == kNextButton) return GoToPage(+1, m_strNextUrl), TRUE;
  if (id == kBackButton) return GoToPage(-1, m_strBackUrl), TRUE;
  return CBasePanelView::OnCommand(wParam, lParam);
}

LRESULT CTourWnd::OnTextLink(WPARAM wParam, LPARAM) {
  // wParam points to the link's text; it is copied before the link is followed, as that may
  // replace the page.
  return OnLinkClicked(CString(reinterpret_cast<const TCHAR*>(wParam)));
}

LRESULT CTourWnd::OnLinkClicked(const CString& text) {
  // This copy is needed: text may be m_strNextUrl or m_strBackUrl, which ShowPage empties while
  // the link is still being handled.
  KString link(text.GetString());
  CWnd* owner = GetOwner() ? GetOwner() : GetParent();
  if (!IsExternalUrl(link)) {
    if (StartsWith(link, _T("#NOTIFY_"))) {
      if (owner) {
        // The number after the prefix becomes the notification code: "#NOTIFY_5" sends code 5.
        NMHDR header{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                     static_cast<UINT>(CHTMLTag::Decimal(static_cast<const TCHAR*>(link) + 8))};
        owner->SendMessage(WM_NOTIFY, static_cast<WPARAM>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)),
                           reinterpret_cast<LPARAM>(&header));
      }
      return 0;
    }
    if (StartsWith(link, _T("#MANUAL_"))) {
      const KString topic = link.Mid(8);
      // The topic pointer holds only until SendMessage returns, so a receiver that needs it later
      // must copy the text.
      if (owner) owner->SendMessage(FINISH_TOUR_MESSAGE, kTourManual, reinterpret_cast<LPARAM>(static_cast<const TCHAR*>(topic)));
      return 0;
    }
    if (StartsWith(link, _T("#OPENTOURFILE_"))) {
      KStringArray parts;
      // "#OPENTOURFILE_intro.txt#3" opens intro.txt at page 3; without "#3" the page is 0, which
      // ShowPage takes as the first.
      link.Mid(14).DivideOnParts(parts, '#');
      if (parts.GetSize() == 0) return 0;
      // An absolute path is taken as it is; any other name is a file of the
      // program folder.
      const KString file = !parts[0].IsEmpty() && parts[0][0] == '/' ? parts[0] : GetProgramFolderFileName(parts[0]);
      const int page = parts.GetSize() > 1 ? CHTMLTag::Decimal(parts[1]) : 0;
      OpenTourFile(file, static_cast<unsigned>(page < 0 ? 0 : page));
      return 0;
    }
    // These two links act like the buttons, including the page's own URLs.
    if (CompareStringsNoCase(link, _T("javascript:back()")) == 0) return GoToPage(-1, m_strBackUrl);
    if (CompareStringsNoCase(link, _T("javascript:next()")) == 0) return GoToPage(+1, m_strNextUrl);
    link = KString(_T("file://")) + GetProgramFolderFileName(link);
  }
  OpenUrl(m_hWnd, link);
  return 0;
}
