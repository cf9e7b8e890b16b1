/*
 * Places a live pie chart window inside the rendered document. The first successful Draw creates
 * the window, asks the renderer's parent for the chart data by name and copies title, widths and
 * slices into the control. Later draws just report the height.
 */
#include "gui/PieChartInfo.h"

#include "gui/HTMLControlItemList.h"
#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"

CPieChartInfo::CPieChartInfo(CFormatTextOutCtrl* owner, const TCHAR* name, int cx, int cy)
    : CHTMLItem(owner, CFormatTextOutCtrl::kContent), m_strName(name ? name : u""), m_nChartWidth(cx),
      m_nChartHeight(cy) {}

CPieChartInfo::~CPieChartInfo() { RemoveControlItem(this); }

int CPieChartInfo::Draw(CDC*, int x, int y) {
  // The height is returned on every path, so the space taken is the same with or without a window.
  // After a failed creation the next draw tries again.
  if (m_chart.GetSafeHwnd() || !m_pOwner || !m_pOwner->GetSafeHwnd()) return m_nChartHeight;
  CRect rect(x, y, x + m_nChartWidth, y + m_nChartHeight);
  UINT id = static_cast<UINT>(NextControlId());
  if (!m_chart.Create(kPieChartClassName, nullptr, WS_CHILD | WS_VISIBLE, rect, m_pOwner, id)) return m_nChartHeight;
  CFormatTextOutCtrl::CChartData data;
  if (HWND host = ::GetParent(m_pOwner->GetSafeHwnd()))
    ::SendMessageW(host, FormatTextOutCtrl_REQUEST_CHART_DATA,
                   reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(m_strName)), reinterpret_cast<LPARAM>(&data));
  m_chart.ShowWindow(data.m_items.GetSize() > 0 ? SW_SHOW : SW_HIDE);
  m_chart.SetTitle(CString(static_cast<const TCHAR*>(data.m_strTitle)));
  m_chart.m_nPieAreaWidth = data.m_nPieAreaWidth;
  m_chart.m_nLegendWidth = data.m_nLegendWidth;
  m_chart.RemoveAllPieces();
  for (auto* node = data.m_items.GetHeadNode(); node; node = node->pNext) {
    const CFormatTextOutCtrl::CChartData::CItem* item = node->pItem;
    if (!item) continue;
    m_chart.AddPiece(item->m_crColor, item->m_crTextColor, item->m_nSweep,
                     CString(static_cast<const TCHAR*>(item->m_strLabel)),
                     CString(static_cast<const TCHAR*>(item->m_strDetail)));
  }
  // SetTitle laid the chart out before the widths were set, so the layout is run again.
  m_chart.RecalcLayout();
  return m_nChartHeight;
}
