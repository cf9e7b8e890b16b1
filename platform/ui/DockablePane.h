#pragma once
// Panes of a frame window: bars that dock on a side of the frame, can be
// hidden to a strip on that side (auto-hide) and can share one place as the
// tabs of a tabbed pane. The frame lays them out; the panes paint their own
// caption and tab row.

#include <vector>

#include "platform/ui/ImageList.h"
#include "platform/ui/Wnd.h"

// Sides and behaviours of bars.
constexpr DWORD CBRS_ALIGN_LEFT = 0x1000;
constexpr DWORD CBRS_ALIGN_TOP = 0x2000;
constexpr DWORD CBRS_ALIGN_RIGHT = 0x4000;
constexpr DWORD CBRS_ALIGN_BOTTOM = 0x8000;
constexpr DWORD CBRS_ALIGN_ANY = 0xF000;
constexpr DWORD CBRS_LEFT = CBRS_ALIGN_LEFT;
constexpr DWORD CBRS_RIGHT = CBRS_ALIGN_RIGHT;
constexpr DWORD CBRS_TOP = 0x2000;
constexpr DWORD CBRS_BOTTOM = 0x8000;
constexpr DWORD CBRS_HIDE_INPLACE = 0x0800;
constexpr DWORD CBRS_FLOAT_MULTI = 0x0004;
constexpr DWORD AFX_CBRS_FLOAT = 0x1;
constexpr DWORD AFX_CBRS_AUTOHIDE = 0x2;
constexpr DWORD AFX_CBRS_RESIZE = 0x4;
constexpr DWORD AFX_CBRS_CLOSE = 0x8;
constexpr DWORD AFX_DEFAULT_DOCKING_PANE_STYLE = AFX_CBRS_FLOAT | AFX_CBRS_CLOSE | AFX_CBRS_RESIZE | AFX_CBRS_AUTOHIDE;
constexpr DWORD AFX_CBRS_REGULAR_TABS = 32;
constexpr DWORD AFX_CBRS_OUTLOOK_TABS = 64;

// Sent to a tabbed pane's owner when the active tab changes (wParam: the
// new tab index).
UINT AfxOnChangeActiveTabMessage();
#define AFX_WM_ONCHANGE_ACTIVE_TAB AfxOnChangeActiveTabMessage()

class CFrameWnd;
class CTabbedPane;

class CBasePane : public CWnd {
 public:
  // A pane that dies first leaves its frame's layout.
  ~CBasePane() override;
  // The side the pane sits on (one CBRS_ALIGN_* value).
  DWORD GetCurrentAlignment() const { return m_dwAlign; }
  void SetPaneAlignment(DWORD align) { m_dwAlign = align; }
  DWORD GetControlBarStyle() const { return m_dwControlBarStyle; }
  void SetControlBarStyle(DWORD style) { m_dwControlBarStyle = style; }
  CFrameWnd* GetDockSiteFrameWnd() const { return m_pDockSite; }
  // The pane's thickness across its side (height of a top bar, width of a
  // left pane) when the frame gives it `length` along the side.
  virtual int CalcThickness(int length) const;
  BOOL IsPaneVisible() const { return IsWindowVisible(); }
  virtual void ShowPane(BOOL show, BOOL delay = FALSE, BOOL activate = TRUE);
  // Asks `target` for the state of the pane's commands.
  virtual void OnUpdateCmdUI(CFrameWnd*, BOOL) {}

 protected:
  friend class CFrameWnd;
  friend class CDockingManager;
  friend class CTabbedPane;
  DWORD m_dwAlign = CBRS_ALIGN_TOP;
  DWORD m_dwControlBarStyle = 0;
  CFrameWnd* m_pDockSite = nullptr;
  int m_nThickness = 200;
};

class CPane : public CBasePane {
 public:
  virtual BOOL Create(LPCTSTR className, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                      DWORD controlBarStyle = 0);
  int CalcThickness(int length) const override;
};

// A pane with a caption that docks on a side of the frame, can be hidden to
// a strip on that side and shown again, and can become a tab of another.
class CDockablePane : public CPane {
 public:
  ~CDockablePane() override;
  static constexpr int kCaptionHeight = 20;

  BOOL Create(LPCTSTR caption, CWnd* parent, const RECT& rect, BOOL hasGripper, UINT id, DWORD style,
              DWORD tabbedStyle = AFX_CBRS_REGULAR_TABS, DWORD controlBarStyle = AFX_DEFAULT_DOCKING_PANE_STYLE);
  BOOL EnableDocking(DWORD align) { return (m_dwEnabledAlign = align), TRUE; }
  DWORD GetEnabledAlignment() const { return m_dwEnabledAlign; }
  // Auto-hide: the pane folds to a strip on its side; ShowPane slides it in
  // over the frame's content until it is folded again.
  BOOL SetAutoHideMode(BOOL autoHide, DWORD align, void* = nullptr, BOOL useTimer = TRUE);
  BOOL IsAutoHideMode() const { return m_bAutoHide; }
  BOOL IsAutoHideShown() const { return m_bAutoHide && (GetStyle() & WS_VISIBLE); }
  void ShowPane(BOOL show, BOOL delay = FALSE, BOOL activate = TRUE) override;
  // Puts this pane and `target` into one tabbed pane in target's place;
  // returns the tabbed pane, owned by the frame.
  CDockablePane* AttachToTabWnd(CDockablePane* target, int dockMethod = 0, BOOL setActive = TRUE,
                                CDockablePane** tabbedBar = nullptr);
  CTabbedPane* GetParentTabbedPane() const { return m_pTabbedParent; }
  // The area below the caption where the pane's own content goes.
  void GetContentRect(LPRECT rect) const;
  BOOL HasGripper() const { return m_bHasGripper; }

  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  const MessageMap* GetMessageMap() const override;

 protected:
  // Paints the pane's background, caption and border.
  virtual void DrawPane(CDC& dc);
  friend class CTabbedPane;
  friend class CFrameWnd;
  friend class CDockingManager;
  BOOL m_bAutoHide = FALSE;
  BOOL m_bHasGripper = TRUE;
  DWORD m_dwEnabledAlign = CBRS_ALIGN_ANY;
  CTabbedPane* m_pTabbedParent = nullptr;
};

// A dockable pane whose content is a row of tabs, each another pane.
class CTabbedPane : public CDockablePane {
 public:
  static constexpr int kTabHeight = 22;
  explicit CTabbedPane(BOOL autoDestroy = FALSE) : m_bAutoDestroy(autoDestroy) {}
  ~CTabbedPane() override;
  BOOL AddTab(CWnd* pane, BOOL detachable = TRUE, BOOL setActive = TRUE, BOOL dockable = TRUE);
  BOOL RemoveTab(CWnd* pane);
  int GetTabCount() const { return static_cast<int>(m_tabs.size()); }
  CWnd* GetTab(int index) const;
  int GetActiveTab() const { return m_nActive; }
  BOOL SetActiveTab(int index);
  CString GetTabLabel(int index) const;
  // Tab i's rectangle in the pane's client area.
  CRect GetTabRect(int index) const;
  BOOL IsAutoDestroy() const { return m_bAutoDestroy; }

  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  const MessageMap* GetMessageMap() const override;

 protected:
  void DrawPane(CDC& dc) override;

 private:
  void LayoutTabs();
  BOOL m_bAutoDestroy;
  std::vector<CWnd*> m_tabs;
  // The tabs that are dockable panes and point back here; each leaves this
  // list when it dies, so it never holds a dead object.
  std::vector<CDockablePane*> m_dockTabs;
  int m_nActive = -1;
};
