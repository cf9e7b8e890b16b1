#pragma once
// CBasePanelView: the base of every tab of a set view. It holds the set the
// pane shows (not owned), an optional toolbar across its top, and the
// refresh rule: while visible, the pane asks every 2000 ms whether its
// content is stale and reloads it, never while another process runs the
// set; a pane may also ask for one update right after the current message.
// Commands the pane does not handle go on to the main window.

#include <cstdint>

#include "engine/core/DirInfo.h"
#include "gui/ListToolBar.h"
#include "platform/ui/DockablePane.h"

class CBasePanelView : public CPane {
 public:
  static constexpr UINT_PTR kRefreshTimer = 245;
  static constexpr UINT kRefreshPeriodMs = 2000;
  static constexpr UINT_PTR kDeferredTimer = 200;

  CBasePanelView();
  ~CBasePanelView() override;

  // Reloads the content (bTimer: asked by the refresh timer); nonzero when
  // it did.
  virtual BOOL Refresh(BOOL bTimer) = 0;
  // Whether the content is stale.
  virtual BOOL NeedsRefresh() = 0;
  // Whether the run of the set that has just ended changed what the pane
  // shows; the base answers yes: a log written in the second of the last
  // load looks unchanged to the timer's rule.
  virtual BOOL NeedsRefreshAfterRun() { return TRUE; }
  // Runs once after PostDeferredUpdate.
  virtual void OnDeferredUpdate() {}
  // A notice with a number that panes may act on; the base ignores it.
  virtual void OnPanelNotify(int) {}

  int SetBackupSet(CDirInfo* set);
  CDirInfo* GetBackupSet() const { return m_pSet; }
  // The client area below the toolbar (and 2 pixels of gap).
  CRect GetContentRect() const;
  void CreateToolBar(LPCTSTR name, const CListToolBar::CButtonText* table);
  CListToolBar& GetToolBar() { return m_ToolBar; }
  // TRUE when the file was modified later (to the second) than the last
  // good refresh; FALSE when not or when it cannot be examined.
  BOOL IsFileChangedSinceRefresh(const TCHAR* path) const;
  void PostDeferredUpdate();
  // A run of the set ended: the pane reloads once (when NeedsRefreshAfterRun
  // says so; Refresh(FALSE), and the deferred update that asks for), right
  // after the current message when it is visible, else at its first tick
  // once shown; a hidden pane reads nothing meanwhile. A log written in the
  // very second of the last refresh looks unchanged to the timer's rule,
  // which compares whole seconds.
  void RefreshAfterRun();
  void StartRefreshTimer();
  void StopRefreshTimer();
  int64_t GetLastRefreshTime() const { return m_nLastRefresh; }

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnTimer(UINT_PTR id);
  // The one reload after a run (RefreshAfterRun).
  void ReloadAfterRun();
  // Now, in seconds; tests step it by hand.
  static int64_t Now();

  CDirInfo* m_pSet = nullptr;
  int64_t m_nLastRefresh = 0;
  BOOL m_bRefreshing = FALSE;
  BOOL m_bRefreshAfterRun = FALSE;
  CListToolBar m_ToolBar;

 public:
  using Clock = int64_t (*)();
  static void SetClock(Clock clock);
};
