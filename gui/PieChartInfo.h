#pragma once
// A pie chart of the document (IMG TYPE=PIECHART). Its window is made at the
// first draw, and the window holding the renderer is asked once for the
// data (FormatTextOutCtrl_REQUEST_CHART_DATA with the chart's SRC name); a
// chart without slices stays hidden. To show new data the host has the
// renderer parse its text again.

#include "gui/FormatTextOutCtrl.h"
#include "gui/PieChartCtrl.h"

class CPieChartInfo : public CFormatTextOutCtrl::CHTMLItem, public CFormatTextOutCtrl::CHTMLControlItem {
 public:
  CPieChartInfo(CFormatTextOutCtrl* owner, const TCHAR* name, int cx, int cy);
  ~CPieChartInfo() override;

  void Measure(CDC*, const RECT*) override {}
  int Draw(CDC* dc, int x, int y) override;

  KString GetName() override { return m_strName; }
  HWND GetWindow() override { return m_chart.GetSafeHwnd(); }
  CFormatTextOutCtrl* GetOwner() override { return m_pOwner; }
  CPieChartCtrl& GetChart() { return m_chart; }

 private:
  CPieChartCtrl m_chart;
  KString m_strName;
  int m_nChartWidth;
  int m_nChartHeight;
};
