// The docking frame: its manager lives as long as the frame object.

#include "platform/ui/FrameWndEx.h"

#include "platform/ui/VisualManager.h"

CFrameWndEx::CFrameWndEx() : m_dockManager(std::make_unique<CDockingManager>(this)) {}

CFrameWndEx::~CFrameWndEx() {
  // The tabbed panes the manager owns go first; the frame's window with
  // the other panes goes with the base.
  m_dockManager.reset();
}

COLORREF CFrameWndEx::GetBackColor() const { return CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack); }
