#pragma once
// CListView: a view whose window is a list control. GetListCtrl gives the
// control's calls; the list's notifications reach the view's own map as
// reflected notifications (NotifyReflect).

#include "platform/ui/CtrlView.h"
#include "platform/ui/ListCtrl.h"

class CListView : public CCtrlView {
 public:
  CListView() : CCtrlView(WC_LISTVIEWW, AFX_WS_DEFAULT_VIEW) {}
  CListCtrl& GetListCtrl() const;

 private:
  // The control's calls on this view's window; the view object owns the
  // window, this one only names it.
  mutable CListCtrl m_list;
};
