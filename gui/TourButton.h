#pragma once
// The push button of the guided tour: a white rounded rectangle with a grey
// frame and its text centred, reporting a click to its parent as WM_COMMAND.

#include "platform/ui/Wnd.h"

class CTourButtonWnd : public CWnd {
 public:
  CTourButtonWnd() = default;
  ~CTourButtonWnd() override = default;
  const MessageMap* GetMessageMap() const override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL IsPressed() const { return m_bPressed; }

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);

 private:
  BOOL m_bPressed = FALSE;
};
