#pragma once
// CView: a child window that shows something inside a frame and takes the
// frame's commands while it is the active view. A view paints through
// OnDraw; OnInitialUpdate runs once the frame is built. Views here have no
// documents.

#include "platform/ui/FrameWnd.h"

class CDC;

constexpr DWORD AFX_WS_DEFAULT_VIEW = WS_CHILD | WS_VISIBLE | WS_BORDER;

class CView : public CWnd {
 public:
  CView();
  ~CView() override;

  // Called by the frame after it was built (WM_INITIALUPDATE); the base
  // calls OnUpdate.
  virtual void OnInitialUpdate();
  // The content changed; the base repaints the view.
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  // Paints the view (the base paints nothing); dc is prepared by
  // OnPrepareDC.
  virtual void OnDraw(CDC* dc);
  virtual void OnPrepareDC(CDC* dc);
  // The view became (activate TRUE) or stopped being the frame's active
  // view; the base gives an activated view the focus.
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  // A view the frame made from a runtime class deletes itself with its
  // window; one that is a member of another object does not.
  void PostNcDestroy() override;

  void OnPaint();
  int OnMouseActivate(CWnd* desktop, UINT hitTest, UINT message);
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);
  void OnDestroy();
  const MessageMap* GetMessageMap() const override;

 protected:
  friend class CFrameWnd;
  BOOL m_bAutoDelete = FALSE;
  // The frame that last made this view active, so that a view destroyed
  // before its frame leaves no dangling active view behind.
  HWND m_hWndActiveIn = nullptr;

 private:
  void LeaveFrame();
};
