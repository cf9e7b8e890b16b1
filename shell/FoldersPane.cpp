/*
 * Keeps the tree view stretched over the pane's content rectangle and makes the owner lay itself
 * out again after each change.
 */
#include "shell/FoldersPane.h"

const MessageMap* CFoldersPane::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CFoldersPane>(CDockablePane::GetMessageMap())
                                    .On(WM_CREATE, &CFoldersPane::OnCreate)
                                    .On(WM_SIZE, &CFoldersPane::OnSize);
  return &map;
}

int CFoldersPane::OnCreate(LPCREATESTRUCT cs) {
  if (CDockablePane::OnCreate(cs) == -1) return -1;
  const DWORD style =
      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT;
  if (!m_View.Create(nullptr, nullptr, style, CRect(), this, kViewId)) return -1;
  m_View.SetNotifyWindow(m_pOwner);
  AdjustLayout();
  return 0;
}

void CFoldersPane::OnSize(UINT type, int cx, int cy) {
  CDockablePane::OnSize(type, cx, cy);
  AdjustLayout();
}

void CFoldersPane::AdjustLayout() {
  // Also reached from OnSize, which may run before OnCreate has made the view; the call at the end
  // of OnCreate then does the first real layout.
  if (!GetSafeHwnd() || !m_View.GetSafeHwnd()) return;
  CRect content;
  GetContentRect(&content);
  m_View.SetWindowPos(nullptr, content.left, content.top, content.Width(), content.Height(),
                      SWP_NOZORDER | SWP_NOACTIVATE);
  // The zero size carries no measurements; the message is only a signal.
  if (m_pOwner && m_pOwner->GetSafeHwnd()) m_pOwner->SendMessage(WM_SIZE, 0, 0);
}

