#pragma once
// CNetworkAdminCommandProcessDlg: sends one console command to its target
// computers in parallel and shows each computer's state and reply; every
// request sent is logged.
//
// At most GetMaxWorkers computers are worked on at once (each takes the
// console close to a megabyte while its archive is built and sent); the
// others wait their turn in row order, their state still empty. A slow or
// a silent computer holds only its own turn, for at most its request's
// deadline, while the others go on.
//
// A worker is never killed: stopping a row ("at once") cancels its
// connection, and its worker goes on with the next row within moments,
// leaving the shared lock and the row usable; a row stopped before its turn
// sends nothing. The dialog waits (pumping messages) for the workers it
// stopped before it goes. Workers touch no window: they set their row's
// state, which the dialog's timer shows.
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
  // Computers worked on at once, unless SetMaxWorkers says otherwise.
  static constexpr int DEFAULT_MAX_WORKERS = 32;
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
  // How many computers are worked on at once (at least one); before the
  // start.
  void SetMaxWorkers(int workers) { m_nMaxWorkers = workers < 1 ? 1 : workers; }
  int GetMaxWorkers() const { return m_nMaxWorkers; }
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
  // A worker: takes the rows in turn until none is left.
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
  std::atomic<size_t> m_nNextRow{0};  // the next row whose turn comes
  int m_nMaxWorkers = DEFAULT_MAX_WORKERS;
  std::atomic<bool> m_bClosing{false};
  CNetworkAdminReplyFiles m_OwnReplyFiles;
  CNetworkAdminReplyFiles* m_pReplyFiles = &m_OwnReplyFiles;
  std::mutex m_ConfirmLock;  // one certificate question at a time
};
