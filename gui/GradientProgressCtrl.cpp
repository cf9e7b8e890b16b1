#include "gui/GradientProgressCtrl.h"

#include <cstdio>

#include "platform/ui/DC.h"

const MessageMap* CGradientProgressCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CGradientProgressCtrl>(CProgressCtrl::GetMessageMap())
                                    .On(WM_PAINT, &CGradientProgressCtrl::OnPaint)
                                    .On(WM_ERASEBKGND, &CGradientProgressCtrl::OnEraseBkgnd);
  return &map;
}

int CGradientProgressCtrl::SetPos(int pos) {
  int old = CProgressCtrl::SetPos(pos);
  Invalidate(TRUE);
  UpdateWindow();
  return old;
}

BOOL CGradientProgressCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CGradientProgressCtrl::OnPaint() {
  CPaintDC dc(this);
  int pos = GetPos();
  int lower = 0, upper = 0;
  GetRange(lower, upper);
  CRect client;
  GetClientRect(&client);
  dc.Draw3dRect(&client, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  CRect inner = client;
  inner.DeflateRect(1, 1);
  // An upper bound of 0 (or below) has no proportion to show: the bar stays
  // empty rather than dividing by it.
  if (pos < lower || pos > upper || upper <= 0) {
    CBrush face(GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&inner, &face);
    return;
  }
  int w = static_cast<int>(static_cast<float>(pos) / static_cast<float>(upper) * static_cast<float>(inner.Width()));
  {
    CBrush bar(GetSysColor(COLOR_HIGHLIGHT));
    CRect r(inner.left, inner.top, inner.left + w, inner.bottom);
    dc.FillRect(&r, &bar);
  }
  {
    CBrush face(GetSysColor(COLOR_BTNFACE));
    CRect r(inner.left + w, inner.top, inner.right, inner.bottom);
    dc.FillRect(&r, &face);
  }
  if (m_bShowPercent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f%%",
                  static_cast<double>(static_cast<float>(pos)) * 100.0 / static_cast<double>(static_cast<float>(upper)));
    std::u16string text(buf, buf + std::char_traits<char>::length(buf));
    dc.SetTextColor(m_crText);
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText(text.c_str(), -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}
