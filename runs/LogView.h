#pragma once
// CLogView: the tab of a set's view that shows the set's log. While visible
// it reads what a running process appended since the last load, under the
// toolbar "LOG_TOOLBAR".
#include <cstdint>

#include "gui/BasePanelView.h"
#include "runs/LogViewTreeCtrl.h"

class CLogView : public CBasePanelView {
 public:
  static constexpr UINT kTreeId = 100;

  CLogView();
  ~CLogView() override;
  static CLogView* CreateObject() { return new CLogView; }

  BOOL Refresh(BOOL bTimer) override;
  BOOL NeedsRefresh() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

  CLogViewTreeCtrl& GetTree() { return m_Tree; }
  int64_t GetLastLength() const { return m_nLastLength; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  // Gives the tree's commands to the tree; TRUE when the id was one.
  BOOL ForwardCommand(UINT id);

 private:
  void Layout();

  CLogViewTreeCtrl m_Tree;
  int64_t m_nLastLength = 0;
};
