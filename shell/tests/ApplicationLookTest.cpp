// The look commands choose the visual manager, the colour scheme and the
// docking mode each stands for; an unknown command takes the newest look in
// the scheme already chosen.
#include <gtest/gtest.h>

#include "platform/ui/DockingManager.h"
#include "platform/ui/VisualManager.h"
#include "resources/shell.h"
#include "shell/ApplicationLook.h"

namespace {

enum Kind { PLAIN, OFFICE_XP, WINDOWS, OFFICE_2003, VS_2005, OFFICE_2007 };

Kind KindOfCurrent() {
  CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  if (look->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOffice2007))) return OFFICE_2007;
  if (look->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerVS2005))) return VS_2005;
  if (look->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOffice2003))) return OFFICE_2003;
  if (look->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerWindows))) return WINDOWS;
  if (look->IsKindOf(RUNTIME_CLASS(CMFCVisualManagerOfficeXP))) return OFFICE_XP;
  return PLAIN;
}

TEST(ApplicationLookTest, EachCommandGivesItsLookSchemeAndDocking) {
  struct Row {
    UINT id;
    Kind kind;
    int style;  // the Office 2007 scheme, -1 where it does not matter
    AFX_DOCK_TYPE docking;
  } rows[] = {
      {ID_LOOK_BLACK, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_ObsidianBlack, DT_SMART},
      {ID_LOOK_PLAIN, PLAIN, -1, DT_STANDARD},
      {ID_LOOK_OFFICE_XP, OFFICE_XP, -1, DT_STANDARD},
      {ID_LOOK_WINDOWS, WINDOWS, -1, DT_STANDARD},
      {ID_LOOK_OFFICE_2003, OFFICE_2003, -1, DT_SMART},
      {ID_LOOK_VS_2005, VS_2005, -1, DT_SMART},
      {ID_LOOK_BLUE, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_LunaBlue, DT_SMART},
      {ID_LOOK_SILVER, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_Silver, DT_SMART},
      {ID_LOOK_AQUA, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_Aqua, DT_SMART},
      // A stored value that is no look keeps the scheme chosen last.
      {0, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_Aqua, DT_SMART},
      {ID_LOOK_LAST + 1, OFFICE_2007, CMFCVisualManagerOffice2007::Office2007_Aqua, DT_SMART},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    SetApplicationLook(row.id);
    EXPECT_EQ(row.kind, KindOfCurrent());
    if (row.style >= 0) {
      EXPECT_EQ(row.style, CMFCVisualManagerOffice2007::GetStyle());
    }
    EXPECT_EQ(row.docking, CDockingManager::GetDockingMode());
  }
  EXPECT_TRUE(CMFCVisualManagerWindows::m_b3DTabsXPTheme);
  SetApplicationLook(ID_LOOK_PLAIN);
}

}  // namespace
