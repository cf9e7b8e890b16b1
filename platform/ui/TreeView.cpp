// The tree view's control.

#include "platform/ui/TreeView.h"

CTreeCtrl& CTreeView::GetTreeCtrl() const {
  m_tree.m_hWnd = m_hWnd;
  return m_tree;
}
