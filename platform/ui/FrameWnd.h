#pragma once
// Frame windows: a main window that lays out its bars (ribbon, toolbars and
// status bar), its docked and auto-hidden panes and, in what is left, its
// content window. Commands from the bars arrive as WM_COMMAND.

#include <vector>

#include "platform/ui/DockablePane.h"
#include "platform/ui/Menu.h"

constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;
constexpr UINT AFX_IDW_TOOLBAR = 0xE800;
constexpr UINT AFX_IDW_RIBBON_BAR = 0xE806;
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;
constexpr UINT ID_APP_ABOUT = 0xE140;
constexpr UINT ID_APP_EXIT = 0xE141;
constexpr UINT ID_SEPARATOR = 0;

class CFrameWnd : public CWnd {
 public:
  static const CRect rectDefault;
  // Width of the strip that holds the tabs of a side's auto-hidden panes.
  static constexpr int kAutoHideStrip = 22;

  CFrameWnd();
  ~CFrameWnd() override;
  // menuName: a menu resource set as the frame's menu, or null.
  virtual BOOL Create(LPCTSTR className, LPCTSTR windowName, DWORD style = WS_OVERLAPPEDWINDOW,
                      const RECT& rect = rectDefault, CWnd* parent = nullptr, LPCTSTR menuName = nullptr,
                      DWORD exStyle = 0, void* context = nullptr);
  virtual BOOL LoadFrame(UINT resourceId, DWORD style = WS_OVERLAPPEDWINDOW, CWnd* parent = nullptr);

  // Bars along the top (ribbon, toolbars, in the order added) and the
  // bottom (status bar); panes docked on a side.
  void AddBar(CBasePane* bar);
  void RemovePane(CBasePane* pane);
  void EnableDocking(DWORD align) { m_dwDockAlign = align; }
  BOOL EnableAutoHidePanes(DWORD align) { return (m_dwAutoHideAlign = align), TRUE; }
  DWORD GetAutoHideAlignment() const { return m_dwAutoHideAlign; }
  // Docks the pane on its own side (its alignment, or the left side when it
  // allows no other).
  void DockPane(CBasePane* pane, UINT dockBarId = 0, LPCRECT rect = nullptr);
  BOOL IsPaneDocked(const CBasePane* pane) const;
  // The panes of a side, docked or auto-hidden, in layout order.
  std::vector<CBasePane*> PanesOn(DWORD align) const;
  std::vector<CDockablePane*> AutoHiddenPanes(DWORD align) const;
  // The rectangle of a side's auto-hide strip tab of a pane, in client
  // coordinates; empty when the pane is not auto-hidden.
  CRect GetAutoHideTabRect(const CDockablePane* pane) const;

  // The window shown in the area the bars and panes leave free.
  void SetContentWindow(CWnd* content) { m_pContent = content, RecalcLayout(); }
  CWnd* GetContentWindow() const { return m_pContent; }
  CRect GetContentRect() const { return m_rectContent; }
  virtual void RecalcLayout(BOOL notify = TRUE);

  // Text of the status bar's first pane (the message pane).
  virtual void SetMessageText(LPCTSTR text);
  void SetMessageText(UINT id);
  CWnd* GetMessageBar() const;
  // Asks each bar's commands for their state (the ribbon and toolbars grey
  // out commands nobody handles).
  void UpdateBarsState();
  CFrameWnd* GetActiveFrame() { return this; }
  CWnd* GetActiveView() const { return m_pContent; }

  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  friend class CDockablePane;
  friend class CBasePane;
  friend class CPane;
  // Called by panes whose state changed (auto-hide, tabs, visibility).
  void OnPaneChanged(CBasePane* pane);
  // Drops a dying pane from the layout without laying out again.
  void ForgetPane(CBasePane* pane);
  void AdoptPane(CBasePane* pane);
  CMenu m_menu;
  DWORD m_dwDockAlign = 0;
  DWORD m_dwAutoHideAlign = 0;
  std::vector<CBasePane*> m_bars;
  std::vector<CBasePane*> m_docked;
  CWnd* m_pContent = nullptr;
  CRect m_rectContent;
  // Tabbed panes made by AttachToTabWnd, owned here.
  std::vector<CDockablePane*> m_ownedPanes;
  // Every pane that names this frame as its dock site.
  std::vector<CBasePane*> m_known;
};

class CFrameWndEx : public CFrameWnd {};
class CMDIFrameWnd : public CFrameWnd {};
class CMDIFrameWndEx : public CMDIFrameWnd {};
