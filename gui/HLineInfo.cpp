/*
 * Fills a plain bar whose size Measure has stored, so Measure must run before Draw.
 */
#include "gui/HLineInfo.h"

void CHLineInfo::Measure(CDC*, const RECT* available) {
  m_cx = available ? available->right - available->left : 0;
  m_cy = m_nThickness + 2;
}

int CHLineInfo::Draw(CDC* dc, int x, int y) {
  CBrush brush(m_crColor);
  CRect bar(x, y, x + m_cx, y + m_cy - 1);
  dc->FillRect(&bar, &brush);
  return m_cy;
}
