#pragma once
// CMDIFrameWnd: a main frame whose content is an MDI client holding child
// frames (CMDIChildWnd), one of them active. Commands go to the active
// child (its view, then the child) before the frame.

#include "platform/ui/FrameWnd.h"
#include "platform/ui/MDIClient.h"

class CMDIChildWnd;

class CMDIFrameWnd : public CFrameWnd {
 public:
  HWND m_hWndMDIClient = nullptr;

  // The MDI client, made when the frame is created; the window menu (may
  // be null) is the one a client lists its children in.
  virtual BOOL CreateClient(LPCREATESTRUCT cs, CMenu* windowMenu);
  CMDIChildWnd* MDIGetActive(BOOL* maximized = nullptr) const;
  void MDIActivate(CWnd* child);
  void MDINext();
  void MDIPrev();
  void MDIMaximize(CWnd* child);
  void MDIRestore(CWnd* child);
  void MDITile(int how = MDITILE_VERTICAL);
  void MDICascade();
  // The active child frame, or this frame when there is none.
  CFrameWnd* GetActiveFrame() override;

  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
};
