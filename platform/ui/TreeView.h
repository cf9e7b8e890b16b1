#pragma once
// CTreeView: a view whose window is a tree control. GetTreeCtrl gives the
// control's calls; the tree's notifications reach the view's own map as
// reflected notifications (NotifyReflect), and its mouse and key messages
// reach the view's map before the control acts on them.

#include "platform/ui/CtrlView.h"
#include "platform/ui/TreeCtrl.h"

class CTreeView : public CCtrlView {
 public:
  CTreeView() : CCtrlView(WC_TREEVIEWW, AFX_WS_DEFAULT_VIEW) {}
  CTreeCtrl& GetTreeCtrl() const;

 private:
  // The control's calls on this view's window; the view object owns the
  // window, this one only names it.
  mutable CTreeCtrl m_tree;
};
