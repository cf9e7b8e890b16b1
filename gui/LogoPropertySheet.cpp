#include "gui/LogoPropertySheet.h"

#include <algorithm>

#include "gui/GdiHelpers.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Controls.h"
#include "platform/ui/HeadingStyle.h"

namespace {
constexpr int kBandGap = 5;
// Between the heading's line and the page below it.
constexpr int kHeadingGap = 4;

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
  ui::CreateHeadingFont(m_fontHeading);
}

namespace {
bool HeadsItself(const CPropertyPage* page) { return (page->m_psp.dwFlags & PSP_HIDEHEADER) != 0; }
}  // namespace

// The band is there when any page needs it, so that every page of the
// sheet has one size.
int CLogoPropertySheet::GetHeadingBandHeight() const {
  if (!IsWizard()) return 0;
  for (int i = 0; i < GetPageCount(); ++i)
    if (!HeadsItself(GetPage(i))) return kHeadingBandHeight;
  return 0;
}

CString CLogoPropertySheet::GetHeadingText() const {
  CPropertyPage* page = GetActivePage();
  if (!m_hWnd || !IsWizard() || !page || HeadsItself(page)) return CString();
  return page->GetTitle();
}

CRect CLogoPropertySheet::GetHeadingRect() const {
  CRect heading;
  CPropertyPage* page = GetActivePage();
  if (!m_hWnd || !IsWizard() || !page || !page->m_hWnd || HeadsItself(page)) return heading;
  CRect pageRect;
  page->GetWindowRect(&pageRect);
  ScreenToClient(&pageRect);
  // In line with the page's fields, which stand the dialogs' margin of
  // 7 dialog units in from its edge.
  CRect margin(0, 0, 7, 0);
  page->MapDialogRect(&margin);
  heading.SetRect(pageRect.left + margin.right, pageRect.top - kHeadingBandHeight, pageRect.right - margin.right,
                  pageRect.top - kHeadingGap);
  return heading;
}

void CLogoPropertySheet::OnActivePageChanged() {
  const CString heading = GetHeadingText();
  if (heading == m_strHeading) return;
  m_strHeading = heading;
  CRect rect = GetHeadingRect();
  if (!rect.IsRectEmpty()) InvalidateRect(&rect, TRUE);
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
  m_strHeading = GetHeadingText();
  if (!m_strHeading.IsEmpty()) ui::DrawHeading(&dc, GetHeadingRect(), &m_fontHeading, m_strHeading);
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
