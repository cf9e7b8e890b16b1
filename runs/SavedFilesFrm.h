#pragma once
// CSavedFilesFrm: the tab of a set's view that shows what the set's backups
// hold, as the tree of backed-up files under the toolbar
// "BACKED_FILES_TOOLBAR" (refresh, fetch the catalogs, find, find next,
// restore). It reloads when the set's catalogs change, restores the checked
// files through the restore wizard, deletes checked files from the archives
// of a local storage and opens one file of such a storage for viewing.
//
// The engine's list and tree are built on the worker of a progress window
// while the set is locked, so a load never races a run of the set; the tree
// control is only touched on the GUI thread.
#include <cstdint>
#include <memory>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedFilesTree.h"
#include "engine/base/ProcessObject.h"
#include "gui/BasePanelView.h"
#include "runs/RestoreFilesTreeCtrl.h"
#include "runs/RestoreFromOnlineInfo.h"

class CGetFilesToBackupProcessStatusDlg;

class CSavedFilesFrm : public CBasePanelView, public IProcessMessageController {
 public:
  static constexpr UINT kTreeId = 1256;

  CSavedFilesFrm();
  ~CSavedFilesFrm() override;
  CSavedFilesFrm(const CSavedFilesFrm&) = delete;
  CSavedFilesFrm& operator=(const CSavedFilesFrm&) = delete;
  static CSavedFilesFrm* CreateObject() { return new CSavedFilesFrm; }

  // bAsk: the refresh timer found new backups; the user is asked first.
  BOOL Refresh(BOOL bAsk) override;
  BOOL NeedsRefresh() override;
  // The tree is the set's catalogs: a run that changed none (a restore, a
  // test of the archive) leaves it as the user left it, its ticks and open
  // folders with it, for the next restore.
  BOOL NeedsRefreshAfterRun() override { return NeedsRefresh(); }
  void OnDeferredUpdate() override;

  // Runs the restore wizard on the tree, or once the load going on ends.
  void RestoreSelection();
  KString GetSelectionStatusText() const;
  // Extracts the file of the clicked item into the pane's private folder and
  // opens it: with the desktop's application for its kind, or as text.
  // Nonzero when it was handed to the desktop.
  int ViewFile(BOOL asText);
  // Deletes the checked files from the archives of the set, after asking.
  void DeleteCheckedFiles();
  // Fetches the set's catalogs from its storage, then reloads.
  void DownloadCatalogs();
  void Find(BOOL next);

  // The load's progress (engine messages).
  int ProcessMessage(int type, void* data) override;

  CRestoreFilesTreeCtrl& GetTree() { return m_Tree; }
  CRestoreFromOnlineInfo& GetRequest() { return m_Request; }
  BOOL IsLoading() const { return m_nLoading != 0; }
  HTREEITEM GetClickedItem() const { return m_hClickedItem; }
  void SetClickedItem(HTREEITEM item) { m_hClickedItem = item; }
  const KString& GetTempFolder() const { return m_strTempFolder; }
  int GetShownPercentage() const { return m_nLastShown; }
  // Starts the progress of a load, as the load does (tests).
  void ResetProgress(CGetFilesToBackupProcessStatusDlg* dialog);

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnEnable(WPARAM enabled, LPARAM);
  void OnTreeSelChanged(NMHDR* header, LRESULT* result);
  void OnTreeRightClick(NMHDR* header, LRESULT* result);
  void OnContextMenu(CWnd* window, CPoint point);
  // The menu of an item (view, view as text), for a set on a local storage.
  void ShowContextMenu(HTREEITEM item, CPoint screen);

 private:
  static DWORD WINAPI LoadWorker(LPVOID pane);
  void Load();
  // The set's catalogs as they are now (names and sizes): a backup adds
  // one, a deletion rewrites or removes some; restores and tests change
  // none.
  KString GetCatalogSignature() const;
  void Layout();
  static CPoint ClickPoint();
  HTREEITEM ItemAtCursor();

  CRestoreFilesTreeCtrl m_Tree;
  KString m_strTempFolder;
  int m_nLoading = 0;
  int m_nRestorePending = 0;
  // An update was asked for while a load ran: it follows that load.
  BOOL m_bUpdateAfterLoad = FALSE;
  CRestoreFromOnlineInfo m_Request;
  CBackedFilesList m_List;
  // Catalogs of other sets the last load found in the set's storage folder
  // (left out of the list).
  KStringArray m_Foreign;
  // GetCatalogSignature when the list was last loaded, or when the user
  // last declined to load it again.
  KString m_strLoadedCatalogs;
  std::unique_ptr<CBackedFilesTree> m_pEngineTree;
  HTREEITEM m_hClickedItem = nullptr;

  CGetFilesToBackupProcessStatusDlg* m_pProgress = nullptr;
  unsigned m_nHighest = 0;
  unsigned m_nTotal = 0;
  unsigned m_nCount = 0;
  int m_nLastShown = -1;
};
