#pragma once
// Roads from a window folder to the windows of a higher one. The window
// folders call only downward (gui < storage < runs < sets < shell); where a
// lower window must open a higher one (the storage tree runs a download in
// the run window, a storage report opens the set viewer, the source tree
// edits file types in the set pages), it calls one of these roads, which
// the folder that owns the window fills when the program starts (each
// folder's Register...WindowRoads, called by the shell at its start). A road
// nobody filled does nothing and answers 0.
#include <functional>

#include "util/KString.h"

class CBackupListItemInfo;
class CDirInfo;
class CFilesToBackupArray;
class CRestoreInfo;
class CWnd;

// What a run window can be asked to do: the process types its callers
// start and END_PROCESS_MESSAGE carries.
struct CRunProcessTypes {
  enum {
    PROCESS_FULL = 0,
    PROCESS_REGULAR = 1,
    PROCESS_RESTORE = 2,
    PROCESS_TEST = 4,
    PROCESS_FILE_LIST = 6,
    PROCESS_DELETE_FROM_STORAGE = 8,
    PROCESS_DOWNLOAD_FROM_STORAGE = 9,
  };
};

struct CWindowRoads {
  // Runs one process of `type` for the set in a modal run window: the
  // storage's chosen files (`files`) deleted or downloaded into the
  // request's target folder. The window's result, 0 when nobody filled it.
  std::function<int(CDirInfo* set, int type, CRestoreInfo* request, CFilesToBackupArray* files)> RunSetWindow;
  // Shows what the set's storage holds in the set viewer.
  std::function<void(CDirInfo* set)> ShowStorageContents;
  // Shows the set's saved files in the main window (the set chosen in the
  // set tree, its saved-files tab), where its files are restored. FALSE
  // when the main window is not shown or lacks the set: the caller then
  // shows them another way.
  std::function<BOOL(CDirInfo* set)> ShowSavedFiles;
  // Edits an entry's included and excluded file types in the file-type
  // wizard; nonzero when the user finished it (the entry then holds them).
  std::function<int(CBackupListItemInfo* entry, CWnd* parent)> EditFileTypes;
  // Imports the sets of a sets file through the set import dialog.
  std::function<void(const KString& path)> ImportSetsFile;
  // Runs the repair wizard in one of its modes (1 repair and recovery
  // media, 2 the key wizard, 3 saving the repair information, 4 the key
  // wizard without its print page); `keyName` names the new key in modes 2
  // and 4. The wizard's result (IDOK, ID_WIZFINISH or IDCANCEL).
  std::function<int(int mode, const KString& keyName, CWnd* parent)> RunRepairWizard;
  // Makes a key and certificate into a PEM file: the certificate dialog,
  // then where to save it; 1 when a file was written.
  std::function<int(CWnd* parent)> GenerateCertificate;
};

// The program's one set of roads.
CWindowRoads& GetWindowRoads();
