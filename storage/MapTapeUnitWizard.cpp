/*
 * Runs the two pages over one shared working copy and hands the result back when the wizard is
 * finished.
 */
#include "storage/MapTapeUnitWizard.h"

#include "gui/Globals.h"
#include "gui/LogoPropertySheet.h"
#include "gui/PageTitles.h"
#include "storage/MapTapeUnitLoginProp.h"
#include "storage/MapTapeUnitServerProp.h"

namespace {
constexpr int kServerPageTitle = 3091;
}  // namespace

BOOL RunMapTapeUnitWizard(CTapeDeviceInfo& device, CWnd* parent) {
  // Both pages hold a pointer to this copy, so it is declared before them; cancelling leaves the
  // caller's device untouched.
  CTapeDeviceInfo edited(device);
  CLogoPropertySheet sheet(_T(""), parent);
  CMapTapeUnitServerProp server(&edited);
  CMapTapeUnitLoginProp login(&edited);
  AddPageWithTitle(g_PageTitles, &sheet, &server, kServerPageTitle);
  AddPageWithTitle(g_PageTitles, &sheet, &login, IDS_TAPE_LOGIN_PAGE_TITLE);
  sheet.SetWizardMode();
  if (sheet.DoModal() != ID_WIZFINISH) return FALSE;
  device = edited;
  return TRUE;
}
