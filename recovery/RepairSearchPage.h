#pragma once
// CRepairSearchPage: finds repair information saved earlier and hands the
// file the user picks to the restore page.
// - Local mode: the user ticks places in a list of this computer's folders
//   as a file manager shows them (the home folder, then each mounted
//   volume); a worker searches them, folder by folder, for repair files
//   (".rep"), for the sets file of a backup (".dat" named after the main
//   information file) and for its enciphered form (".dat.pgp"). A search
//   stays on the file system of the place ticked and follows no symbolic
//   link, so it never wanders into other volumes or the system's pseudo
//   file systems.
// - Remote mode: a worker reads the program's remote storage and downloads
//   its repair files (from an S3 storage) into "remoterepair" beside the
//   sets database, and lists what that folder holds.
// The first Next searches and shows the list; the next Next (or a double
// click) takes the chosen file.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/storages/BackupStorageProcessor.h"
#include "gui/HTMLCtrl.h"
#include "gui/HTMLStatic.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/TreeCtrl.h"
#include "resources/recovery.h"
#include "util/KStringArray.h"

class CRepairRestorePage;

class CRepairSearchPage : public CPropertyPage, public CBackupStorageProcessorCallback {
 public:
  enum { MODE_LOCAL = 0, MODE_REMOTE = 1 };
  LPCTSTR GetLangBlock() const override { return _T("RepairSearchPage"); }

  CRepairSearchPage(UINT templateId, int mode);
  ~CRepairSearchPage() override;

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnQueryCancel() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void OnListDblClk(NMHDR* header, LRESULT* result);
  // The storage processor asks between files.
  BOOL IsCancelled() override { return m_bStopRequested.load(); }

  void ShowDrives();
  // Runs one search on a worker while the window stays alive, then lists
  // what it found.
  void RunSearch();
  void SearchDrives();
  void SearchFolder(const KString& folder);
  void SearchRemoteStorages();
  // "remoterepair/" beside the sets database, made when missing.
  static KString GetRemoteRepairFolder();
  // The first four characters of `extension` are `wanted`, ignoring case.
  static BOOL ExtensionIs(const TCHAR* extension, const TCHAR* wanted);
  // Whether a file of that name is repair information the search lists.
  static BOOL IsRepairFileName(const KString& name);
  int CopyRepairFile(const KString& source, const KString& target);

  // Set by the sheet: the destination page's folder/FTP choice, and the
  // restore page.
  const int* m_pDestinationChoice = nullptr;
  CRepairRestorePage* m_pRestorePage = nullptr;

  CTreeCtrl& GetTree() { return m_Tree; }
  TListCtrl& GetList() { return m_List; }
  const KStringArray& GetFoundFiles() const { return m_Found; }
  BOOL IsSearchDone() const { return m_bSearchDone; }
  BOOL IsSearching() const { return m_Worker.joinable(); }
  // The search stops at its next check (Cancel asks first).
  void RequestStop() { m_bStopRequested = true; }

 protected:
  // The worker's news for the progress area, taken by the window thread.
  void SetProgress(const KString& text);

  CHTMLStatic m_Header;
  TListCtrl m_List;
  CTreeCtrl m_Tree;
  std::unique_ptr<CHTMLCtrl> m_pProgress;
  KStringArray m_Found;
  // The tree's places by item, in tree order (the worker reads this copy,
  // never the tree).
  KStringArray m_Ticked;
  BOOL m_bSearchDone = FALSE;
  std::thread m_Worker;
  std::atomic<bool> m_bStopRequested{false};
  int m_nMode;
  std::mutex m_ProgressLock;
  KString m_strProgress;
  bool m_bProgressChanged = false;
  KStringArray m_RemoteErrors;
  BOOL m_bColumns = FALSE;
};
