#pragma once
// CNetworkAdminCommandProcessDlg: sends one console command to its target
// computers in parallel and shows each computer's state and reply; every
// request sent is logged.
//
// All workers start together, one per row. Only where the system cannot
// hold them all are fewer started, and each then takes the next row waiting
// once its own is done, in row order (a waiting row's state stays empty):
//   - each worker holds a few open files (its connection, the body it
//     sends), and the process's limit of open files is often 1024: it is
//     raised as far as the system allows for all rows, and where even that
//     is too low, as many workers start as it holds, so that no row fails
//     for want of a file;
//   - a thread the system refuses leaves its row to the workers that run.
//
// A worker is never killed: stopping a row ("at once") cancels its
// connection, and its worker ends (or goes on with the next row waiting)
// within moments, leaving the shared lock and the row usable; a row stopped
// before a worker took it sends nothing. The dialog waits (pumping
// messages) for the workers it stopped before it goes. Workers touch no
// window: they set their row's state, which the dialog's timer shows.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "resources/storage.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkAdminReplyFiles.h"

class CNetworkAdminCommandProcessDlg;

// One row: a computer and its work.
class CNACommandProcessInfo {
 public:
  CNAClientInfo* Client = nullptr;
  int Item = -1;
  CNetworkAdminCommandProcessDlg* Dialog = nullptr;
  std::unique_ptr<CNetworkAdminCommandSender> Sender;
  // From the start until its work has ended (waiting its turn included).
  std::atomic<bool> Running{false};
  std::atomic<bool> Stopped{false};

  // The state column's text, from any thread.
  void SetStatus(int textId);
  void SetStatusText(const KString& text);
  KString GetStatusText();
  KString GetReply();
  void SetReply(const KString& reply);

 private:
  std::mutex m_Lock;
  KString m_strStatus;
  KString m_strReply;
};

class CNetworkAdminCommandProcessDlg : public CDialog {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_COMMAND_PROCESS };
  static constexpr UINT_PTR TIMER_ID = 134;
  static constexpr UINT TIMER_MS = 500;
  static constexpr int DEFAULT_PORT = 5350;
  static constexpr int MAX_PORT = 64000;
  // Open files a worker may hold at once (its connection, the body it
  // sends, the console's certificate or key while they are read, the log),
  // and those the rest of the console keeps for itself.
  static constexpr int FILES_PER_WORKER = 4;
  static constexpr int RESERVED_FILES = 256;
  // The language text of a row whose work could not start: the system
  // gave the console no thread for it.
  static constexpr int IDS_NO_THREAD = 44415;
  enum {
    IDS_COLUMN_COMPUTER = 2382,
    IDS_COLUMN_STATE = 2383,
    IDS_STOP_ONE = 2388,
    IDS_STOPPED = 2389,
    IDS_BUTTON_STOP = 2390,
    IDS_BUTTON_SHOW_REPLY = 2391,
    IDS_STOP_ALL = 2402,
    IDS_NOTHING_TO_SEND = 2977,
    IDS_BUTTON_SEND = 2978,
    IDS_BAD_PORT = 2979,
    IDS_CLOSE = 472,
    IDS_CONFIRM_COMPUTER = 44132,
  };
  LPCTSTR GetLangBlock() const override { return _T("NetworkAdminCommandProcessDlg"); }

  // Nothing is owned: the database, the targets and the command outlive the
  // dialog.
  CNetworkAdminCommandProcessDlg(CWnd* parent, CNetworkAdminDatabase* database, ClassLinkList2<CNAClientInfo>* targets,
                                 CNetworkAdminCommandInfo* command);
  ~CNetworkAdminCommandProcessDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  void OnRunButton();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDoubleClick(NMHDR* header, LRESULT* result);
  // A finished row's tip: what the user can do about its reply, where its
  // words alone do not say it.
  void OnListInfoTip(NMHDR* header, LRESULT* result);
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  void UpdateRunButton();
  // Shows every row's state as it is now.
  void RefreshRows();

  int IsStarted() const { return m_bStarted; }
  // How many workers `rows` rows may have at once by the process's limit of
  // open files (at least one), after raising that limit as far as the
  // system allows for all of them.
  static size_t GetWorkerRoom(size_t rows);
  // Workers started for the rows (after the start).
  size_t GetWorkerCount() const { return m_Workers.size(); }
  // Rows whose worker has not ended.
  int GetRunningCount() const;
  CListCtrl& GetList() { return m_List; }
  CNACommandProcessInfo* GetRow(int item);

  // Where "Show the reply" writes its files: the console's holder, which
  // keeps them until the console exits (none: the dialog's own, removed
  // when it closes).
  void SetReplyFiles(CNetworkAdminReplyFiles* files) { m_pReplyFiles = files ? files : &m_OwnReplyFiles; }

  // Asked when a computer shows a certificate met for the first time
  // (called on the GUI thread); the default asks the administrator.
  std::function<bool(const KString& name, const KString& fingerprint)> m_ConfirmComputer;

 private:
  void StartWorkers();
  // A worker: takes the next row no worker has taken until none is left.
  void Work();
  void StopRow(CNACommandProcessInfo& row);
  void WaitForStoppedWorkers();
  bool Confirm(const KString& name, const KString& fingerprint);

  CNetworkAdminDatabase* m_pDatabase;
  ClassLinkList2<CNAClientInfo>* m_pTargets;
  CNetworkAdminCommandInfo* m_pCommand;
  CListCtrl m_List;
  int m_nPort = 0;
  int m_bStarted = 0;
  int m_nShownButtonState = -1;
  KString m_strCertificate, m_strKey;
  KString m_strKeyPassword;  // of the key file, when it is enciphered
  std::vector<std::unique_ptr<CNACommandProcessInfo>> m_Rows;
  std::vector<std::thread> m_Workers;
  std::atomic<size_t> m_nNextRow{0};  // the next row no worker has taken
  std::atomic<bool> m_bClosing{false};
  CNetworkAdminReplyFiles m_OwnReplyFiles;
  CNetworkAdminReplyFiles* m_pReplyFiles = &m_OwnReplyFiles;
  std::mutex m_ConfirmLock;  // one certificate question at a time
};
