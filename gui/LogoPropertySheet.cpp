#include "gui/LogoPropertySheet.h"

#include "gui/GdiHelpers.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Controls.h"

namespace {
constexpr int kBandGap = 5;
}

CLogoPropertySheet::CLogoPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage)
    : CPropertySheet(caption, parent, selectPage) {
  CreateLogoFont();
}

CLogoPropertySheet::CLogoPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : CPropertySheet(captionId, parent, selectPage) {
  CreateLogoFont();
}

CLogoPropertySheet::~CLogoPropertySheet() = default;

void CLogoPropertySheet::CreateLogoFont() {
  m_fontLogo.CreateFont(24, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, _T("Arial"));
}

const MessageMap* CLogoPropertySheet::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CLogoPropertySheet>(CPropertySheet::GetMessageMap()).On(WM_PAINT, &CLogoPropertySheet::OnPaint);
  return &map;
}

void CLogoPropertySheet::SetLogoText(LPCTSTR text, int maxLength) {
  CString value(text ? text : _T(""));
  m_strLogo = value.GetLength() > maxLength ? CString() : value;
  if (m_hWnd) Invalidate(TRUE);
}

void CLogoPropertySheet::ShowProgramLogo() { SetLogoText(GetProgramName(), kLogoMaxLength); }

void CLogoPropertySheet::SetProgressPos(int pos) {
  int old = m_nProgressPos;
  m_nProgressPos = pos;
  if (m_progress.m_hWnd) m_progress.SetPos(pos);
  // A step that ended takes its bar away at once, not at the band's next
  // paint: a message box that follows it would stand over a stale bar.
  if (pos == 0 && m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);
  // The band switches between the bar and the logo only on these edges;
  // a bar that merely moves repaints itself.
  bool switches = (old > 0 && pos == 0) || (old == 0 && pos >= 1);
  if (switches && m_hWnd) {
    CRect band = GetLogoRect();
    InvalidateRect(&band, TRUE);
  }
}

CRect CLogoPropertySheet::GetLogoRect() const {
  CRect band;
  CWnd* button = GetDlgItem(ID_WIZBACK);
  if (!button) button = GetDlgItem(IDOK);
  if (!button) return band;
  CRect buttonRect;
  button->GetWindowRect(&buttonRect);
  ScreenToClient(&buttonRect);
  // A wizard has no tab control here: its pages start where the tabs would.
  CRect edge;
  CWnd* leftmost = GetTabControl();
  if (!leftmost) leftmost = GetActivePage();
  if (leftmost && leftmost->m_hWnd) {
    leftmost->GetWindowRect(&edge);
    ScreenToClient(&edge);
  }
  band.left = edge.left;
  band.right = buttonRect.left - kBandGap;
  band.top = buttonRect.top;
  band.bottom = buttonRect.bottom;
  return band;
}

void CLogoPropertySheet::CreateProgress(const CRect& band) {
  if (!m_progress.Create(WS_CHILD | PBS_SMOOTH, band, this, kProgressId)) return;
  m_progress.SetRange(0, 100);
  m_progress.SetStep(1);
  m_progress.m_bShowPercent = TRUE;
  if (m_nProgressPos) m_progress.SetPos(m_nProgressPos);
}

void CLogoPropertySheet::OnPaint() {
  CPaintDC dc(this);
  CRect band = GetLogoRect();
  if (!m_progress.m_hWnd) CreateProgress(band);
  if (m_nProgressPos != 0) {
    m_progress.ShowWindow(SW_SHOW);
    return;
  }
  if (m_progress.m_hWnd) m_progress.ShowWindow(SW_HIDE);
  if (m_strLogo.IsEmpty()) {
    CRect face = band;
    face.InflateRect(2, 2);
    dc.FillSolidRect(&face, GetSysColor(COLOR_BTNFACE));
  } else {
    DrawShadowText(&dc, band, &m_fontLogo, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT), m_strLogo);
  }
}

int CLogoPropertySheet::DeleteAllPages() {
  while (GetPageCount() > 0) {
    CPropertyPage* page = GetPage(0);
    RemovePage(0);
    delete page;
  }
  return 0;
}
