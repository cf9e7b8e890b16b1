/*
 * Fills an HTML control with a summary of a set's session data and turns button clicks into
 * messages for the main window. OnCreate makes the buttons and then the page, and Layout places
 * them again on each resize. Refresh loads the data and passes the built text to SetPageText,
 * which keeps a copy so that a colour change can parse it again without loading. OnCommand hands
 * button ids to OnButton, which asks the main window to run the set or show another tab, or opens
 * the order address.
 */
#include "shell/BackupSetStatusPage.h"

#include <algorithm>

#include "engine/base/ReserveState.h"
#include "engine/base/URLEncoder.h"
#include "gui/ControlTip.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/TourWnd.h"
#include "gui/TourWndClass.h"
#include "platform/ui/WinApp.h"
#include "shell/CachedSessionInformation.h"
#include "shell/StatusPageText.h"

namespace {

// The position is the button's index, and its id is kFirstButton plus that index. OnButton's cases
// rely on this order.
constexpr int kButtonTexts[CBackupSetStatusPage::kButtonCount] = {2460, 2461, 2462, 3002};
constexpr UINT kRunRegular = 32804, kRunFull = 32805;
constexpr int kAskRunType = 28027;
// The tab a "#NOTIFY_5" record asks the main frame to show.
constexpr UINT kShowSetTab = 5;

// What the main frame gets for the saved-files and log buttons: the
// notification of a "#NOTIFY_5" link, with the index of the tab to show.
struct StatusPageNotify {
  // Must stay the first member: the receiver of WM_NOTIFY gets the record's address as a pointer
  // to NMHDR.
  NMHDR header;
  int index;
};

}  // namespace

CBackupSetStatusPage::CBackupSetStatusPage()
    : m_Page(::GetSysColor(COLOR_INFOBK), ::GetSysColor(COLOR_WINDOWTEXT)) {}

CBackupSetStatusPage::~CBackupSetStatusPage() = default;

const MessageMap* CBackupSetStatusPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CBackupSetStatusPage>(CBasePanelView::GetMessageMap())
                                    .On(WM_CREATE, &CBackupSetStatusPage::OnCreate)
                                    .On(WM_SIZE, &CBackupSetStatusPage::OnSize)
                                    .On(WM_PAINT, &CBackupSetStatusPage::OnPaint)
                                    .On(WM_ERASEBKGND, &CBackupSetStatusPage::OnEraseBkgnd)
                                    .On(WM_SYSCOLORCHANGE, &CBackupSetStatusPage::OnSysColorChange);
  return &map;
}

BOOL CBackupSetStatusPage::PreCreateWindow(CREATESTRUCT& cs) {
  if (!RegisterTourWndClass()) return FALSE;
  cs.lpszClass = kTourWndClassName;
  return CBasePanelView::PreCreateWindow(cs);
}

int CBackupSetStatusPage::OnCreate(LPCREATESTRUCT cs) {
  if (CBasePanelView::OnCreate(cs) == -1) return -1;
  // When the branding hides the buttons, m_Buttons stays null, so code that uses the array must
  // test each entry.
  if (!(g_pOEMInfo && g_pOEMInfo->HIDE_BACKUP_SET_STATUS_BUTTONS)) {
    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    for (int i = 0; i < kButtonCount; ++i) {
      auto button = std::make_unique<CButton>();
      if (!button->Create(u"Button", CString(static_cast<const TCHAR*>(GetLangText(kButtonTexts[i]))),
                          WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(), this, kFirstButton + static_cast<UINT>(i)))
        return -1;
      button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      m_Buttons[i] = std::move(button);
    }
    // The order button is hidden, not left out, so Layout still moves it. As the last in the row
    // it leaves no hole.
    if (!g_pOEMInfo || g_pOEMInfo->ORDER_BACKUP_MEDIA_URL.IsEmpty()) m_Buttons[3]->ShowWindow(SW_HIDE);
  }
  // Layout does nothing until the page has a window, so the page must be created before the call
  // below.
  if (!m_Page.Create(kTourWndClassName, _T(""), WS_CHILD | WS_VISIBLE, CRect(), this, kPageId)) return -1;
  Layout();
  return 0;
}

CButton* CBackupSetStatusPage::GetButton(int index) const {
  return index >= 0 && index < kButtonCount ? m_Buttons[index].get() : nullptr;
}

// The width is the step from one button to the next and includes the gap: 150 gives a button 140
// wide.
int CBackupSetStatusPage::GetButtonWidth(int screenWidth) { return screenWidth <= 800 ? 100 : 150; }

