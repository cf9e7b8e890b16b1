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
  // A range without width has no proportion to show: the bar stays empty
  // rather than dividing by it. The share is counted from the lower bound,
  // so a bar at its lower bound is empty whatever that bound is.
  if (pos < lower || pos > upper || upper <= lower) {
    CBrush face(GetSysColor(COLOR_BTNFACE));
    dc.FillRect(&inner, &face);
    return;
  }
  const float share = static_cast<float>(pos - lower) / static_cast<float>(upper - lower);
  int w = static_cast<int>(share * static_cast<float>(inner.Width()));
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
    std::snprintf(buf, sizeof buf, "%.0f%%", static_cast<double>(share) * 100.0);
    std::u16string text(buf, buf + std::char_traits<char>::length(buf));
    dc.SetBkMode(TRANSPARENT);
    // The text colour is meant for the bar; where the percentage lies over
    // the empty part it takes the face's text colour, or a white "37%" over
    // a light face could not be read.
    const CRect parts[2] = {CRect(inner.left, inner.top, inner.left + w, inner.bottom),
                            CRect(inner.left + w, inner.top, inner.right, inner.bottom)};
    const COLORREF colours[2] = {m_crText, GetSysColor(COLOR_BTNTEXT)};
    for (int i = 0; i < 2; ++i) {
      if (parts[i].IsRectEmpty()) continue;
      const int saved = dc.SaveDC();
      dc.IntersectClipRect(&parts[i]);
      dc.SetTextColor(colours[i]);
      dc.DrawText(text.c_str(), -1, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      dc.RestoreDC(saved);
    }
  }
}
