#pragma once
// CFrameWnd: a main or child frame. It lays out its bars (ribbon and
// toolbars along the top, the status bar along the bottom), the docked
// panes when it has a docking manager (the Ex frames), and in what is left
// its content: the window with id AFX_IDW_PANE_FIRST (a view the frame made
// from its creation context, or the MDI client) or the window set with
// SetContentWindow. Commands go to the active view first, then the frame,
// then the application.

#include <vector>

#include "platform/ui/DockablePane.h"
#include "platform/ui/Menu.h"

class CDockingManager;
class CView;

constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_RIBBON_BAR = 0xE806;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_SEPARATOR = 0;

// What a frame needs to make its content view: the view's class. There are
// no documents here.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

// The prompt a frame shows when no command is hovered (WM_SETMESSAGESTRING).
constexpr UINT AFX_IDS_IDLEMESSAGE = 0xE001;

class CFrameWnd : public CWnd {
 public:
  static const CRect rectDefault;

  CFrameWnd();
  ~CFrameWnd() override;
  // menuName: a menu resource set as the frame's menu, or null. context:
  // the class of the content view the frame makes, or null.
  virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style = WS_OVERLAPPEDWINDOW,
                      const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCTSTR menuName = nullptr,
                      DWORD exStyle = 0, CCreateContext* context = nullptr);
  // Title from string resource `resourceId`, menu from the menu resource of
  // that id when there is one.
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr,
                         CCreateContext* context = nullptr);

  // Bars along the top (ribbon, toolbars, in the order added) and the
  // bottom (status bar).
  void AddBar(CBasePane* bar);
  void RemoveBar(CBasePane* bar);

  // Docking, for frames with a docking manager; on a frame without one the
  // calls do nothing and the queries answer no.
  virtual CDockingManager* GetDockingManager() { return nullptr; }
  const CDockingManager* GetDockingManager() const { return const_cast<CFrameWnd*>(this)->GetDockingManager(); }
  void EnableDocking(DWORD align);
  BOOL EnableAutoHidePanes(DWORD align);
  DWORD GetAutoHideAlignment() const;
  void DockPane(CBasePane* pane, UINT dockBarId = 0, LPCRECT rect = nullptr);
  void RemovePane(CBasePane* pane);
  BOOL IsPaneDocked(const CBasePane* pane) const;
  std::vector<CBasePane*> PanesOn(DWORD align) const;
  std::vector<CDockablePane*> AutoHiddenPanes(DWORD align) const;
  CRect GetAutoHideTabRect(const CDockablePane* pane) const;

  // The content: the window shown in the area the bars and panes leave.
  void SetContentWindow(CWnd* content) { m_pContent = content, RecalcLayout(); }
  CWnd* GetContentWindow() const;
  CRect GetContentRect() const { return m_rectContent; }
  virtual void RecalcLayout(BOOL notify = TRUE);

  // Views. The active view gets the commands first; activating one tells
  // the old and the new (OnActivateView) and gives the new the focus.
  CView* GetActiveView() const { return m_pViewActive; }
  virtual void SetActiveView(CView* view, BOOL notify = TRUE);
  // The frame that holds the active view: this one, or an MDI frame's
  // active child.
  virtual CFrameWnd* GetActiveFrame() { return this; }
  // Makes a view of the context's class as a child with the given id.
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  // After creation: the first view becomes active, every view gets
  // OnInitialUpdate, and the frame shows when asked to.
  void InitialUpdateFrame(BOOL makeVisible = TRUE);
  virtual void ActivateFrame(int cmdShow = -1);

  // Text of the status bar's first pane (the message pane).
  virtual void SetMessageText(LPCTSTR text);
  void SetMessageText(UINT id);
  CWnd* GetMessageBar() const;
  // Asks each bar's commands for their state (the ribbon and toolbars grey
  // out commands nobody handles).
  void UpdateBarsState();

  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnSetFocus(CWnd* old);
  const MessageMap* GetMessageMap() const override;

 protected:
  friend class CBasePane;
  friend class CPane;
  friend class CDockablePane;
  friend class CDockingManager;
  friend class CView;
  // Makes the content (a view of the context's class); FALSE fails WM_CREATE.
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  // The creation context WM_CREATE carries.
  virtual CCreateContext* ContextOf(LPCREATESTRUCT cs) const;
  // The colour of the frame's own face.
  virtual COLORREF GetBackColor() const;
  // Called by panes whose state changed (auto-hide, tabs, visibility).
  void OnPaneChanged(CBasePane* pane);
  // A pane that names this frame as its dock site; bars join the bars.
  void AdoptPane(CBasePane* pane);
  // Drops a dying pane from the layout without laying out again.
  void ForgetPane(CBasePane* pane);
  CMenu m_menu;
  std::vector<CBasePane*> m_bars;
  CWnd* m_pContent = nullptr;
  CRect m_rectContent;
  CView* m_pViewActive = nullptr;
  // Every pane that names this frame as its dock site.
  std::vector<CBasePane*> m_known;
};
