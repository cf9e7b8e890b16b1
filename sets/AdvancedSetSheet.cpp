/*
 * Builds two modal sheets over one set: each call creates pages that share the set pointer, adds
 * them with their titles and blocks in DoModal until the user closes the sheet.
 */
#include "sets/AdvancedSetSheet.h"

#include "engine/core/ReserveSet.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/PageTitles.h"
#include "sets/AdvancedFileFilterPage.h"
#include "sets/AdvancedMiscPropPage.h"
#include "sets/AdvancedRetensionProps.h"
#include "sets/AdvancedSchedulePropsDlg.h"

namespace {
constexpr int kCaption = 2950;

CString Caption() { return g_pLangManager ? CString(g_pLangManager->GetMessage(kCaption)) : CString(); }
}  // namespace

void ShowAdvancedSetSheet(CWnd* parent, CReserveSet* set) {
  CPropertySheet sheet(Caption(), parent);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  // The sheet works on these local pages, so they have to live until DoModal returns.
  CAdvancedSchedulePropsDlg schedule(set);
  CAdvancedFileFilterPage filter(set);
  CAdvancedRetensionProps retention(set);
  CAdvancedMiscPropPage misc(set);
  AddPageWithTitle(g_PageTitles, &sheet, &schedule, 28009);
  AddPageWithTitle(g_PageTitles, &sheet, &filter, 3379);
  // Without version control the page is built but not added, and the sheet shows three pages
  // instead of four.
  if (set->IsVersionControlAvailable()) AddPageWithTitle(g_PageTitles, &sheet, &retention, 3449);
  AddPageWithTitle(g_PageTitles, &sheet, &misc, 3389);
  sheet.DoModal();
}

void ShowRetentionSheet(CWnd* parent, CReserveSet* set) {
  if (!set->IsVersionControlAvailable()) return;
  CPropertySheet sheet(Caption(), parent);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  CAdvancedRetensionProps retention(set);
  AddPageWithTitle(g_PageTitles, &sheet, &retention, 3449);
  sheet.DoModal();
}
