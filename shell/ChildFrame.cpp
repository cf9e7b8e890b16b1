#include "shell/ChildFrame.h"

CChildFrame::~CChildFrame() {
  // The views' windows go before the views, and the frame no longer lays
  // out a holder that is gone.
  m_pDockedHolder = nullptr;
  CloseAllViews();
}

void CChildFrame::ForgetRemovedHolder() {
  // A reload or a deletion may have removed the view whose holder is docked.
  for (int i = 0; i < m_Views.GetSize(); ++i)
    if (&m_Views.GetAt(i)->GetHolder() == m_pDockedHolder) return;
  m_pDockedHolder = nullptr;
}

void CChildFrame::ShowBackupSet(const CDirInfo* item, const RECT& rect, int tab) {
  ForgetRemovedHolder();
  CBackupSetView* previous = m_pCurrentView;
  m_pCurrentView = m_Views.FindView(item);
  if (!m_pCurrentView) {
    auto view = std::make_unique<CBackupSetView>(item, m_pMainFrame, CRect(0, 0, 100, 100));
    m_pCurrentView = view.get();
    m_Views.Add(std::move(view));
  } else {
    m_pCurrentView->UpdateSet(item);
  }
  if (previous && previous != m_pCurrentView && previous->GetHolder().GetSafeHwnd())
    previous->GetHolder().ShowWindow(SW_HIDE);
  CTabbedPane& holder = m_pCurrentView->GetHolder();
  if (&holder != m_pDockedHolder) {
    m_ContentRect = rect;
    holder.ShowWindow(SW_SHOW);
    holder.MoveWindow(&rect, FALSE);
    // The holder takes the frame's content area, the space its bars and
    // the set tree's pane leave free.
    m_pMainFrame->SetContentWindow(&holder);
    m_pDockedHolder = &holder;
    m_pMainFrame->RecalcLayout(TRUE);
    m_pMainFrame->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
  m_pCurrentView->SelectTab(tab);
  holder.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

void CChildFrame::SetContentRect(const RECT& rect) {
  ForgetRemovedHolder();
  const BOOL same = rect.left == m_ContentRect.left && rect.top == m_ContentRect.top &&
                    rect.right == m_ContentRect.right && rect.bottom == m_ContentRect.bottom;
  if (!m_pDockedHolder || same) return;
  m_ContentRect = rect;
  m_pDockedHolder->MoveWindow(&rect, TRUE);
  m_pMainFrame->RecalcLayout(TRUE);
  m_pDockedHolder->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}
