/*
 * Turns a look command into the visual manager, palette and docking mode that the whole program
 * shares. SetApplicationLook changes that shared state and touches no window; ApplyApplicationLook
 * adds the redraw that makes the change visible in an open one. GetStoredApplicationLook only
 * reads the saved choice, and nothing here saves it.
 */
#include "shell/ApplicationLook.h"

#include "gui/ProgramRegistryKey.h"
#include "platform/ui/DockingManager.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/Wnd.h"
#include "resources/shell.h"

namespace {

// The wait cursor for the switch, however it ends.
class CWaitCursorScope : public CCmdTarget {
 public:
  CWaitCursorScope() { BeginWaitCursor(); }
  ~CWaitCursorScope() override { EndWaitCursor(); }
};

void Office2007(CMFCVisualManagerOffice2007::Style style) {
  // The style belongs to the class, not to one manager, so it is set before the manager is
  // installed and the manager starts with the wanted palette.
  CMFCVisualManagerOffice2007::SetStyle(style);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
}

}  // namespace

void SetApplicationLook(UINT id) {
  CWaitCursorScope wait;
  // Smart docking is the starting value; a look that needs standard docking has to say so in its
  // case.
  AFX_DOCK_TYPE docking = DT_SMART;
  switch (id) {
    case ID_LOOK_PLAIN:
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManager));
      docking = DT_STANDARD;
      break;
    case ID_LOOK_OFFICE_XP:
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOfficeXP));
      docking = DT_STANDARD;
      break;
    case ID_LOOK_WINDOWS:
      // Set before the manager is installed; no other look clears it again.
      CMFCVisualManagerWindows::m_b3DTabsXPTheme = TRUE;
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerWindows));
      docking = DT_STANDARD;
      break;
    case ID_LOOK_OFFICE_2003:
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2003));
      break;
    case ID_LOOK_VS_2005:
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerVS2005));
      break;
    case ID_LOOK_BLUE: Office2007(CMFCVisualManagerOffice2007::Office2007_LunaBlue); break;
    case ID_LOOK_BLACK: Office2007(CMFCVisualManagerOffice2007::Office2007_ObsidianBlack); break;
    case ID_LOOK_SILVER: Office2007(CMFCVisualManagerOffice2007::Office2007_Silver); break;
    case ID_LOOK_AQUA: Office2007(CMFCVisualManagerOffice2007::Office2007_Aqua); break;
    default:
      // No style is set here, so the last one stays: after 218 an unknown id such as 300 still
      // gives aqua.
      CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
      break;
  }
  // Runs for every id, so that leaving a look with standard docking brings smart docking back.
  CDockingManager::SetDockingMode(docking);
}

UINT GetStoredApplicationLook() {
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  const int stored = key.GetIntOrDefault(_T("CurrentSkin"), -1);
  // Other numbers are passed on unchecked; one that names no look ends in the default case of
  // SetApplicationLook.
  return stored == -1 ? ID_LOOK_BLUE : static_cast<UINT>(stored);
}

void ApplyApplicationLook(UINT id, CWnd* window) {
  SetApplicationLook(id);
  // Without a live window the look is still switched. RDW_UPDATENOW paints before the call
  // returns, and RDW_FRAME and RDW_ALLCHILDREN include the borders and the child windows.
  if (window && window->GetSafeHwnd())
    window->RedrawWindow(nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
}
