/*
 * Fills the shared window roads with functions that open the run window and the storage view, so
 * callers need not include those dialogs.
 */
#include "runs/RunsWindowRoads.h"

#include "gui/WindowRoads.h"
#include "runs/IntBackupDlg.h"
#include "runs/ShowViewObjectDlg.h"

void RegisterRunsWindowRoads() {
  CWindowRoads& roads = GetWindowRoads();
  roads.RunSetWindow = [](CDirInfo* set, int type, CRestoreInfo* request, CFilesToBackupArray* files) {
    CIntBackupDlg dialog(set, type, 1, request, files);
    return static_cast<int>(dialog.DoModal());
  };
  roads.ShowStorageContents = [](CDirInfo* set) { ShowStorageContents(set); };
}
