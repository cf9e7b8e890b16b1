#pragma once
// A progress bar element of a ribbon frame's status bar: a range, a
// position kept inside it, and a fixed size. Its bar repaints it when the
// position changes.

#include "platform/ui/RibbonBar.h"

class CMFCRibbonStatusBar;

class CMFCRibbonProgressBar : public CMFCRibbonBaseElement {
 public:
  explicit CMFCRibbonProgressBar(UINT id, int width = 90, int height = 22);
  // A range given upside down is turned round; the position moves into it.
  void SetRange(int min, int max);
  int GetRangeMin() const { return m_nMin; }
  int GetRangeMax() const { return m_nMax; }
  // The position is kept within the range.
  void SetPos(int pos, BOOL redraw = TRUE);
  int GetPos() const { return m_nPos; }
  int GetWidth() const { return m_nWidth; }
  int GetHeight() const { return m_nHeight; }
  // How much of `length` pixels the position fills.
  int FilledLength(int length) const;

 private:
  friend class CMFCRibbonStatusBar;
  void Redraw() const;
  int m_nMin = 0, m_nMax = 100, m_nPos = 0;
  int m_nWidth, m_nHeight;
  // The bar that shows this element, set when the bar takes it.
  CMFCRibbonStatusBar* m_pBar = nullptr;
};
