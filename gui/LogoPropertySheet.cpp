#include "gui/LogoPropertySheet.h"

#include <algorithm>

#include "gui/GdiHelpers.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Controls.h"

namespace {
constexpr int kBandGap = 5;

int Lightness(COLORREF c) {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

COLORREF Mix(COLORREF a, COLORREF b, int percentOfB) {
  auto mix = [&](int x, int y) { return static_cast<BYTE>((x * (100 - percentOfB) + y * percentOfB) / 100); };
  return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

// The logo's ink and the edge it is engraved over, in the palette's
// colours: plain to read on a light face and on a dark one.
void GetLogoInk(COLORREF& ink, COLORREF& edge) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  if (Lightness(face) >= 128) {
    // Engraved into a light face: grey ink over a light edge.
    ink = GetSysColor(COLOR_BTNSHADOW);
    edge = GetSysColor(COLOR_BTNHIGHLIGHT);
    return;
  }
  // A dark palette's shadow and highlight lie close to its face, and the
  // logo would all but vanish: the ink is lifted a third of the way to the
  // text, over the darkest edge.
  ink = Mix(face, GetSysColor(COLOR_BTNTEXT), 35);
  edge = GetSysColor(COLOR_3DDKSHADOW);
}

}  // namespace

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
    COLORREF ink = 0, edge = 0;
    GetLogoInk(ink, edge);
    DrawShadowText(&dc, band, &m_fontLogo, ink, edge, m_strLogo);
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
