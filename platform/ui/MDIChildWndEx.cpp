// The docking MDI child frame.

#include "platform/ui/MDIChildWndEx.h"

#include "platform/ui/VisualManager.h"

CMDIChildWndEx::CMDIChildWndEx() : m_dockManager(std::make_unique<CDockingManager>(this)) {}

// Releases the manager in the destructor body, while the frame it was given still has all its
// members.
CMDIChildWndEx::~CMDIChildWndEx() { m_dockManager.reset(); }

COLORREF CMDIChildWndEx::GetBackColor() const {
  return CMFCVisualManager::GetInstance()->GetColor(LookColor::FrameBack);
}
