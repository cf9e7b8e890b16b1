#pragma once
// A progress bar that paints itself: a sunken frame, the bar in the
// highlight colour, the rest in the face colour, and optionally the
// percentage on top. Position and range stay those of the progress bar.

#include "platform/ui/Controls.h"

class CGradientProgressCtrl : public CProgressCtrl {
 public:
  CGradientProgressCtrl() = default;
  ~CGradientProgressCtrl() override = default;
  // Sets the position and repaints at once, so that progress shown from a
  // busy GUI thread is visible; returns the previous position.
  int SetPos(int pos);
  const MessageMap* GetMessageMap() const override;

  COLORREF m_crText = RGB(255, 255, 255);
  BOOL m_bShowPercent = FALSE;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
};
