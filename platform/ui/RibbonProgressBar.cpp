/*
 * Holds a progress bar's range, position and size, clamps the position whenever either changes,
 * and asks the status bar that shows it to repaint.
 */
#include "platform/ui/RibbonProgressBar.h"

#include <algorithm>
#include <cstdint>

#include "platform/ui/RibbonStatusBar.h"

CMFCRibbonProgressBar::CMFCRibbonProgressBar(UINT id, int width, int height)
    : CMFCRibbonBaseElement(id, nullptr), m_nWidth(std::max(0, width)), m_nHeight(std::max(0, height)) {}

void CMFCRibbonProgressBar::SetRange(int min, int max) {
  if (max < min) std::swap(min, max);
  m_nMin = min, m_nMax = max;
  m_nPos = std::clamp(m_nPos, m_nMin, m_nMax);
  Redraw();
}

void CMFCRibbonProgressBar::SetPos(int pos, BOOL redraw) {
  m_nPos = std::clamp(pos, m_nMin, m_nMax);
  if (redraw) Redraw();
}

// Rounds down: position 33 in 0..100 over 88 pixels gives 2904 / 100 = 29. An empty range returns
// 0 before the division by its span.
int CMFCRibbonProgressBar::FilledLength(int length) const {
  if (length <= 0 || m_nMax == m_nMin) return 0;
  // 64 bits: a range of the whole int span times a wide bar overflows int.
  int64_t done = int64_t{m_nPos} - m_nMin, span = int64_t{m_nMax} - m_nMin;
  return static_cast<int>(done * length / span);
}

void CMFCRibbonProgressBar::Redraw() const {
  if (m_pBar && m_pBar->GetSafeHwnd()) m_pBar->RedrawElement(this);
}
