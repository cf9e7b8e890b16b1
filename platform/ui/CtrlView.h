#pragma once
// CCtrlView: a view that is a control: its window is of the control's
// class, the control paints it, and the view's object receives the
// control's messages (and, through its parent, its notifications
// reflected back to it).

#include "platform/ui/View.h"

class CCtrlView : public CView {
 public:
  CCtrlView(LPCTSTR className, DWORD defaultStyle) : m_strClass(className), m_dwDefaultStyle(defaultStyle) {}
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // The control paints itself.
  void OnDraw(CDC*) override {}
  void OnPaint();
  const MessageMap* GetMessageMap() const override;

 protected:
  CString m_strClass;
  DWORD m_dwDefaultStyle;
};
