/*
 * Fills the shared CWindowRoads table with functions that open this folder's dialogs, so callers
 * reach them through the table without including their headers; RegisterSetsWindowRoads has to run
 * before those entries are used.
 */
#include "sets/SetsWindowRoads.h"

#include "gui/Globals.h"
#include "gui/PageTitles.h"
#include "gui/WindowRoads.h"
#include "platform/ui/PropertySheet.h"
#include "sets/CertificatePropDlg.h"
#include "sets/SelectFileTypesPage.h"
#include "sets/WAImportDlg.h"

void RegisterSetsWindowRoads() {
  CWindowRoads& roads = GetWindowRoads();
  roads.EditFileTypes = [](CBackupListItemInfo* entry, CWnd* parent) {
    CPropertySheet sheet(u"", parent);
    CSelectFileTypesPage page(entry);
    AddPageWithTitle(g_PageTitles, &sheet, &page, 2070);
    sheet.SetWizardMode();
    // Callers get 1 only when the wizard was finished.
    return sheet.DoModal() == ID_WIZFINISH ? 1 : 0;
  };
  roads.GenerateCertificate = [](CWnd* parent) { return RunCertificateGeneration(parent); };
  roads.ImportSetsFile = [](const KString& path) {
    CWAImportDlg import(path);
    import.DoModal();
  };
}
