#pragma once
// A small chart of a matrix of doubles borrowed from the owner: vertical
// lines, a polyline, steps or markers along two axes, or a dial whose
// spokes divide a circle in the proportions of the first series.

#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"

class CGraphCtrl : public CStatic {
 public:
  enum Style { kLines = 1, kPolyline = 2, kSteps = 3, kDial = 4, kMarkers = 5 };
  CGraphCtrl() = default;
  ~CGraphCtrl() override = default;
  // `data` holds seriesCount rows of pointsPerSeries values each and stays
  // the caller's; so do the pens (one per series, or none). Returns the
  // series count.
  int SetData(double* data, CPen* pens, int seriesCount, int pointsPerSeries);
  void SetType(int style) { m_nStyle = style; }
  void SetMarkerSize(int pixels) { m_nMarkerSize = pixels; }
  const MessageMap* GetMessageMap() const override;

  CString m_strTitle;
  CString m_strHorzCaption;
  CString m_strVertCaption;

 protected:
  void OnPaint();
  void DrawSeries(CDC* dc, const CRect& area, int series);
  double Value(int series, int point) const { return m_pData[series * m_nPoints + point]; }

  int m_nStyle = kLines;
  int m_nMarkerSize = 5;
  int m_nSeries = 0;
  int m_nPoints = 0;
  double* m_pData = nullptr;
  double m_dMax = 0;
  std::vector<double> m_sums;
  CPen* m_pPens = nullptr;
};
