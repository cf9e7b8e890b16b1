#pragma once
// CMDIChildWnd: a child frame inside an MDI frame's client, with its own
// content view. The client activates it on a click or focus inside it and
// tells it (OnMDIActivate); its active view then is the one that takes the
// main frame's commands.

#include "platform/ui/MDIFrameWnd.h"

class CMDIChildWnd : public CFrameWnd {
 public:
  // Made by the MDI frame's client; a null parent means the application's
  // main window. context: the class of the child's content view.
  virtual BOOL Create(LPCTSTR className, LPCTSTR title,
                      DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, const RECT& rect = rectDefault,
                      CMDIFrameWnd* parent = nullptr, CCreateContext* context = nullptr);
  BOOL LoadFrame(UINT resourceId, DWORD style = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                 CCreateContext* context = nullptr) override;
  CMDIFrameWnd* GetMDIFrame() const;
  void MDIActivate();
  void MDIDestroy();
  void MDIMaximize();
  void MDIRestore();
  BOOL IsActive() const;
  // The client destroys a child frame, choosing the next active one.
  BOOL DestroyWindow() override;

  // WM_MDIACTIVATE: this child gains (activate TRUE) or loses activation.
  virtual void OnMDIActivate(BOOL activate, CWnd* activateWnd, CWnd* deactivateWnd);
  LRESULT OnMDIActivateMessage(WPARAM wParam, LPARAM lParam);
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  CCreateContext* ContextOf(LPCREATESTRUCT cs) const override;
};
