#pragma once
// A horizontal rule across the width offered to it.

#include "gui/FormatTextOutCtrl.h"

class CHLineInfo : public CFormatTextOutCtrl::CHTMLItem {
 public:
  CHLineInfo(CFormatTextOutCtrl* owner, int thickness, COLORREF color)
      : CHTMLItem(owner, CFormatTextOutCtrl::kContent), m_nThickness(thickness), m_crColor(color) {}

  // As wide as offered, thickness + 2 high.
  void Measure(CDC* dc, const RECT* available) override;
  // A bar of thickness + 1 rows; the last row of the item stays free.
  int Draw(CDC* dc, int x, int y) override;
  int GetThickness() const { return m_nThickness; }
  COLORREF GetColor() const { return m_crColor; }

 private:
  int m_nThickness;
  COLORREF m_crColor;
};