void CBackupSetStatusPage::Layout() {
  if (!m_Page.GetSafeHwnd()) return;
  const CRect content = GetContentRect();
  const int w = GetButtonWidth(::GetSystemMetrics(SM_CXSCREEN));
  // With content from 0 to 500 in height, left at 0 and w = 150, the first button spans x 75 to
  // 215 and y 400 to 425. The second starts at x 225 and the page ends at 395.
  CRect button(content.left + kButtonIndent, content.bottom - kButtonsAboveBottom, content.left + kButtonIndent + w - kButtonGap,
               content.bottom - kButtonsAboveBottom + kButtonHeight);
  for (auto& b : m_Buttons) {
    if (!b) continue;
    b->MoveWindow(button, TRUE);
    button.OffsetRect(w, 0);
  }
  // The page leaves the buttons' band free also when they are hidden.
  CRect page = content;
  // OffsetRect moved the rectangle sideways only, so its top is still that of the row. The maximum
  // keeps the page's height from going negative in a pane less than 105 high.
  page.bottom = std::max(static_cast<int>(content.top), static_cast<int>(button.top) - kPageGap);
  m_Page.MoveWindow(page, TRUE);
}

void CBackupSetStatusPage::OnSize(UINT, int cx, int) {
  // A pane without width keeps its last layout.
  if (cx <= 0) return;
  Layout();
}

// Reports the background as erased, since OnPaint draws it; erasing here as well would flicker.
BOOL CBackupSetStatusPage::OnEraseBkgnd(CDC*) { return TRUE; }

void CBackupSetStatusPage::OnPaint() {
  CRect area = GetContentRect();
  area.top -= 3;
  PaintCtrlBackground(this, area, &m_Page);
}

void CBackupSetStatusPage::OnSysColorChange() {
  m_Page.SetColors(::GetSysColor(COLOR_INFOBK), ::GetSysColor(COLOR_WINDOWTEXT));
  if (m_Page.GetSafeHwnd()) SetPageText(m_strPageText);
  Invalidate(FALSE);
}

BOOL CBackupSetStatusPage::Refresh(BOOL) {
  // Without a set the page keeps its present text.
  if (!m_pSet) return 1;
  BeginWaitCursor();
  CCachedSessionInformation info(m_pSet);
  info.Load();
  SetPageText(CStatusPageText::Build(info, CReserveState::confInfo.m_strUserName,
                                     CReserveState::confInfo.m_strServerName));
  SetControlTip(m_PageTip, this, &m_Page, CString(static_cast<const TCHAR*>(info.NextRunNote)));
  EndWaitCursor();
  return 1;
}

BOOL CBackupSetStatusPage::NeedsRefresh() {
  return m_pSet && IsFileChangedSinceRefresh(m_pSet->GetLogFileName());
}

void CBackupSetStatusPage::SetPageText(const KString& text) {
  m_strPageText = text;
  m_Page.SetHTMLText(text);
  m_Page.Invalidate();
}

KString CBackupSetStatusPage::GetOrderMediaAddress() const {
  if (!g_pOEMInfo || g_pOEMInfo->ORDER_BACKUP_MEDIA_URL.IsEmpty()) return KString();
  const KString set = m_pSet ? m_pSet->GetDisplayDescription() : KString();
  KString address;
  // The configured address must not have a query of its own, because "?set=" is appended as it
  // stands. Without a set the value after it is empty.
  address.Format(_T("%s?set=%s&user=%s"), static_cast<const TCHAR*>(g_pOEMInfo->ORDER_BACKUP_MEDIA_URL),
                 static_cast<const TCHAR*>(CURLEncoder::EncodeVariable(set)),
                 static_cast<const TCHAR*>(CURLEncoder::EncodeVariable(CReserveState::confInfo.m_strUserName)));
  return address;
}

void CBackupSetStatusPage::OnButton(UINT id) {
  CWnd* main = AfxGetMainWnd();
  switch (id) {
    case kFirstButton: {
      const int answer = AskQuestion(kAskRunType, MB_YESNOCANCEL);
      // Yes sends 32804 and No sends 32805; Cancel sends nothing.
      if (main && (answer == IDYES || answer == IDNO))
        main->SendMessage(WM_COMMAND, answer == IDYES ? kRunRegular : kRunFull, reinterpret_cast<LPARAM>(m_hWnd));
      break;
    }
    case kFirstButton + 1:
    case kFirstButton + 2: {
      if (!main) break;
      // The record can live on the stack because SendMessage returns only after the receiver has
      // handled it. Index 1 is the saved files and 2 the log, as in the set view's row of tabs.
      StatusPageNotify notify{{m_hWnd, static_cast<UINT_PTR>(static_cast<INT_PTR>(CHTMLCtrl::kNotifyId)), kShowSetTab},
                              id == kFirstButton + 1 ? 1 : 2};
      main->SendMessage(WM_NOTIFY, id, reinterpret_cast<LPARAM>(&notify));
      break;
    }
    case kFirstButton + 3: {
      const KString address = GetOrderMediaAddress();
      if (!address.IsEmpty()) OpenUrl(m_hWnd, address);
      break;
    }
    default:
      break;
  }
}

BOOL CBackupSetStatusPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The range is wider than the four buttons: ids 329 to 425 are taken here too, and OnButton
  // ignores them.
  if (id >= kFirstButton && id <= kLastCommand) {
    OnButton(id);
    return TRUE;
  }
  if (id == kPageId) {
    // A click in the page puts the focus back into the set view.
    if (CWnd* parent = GetParent()) parent->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    return TRUE;
  }
  return CBasePanelView::OnCommand(wParam, lParam);
}
