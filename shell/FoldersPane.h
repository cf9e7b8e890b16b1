#pragma once
// CFoldersPane: the docking pane of the main window that holds the set tree.
// Its owner (the main frame) receives the tree's commands and
// notifications, and is laid out again whenever the pane changes size.
#include "platform/ui/DockablePane.h"
#include "shell/FoldersView.h"

class CFoldersPane : public CDockablePane {
 public:
  static constexpr UINT kViewId = 2;

  explicit CFoldersPane(CWnd* owner) : m_pOwner(owner) {}
  CFoldersView& GetFoldersView() { return m_View; }
  // The view fills the pane; the owner lays out its docked windows again.
  void AdjustLayout();

  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  const MessageMap* GetMessageMap() const override;

 private:
  CFoldersView m_View;
  CWnd* m_pOwner;  // not owned
};
