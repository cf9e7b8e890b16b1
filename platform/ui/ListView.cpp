// The list view's control.

#include "platform/ui/ListView.h"

CListCtrl& CListView::GetListCtrl() const {
  m_list.m_hWnd = m_hWnd;
  return m_list;
}
