/*
 * Draws a small chart from numbers that stay in the owner's memory. SetData keeps the pointers and
 * works out the sum of each series and the overall maximum; OnPaint uses these to divide the dial
 * or to scale the series that DrawSeries plots. The matrix and pens are read again at every paint,
 * so they must stay valid until another SetData replaces them. Values changed in place leave the
 * sums and the maximum stale.
 */
#include "gui/GraphCtrl.h"

#include <cmath>

const MessageMap* CGraphCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CGraphCtrl>(CStatic::GetMessageMap()).On(WM_PAINT, &CGraphCtrl::OnPaint);
  return &map;
}

// Series s occupies the row starting at s x points per series (a row per
// series, as the owner lays its matrix out).
int CGraphCtrl::SetData(double* data, CPen* pens, int seriesCount, int pointsPerSeries) {
  m_pData = data;
  m_pPens = pens;
  m_nSeries = seriesCount;
  // Value multiplies by m_nPoints, so the count must be stored before the loops below read the
  // matrix.
  m_nPoints = pointsPerSeries;
  m_sums.assign(static_cast<size_t>(std::max(0, seriesCount)), 0.0);
  if (!data || seriesCount <= 0 || pointsPerSeries <= 0) return seriesCount;
  // Starting from a real value rather than 0 lets a matrix of negative numbers give a negative
  // maximum, which OnPaint takes as no scale.
  m_dMax = data[0];
  for (int s = 0; s < seriesCount; ++s) {
    m_sums[static_cast<size_t>(s)] = Value(s, 0);
    m_dMax = std::max(m_dMax, Value(s, 0));
    for (int i = 1; i < pointsPerSeries; ++i) {
      double v = Value(s, i);
      if (v > m_dMax) m_dMax = v;
      m_sums[static_cast<size_t>(s)] += v;
    }
  }
  return seriesCount;
}

void CGraphCtrl::OnPaint() {
  CPaintDC dc(this);
  if (!m_pData || m_nSeries <= 0 || m_nPoints <= 0) return;
  TEXTMETRICW tm{};
  dc.GetTextMetrics(&tm);
  int line = tm.tmHeight + 5;
  CFont font, turned;
  font.CreateFont(-11, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_STROKE_PRECIS,
                  DEFAULT_QUALITY, 0x34, u"Arial");
  turned.CreateFont(-11, 0, 2700, 0, FW_BOLD, TRUE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_TT_ONLY_PRECIS,
                    CLIP_STROKE_PRECIS, DEFAULT_QUALITY, 0x34, u"Arial");
  CFont* oldFont = dc.SelectObject(&font);
  CRect client;
  GetClientRect(&client);
  dc.Rectangle(&client);
  CRect title(client.left, client.top + 5, client.right, client.bottom);
  dc.DrawText(m_strTitle, &title, DT_CENTER);
  CRect area = client;
  area.top += line;
  if (m_nStyle == kDial) {
    // A dial needs a positive sum to divide the circle.
    double sum = m_sums.empty() ? 0 : m_sums[0];
    if (sum > 0) {
      int w = area.Width(), h = area.Height();
      int r = std::min(w, h) / 2 - 10;
      CRect square = w > h ? CRect(area.left + w / 2 - r, area.top + 10, area.left + w / 2 + r, area.bottom - 10)
                           : CRect(area.left + 10, area.top + h / 2 - r, area.right - 10, area.top + h / 2 + r);
      dc.Ellipse(&square);
      CPoint centre = square.CenterPoint();
      double angle = 0;
      for (int i = 0; i < m_nPoints; ++i) {
        dc.MoveTo(centre);
        // The angle adds up: values 1, 1 and 2 have the sum 4 and put their spokes at 90, 180 and
        // 360 degrees, the last division giving radians. The sine is subtracted below because y
        // grows downwards.
        angle += 360 * Value(0, i) / sum / 57.29577951471995;
        dc.LineTo(centre.x + static_cast<int>(r * std::cos(angle)), centre.y - static_cast<int>(r * std::sin(angle)));
      }
    }
  } else {
    CRect caption(area.left, area.bottom - line, area.right, area.bottom);
    dc.DrawText(m_strHorzCaption, &caption, DT_CENTER);
    area.bottom -= line;
    dc.SelectObject(&turned);
    LOGFONTW lf{};
    turned.GetLogFont(&lf);
    TEXTMETRICW ttm{};
    dc.GetTextMetrics(&ttm);
    int x = area.left - lf.lfHeight + 5;
    int y = (area.bottom - m_strVertCaption.GetLength() * ttm.tmAveCharWidth) / 2;
    dc.TextOut(x, y, m_strVertCaption);
    dc.SelectObject(&font);
    area.left = x;
    dc.MoveTo(area.left + 10, area.top + 10);
    dc.LineTo(area.left + 10, area.bottom - 10);
    dc.LineTo(area.right - 10, area.bottom - 10);
    // Bars relative to a maximum of zero or below have no scale.
    if (m_dMax > 0)
      for (int s = 0; s < m_nSeries; ++s) DrawSeries(&dc, area, s);
  }
  // font and turned are destroyed before dc, so neither may still be selected when the function
  // ends.
  dc.SelectObject(oldFont);
}

void CGraphCtrl::DrawSeries(CDC* dc, const CRect& area, int s) {
  int plotW = area.Width() - 40, plotH = area.Height() - 40;
  int step = plotW / m_nPoints;
  // Each series starts 3 pixels further right, so the vertical lines of different series stand
  // side by side.
  int x = area.left + 3 * s + 20;
  CPen fallback(PS_SOLID, 1, RGB(160, 240, 120));
  CPen* pen = m_pPens ? &m_pPens[s] : &fallback;
  CPen* oldPen = dc->SelectObject(pen);
  LOGPEN lp{};
  pen->GetLogPen(&lp);
  int baseline = area.bottom - 20;
  int prevX = x;
  for (int i = 0; i < m_nPoints; ++i) {
    // With a plot height of 160 and a maximum of 50, the value 25 gives 80 + 1 = 81 pixels; the
    // extra pixel keeps a zero visible.
    int h = static_cast<int>(plotH * Value(s, i) / m_dMax) + 1;
    int y = area.bottom - 20 - h;
    switch (m_nStyle) {
      case kLines:
        dc->MoveTo(x, baseline);
        dc->LineTo(x, y);
        break;
      case kPolyline:
        if (i > 0) dc->LineTo(x, y);
        dc->MoveTo(x, y);
        break;
      case kSteps:
        // Each box takes the height of its right-hand point, so n points give n - 1 boxes.
        if (i > 0) dc->Rectangle(prevX, baseline, x, y);
        break;
      case kMarkers: {
        int d = (m_nMarkerSize - 1) / 2;
        CBrush b(lp.lopnColor);
        CRect m(x - d, y - d, x + d, y + d);
        dc->FillRect(&m, &b);
        break;
      }
      default: break;
    }
    prevX = x;
    x += step + 1;
  }
  dc->SelectObject(oldPen);
}
