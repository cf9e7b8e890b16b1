#pragma once
// CRemoteStorageSyncPage: brings the program's local storage (a folder) and
// its remote storage (FTP or online) into line and shows how far it got.
// A worker thread runs the engine's scan, then two comparisons: the first
// only counts what each side lacks (archives and bytes), the second copies
// it, moving a progress bar per direction. The first archive whose copy
// fails stops the run: its error lines go into a box and into the log of
// the set it belongs to, with "> " (to the remote storage) or "< " (to the
// local one) in front.
//
// Every copy, every archive kept differing on both sides and every failure
// is written into the log of the set of this computer it belongs to (one
// section per set and run). The to-remote and to-local bars move with the
// bytes of the archive under way, and their labels count the archives and
// bytes copied; at the end the status says that the storages are in sync,
// or that the run stopped.
//
// Silent (the "/REMOTESYNC" start): the window can be minimised into the
// notification area and closes by itself at the end; it shows no box:
// what a box would say goes into the sets' logs, what belongs to no set of
// this computer (a storage that cannot be read, an archive of another
// computer's set) and the summary into the program's log, and the exit
// code says how it ended (GetExitCode). The window closes only once its
// worker has ended: Cancel asks the engine to stop and keeps the window
// answering until then.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/catalog/ProcessLogger.h"
#include "engine/sync/BackupStorageSimpleSync.h"
#include "gui/HTMLStatic.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "resources/runs.h"
#include "runs/IntBackupDlg.h"

class CRemoteStorageSyncPage : public CDialog, public CBackupStorageSimpleSync {
 public:
  enum { IDD = IDD_REMOTE_STORAGE_SYNC };
  enum { TRAY_ICON_ID = 99, WM_TRAY_NOTIFY = WM_USER + 146 };
  enum { PASS_COUNTING = 0, PASS_COPYING = 1 };

  // What one direction holds: the archives to copy and their bytes, and
  // the bytes copied so far.
  struct CStatistics {
    uint32_t nArchives = 0;
    uint64_t nTotalBytes = 0;
    uint64_t nCopiedBytes = 0;
  };

  CRemoteStorageSyncPage(const CBackupStorageInfo& local, const CBackupStorageInfo& remote, int mode, BOOL silent);
  ~CRemoteStorageSyncPage() override;
  LPCTSTR GetLangBlock() const override { return _T("RemoteStorageSyncPage"); }

  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayNotify(WPARAM id, LPARAM mouse);

  void ToRemote(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
                CDirInfo* setObject) override;
  void ToLocal(CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
               CDirInfo* setObject) override;
  void ShowSetMessage(CBackupStorageProcessor::CSetInfo& set) override;

  // A bar's position, 0 to 100: the share of its bytes copied (a side with
  // nothing to copy is full, and its label says so).
  static int GetProgressPosition(const CStatistics& side);
  // The status text's HTML around a text: the transfer animation beside it.
  static KString MakeStatusHtml(const KString& text);

  const CStatistics& GetToRemote() const { return m_ToRemote; }
  const CStatistics& GetToLocal() const { return m_ToLocal; }
  BOOL IsWorking() const { return m_bWorking.load(); }
  BOOL IsSilent() const { return m_bSilent; }
  // The run went through to its end with every archive copied.
  BOOL IsInLine() const { return m_bFinished && !m_bStopped; }
  // How the run ended, as "/REMOTESYNC" exits.
  enum EExit {
    EXIT_IN_LINE = 0,         // every archive copied; nothing differs
    EXIT_NOT_READ = 1,        // no pair, or a storage could not be read
    EXIT_COPY_FAILED = 2,     // an archive could not be copied: the run stopped
    EXIT_CANCELLED = 3,
    EXIT_ARCHIVES_DIFFER = 4  // all copied, but archives of one name differ on the two sides
  };
  int GetExitCode() const;
  // What a silent run writes into the program's log at its end: what was
  // copied each way, and what differs.
  KString GetSummary() const;
  BOOL IsInTray() const { return m_pTrayIcon && m_pTrayIcon->IsShown(); }

 protected:
  // Sets both bars from the statistics (from the worker thread, as they
  // change).
  virtual void UpdateProgress();

 private:
  static DWORD WINAPI Worker(LPVOID page);
  void Work();
  // Counts or copies one archive of one direction.
  void Transfer(bool toRemote, CBackupStorageProcessor::CSetInfo& set, CBackupStorageProcessor::CArchive& archive,
                CDirInfo* setObject);
  void ReportArchiveError(const TCHAR* prefix, const KStringArray& lines, CBackupStorageProcessor::CSetInfo& set,
                          CBackupStorageProcessor::CArchive& archive, CDirInfo* setObject);
  // A box, or when silent the program's log.
  void ShowLines(const KStringArray& lines);
  // Lines into the set's log, in the section this run keeps for it.
  void LogForSet(CDirInfo* setObject, CProcessLogger::ERR_TYPE type, const KString& header, const TCHAR* prefix,
                 const KStringArray& lines);
  void CloseSetLogs();
  void ShowStatus(int textId);
  void ShowBars(BOOL show);
  void HideToTray();
  void RestoreFromTray();

  int m_nPass = PASS_COUNTING;
  CStatistics m_ToRemote, m_ToLocal;
  CProgressCtrl m_ToRemoteBar, m_ToLocalBar;
  CHTMLStatic m_Status;
  std::unique_ptr<CIntBackupDlg::CTrayIcon> m_pTrayIcon;
  HANDLE m_hWorker = nullptr;
  std::atomic<bool> m_bWorking{false};
  // Cancel was pressed (kept apart from the engine's flag, which a new
  // scan clears).
  std::atomic<bool> m_bCancelRequested{false};
  BOOL m_bSilent;
  // Set when a silent window is to go into the notification area at its
  // next size event; this window starts shown, so it starts clear.
  BOOL m_bHideOnNextSize = FALSE;
  // An archive failed, or the run was cancelled: the status says that it
  // stopped.
  BOOL m_bStopped = FALSE;
  BOOL m_bFinished = FALSE;
  BOOL m_bNotRead = FALSE;
  BOOL m_bCopyFailed = FALSE;
  // Archives copied each way.
  uint32_t m_nSent = 0, m_nFetched = 0;
  // Sets named to ShowSetMessage in the copying pass.
  int m_nDifferingSets = 0;
  // The archive under way: the bytes of its side copied before it.
  uint64_t m_nCopiedBefore = 0;
  // The sets whose log has a section of this run open (opened here).
  std::vector<CDirInfo*> m_OpenLogs;
};

// "/REMOTESYNC": the program's local and remote storage pair brought into
// line in a silent window that is the program's main window while it runs.
// Without a pair a box says where it is set (exit code 1); otherwise the
// exit code is the window's GetExitCode.
int RunRemoteStorageSync();
