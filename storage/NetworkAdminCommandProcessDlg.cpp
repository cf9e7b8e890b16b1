/*
 * Sends one command to a set of computers and shows the progress of each in a list row. The first
 * press of the button builds a sender for every row and starts worker threads, which draw rows
 * from a shared counter until none is left. Workers never touch the list: they leave texts in the
 * row under its lock, and a timer on the GUI thread copies them over. A row counts as running from
 * the start until a worker is done with it, even if stopped, and closing waits for that count to
 * reach zero.
 */
#include "storage/NetworkAdminCommandProcessDlg.h"

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <system_error>

#include "engine/base/ConfigurationInfo.h"
#include "engine/base/ReserveState.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/MessageBoxes.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CrtIo.h"
#include "util/CharSet.h"

namespace {
constexpr TCHAR kPortValue[] = _T("NetAdminPort");
// These values index the texts in UpdateRunButton, so both must keep the same order.
enum { BUTTON_SEND, BUTTON_STOP, BUTTON_SHOW };
}  // namespace

void CNACommandProcessInfo::SetStatus(int textId) { SetStatusText(GetLangText(textId)); }

// Written by workers and by the GUI thread, hence the lock; the getters return copies taken under
// it.
void CNACommandProcessInfo::SetStatusText(const KString& text) {
  std::lock_guard lock(m_Lock);
  m_strStatus = text;
}

KString CNACommandProcessInfo::GetStatusText() {
  std::lock_guard lock(m_Lock);
  return m_strStatus;
}

KString CNACommandProcessInfo::GetReply() {
  std::lock_guard lock(m_Lock);
  return m_strReply;
}

void CNACommandProcessInfo::SetReply(const KString& reply) {
  std::lock_guard lock(m_Lock);
  m_strReply = reply;
}

CNetworkAdminCommandProcessDlg::CNetworkAdminCommandProcessDlg(CWnd* parent, CNetworkAdminDatabase* database,
                                                               ClassLinkList2<CNAClientInfo>* targets,
                                                               CNetworkAdminCommandInfo* command)
    : CDialog(IDD, parent), m_pDatabase(database), m_pTargets(targets), m_pCommand(command) {}

CNetworkAdminCommandProcessDlg::~CNetworkAdminCommandProcessDlg() {
  // A dialog that never showed its window still ends its workers.
  for (auto& row : m_Rows) StopRow(*row);
  // Destroying a thread object that is still joinable would end the program. After OnDestroy has
  // joined them, this loop finds nothing to do.
  for (std::thread& worker : m_Workers)
    if (worker.joinable()) worker.join();
}

const MessageMap* CNetworkAdminCommandProcessDlg::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CNetworkAdminCommandProcessDlg>(CDialog::GetMessageMap())
          .Command(IDC_NA_PROCESS_RUN, &CNetworkAdminCommandProcessDlg::OnRunButton)
          .Notify(NM_CLICK, IDC_NA_PROCESS_LIST, &CNetworkAdminCommandProcessDlg::OnListClick)
          .Notify(NM_DBLCLK, IDC_NA_PROCESS_LIST, &CNetworkAdminCommandProcessDlg::OnListDoubleClick)
          .Notify(LVN_GETINFOTIPW, IDC_NA_PROCESS_LIST, &CNetworkAdminCommandProcessDlg::OnListInfoTip)
          .On(WM_TIMER, &CNetworkAdminCommandProcessDlg::OnTimer)
          .On(WM_DESTROY, &CNetworkAdminCommandProcessDlg::OnDestroy);
  return &map;
}

void CNetworkAdminCommandProcessDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_NA_PROCESS_LIST, m_List);
  DDX_Text(dx, IDC_NA_PROCESS_PORT, m_nPort);
}

BOOL CNetworkAdminCommandProcessDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_List.InsertColumn(0, GetLangText(IDS_COLUMN_COMPUTER), LVCFMT_LEFT, 90);
  m_List.InsertColumn(1, GetLangText(IDS_COLUMN_STATE), LVCFMT_LEFT, 300);
  // The states take the rest of the list's width: no bare heading beside them.
  m_List.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER);
  m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_INFOTIP);
  SetTimer(TIMER_ID, TIMER_MS, nullptr);
  SetWindowText(GetLangText(m_pCommand->m_nCommand));
  SetDlgItemText(IDCANCEL, GetLangText(IDS_CLOSE));
  for (CNAClientInfo* client = m_pTargets->GetFirst(); client; client = m_pTargets->GetNext()) {
    // Groups and disabled computers get no row, so nothing is sent to them.
    if (client->m_nIsGroup || client->m_nDisabled) continue;
    auto row = std::make_unique<CNACommandProcessInfo>();
    row->Client = client;
    row->Dialog = this;
    row->Item = m_List.InsertItem(m_List.GetItemCount(), client->m_strName);
    // The list keeps a bare pointer to the row. It stays valid while m_Rows grows, because the
    // vector moves only the owning pointers, not the rows.
    m_List.SetItemData(row->Item, reinterpret_cast<DWORD_PTR>(row.get()));
    m_Rows.push_back(std::move(row));
  }
  CProgramRegistryKey user(HKEY_CURRENT_USER);
  m_nPort = user.GetIntOrDefault(kPortValue, DEFAULT_PORT);
  // Only a stored port that is too low is replaced here; one above MAX_PORT is shown and refused
  // when the button is pressed.
  if (m_nPort < 1) m_nPort = DEFAULT_PORT;
  m_strCertificate = user.GetStringValue(g_strSSLPublicFileValue);
  m_strKey = user.GetStringValue(g_strSSLPrivateFileValue);
  m_strKeyPassword = user.GetStringValue(g_strSSLKeyPasswordValue);
  UpdateData(FALSE);
  UpdateRunButton();
  return TRUE;
}

// A negative index, as GetNextItem returns when nothing is selected, gives null.
CNACommandProcessInfo* CNetworkAdminCommandProcessDlg::GetRow(int item) {
  if (item < 0) return nullptr;
  return reinterpret_cast<CNACommandProcessInfo*>(m_List.GetItemData(item));
}

int CNetworkAdminCommandProcessDlg::GetRunningCount() const {
  int running = 0;
  for (const auto& row : m_Rows)
    if (row->Running) ++running;
  return running;
}

// Called by a sender on a worker thread to ask the user about a computer's fingerprint. The lock
// lets one question through at a time while other workers wait. Whatever prevents the question
// from being asked counts as a no.
bool CNetworkAdminCommandProcessDlg::Confirm(const KString& name, const KString& fingerprint) {
  if (m_bClosing) return false;
  std::lock_guard one(m_ConfirmLock);
  bool trusted = false;
  // The lambda writes to a local variable by reference, so this relies on the call returning only
  // after the lambda has run.
  ui::RunOnGuiThread([&] {
    // Asked again because the dialog may have begun to close while this worker waited for the lock
    // or for the GUI thread.
    if (m_bClosing) return;
    if (m_ConfirmComputer) {
      trusted = m_ConfirmComputer(name, fingerprint);
      return;
    }
    const KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_CONFIRM_COMPUTER, static_cast<const TCHAR*>(name),
                                                                     static_cast<const TCHAR*>(fingerprint))
                                        : fingerprint;
    trusted = ShowTextMessage(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
  });
  return trusted;
}

// Prepares every row before the first thread starts, so that a worker never meets a row without a
// sender and never clears Running before it has been set. The sender's states serve as text
// numbers, which is why they go straight to SetStatus.
void CNetworkAdminCommandProcessDlg::StartWorkers() {
  for (auto& owned : m_Rows) {
    CNACommandProcessInfo* row = owned.get();
    row->Sender = std::make_unique<CNetworkAdminCommandSender>(*m_pDatabase, *m_pCommand, *row->Client, m_nPort,
                                                               m_strCertificate, m_strKey);
    row->Sender->SetKeyPassword(m_strKeyPassword);
    row->Sender->SetConfirmPeer([this](const KString& name, const KString& fingerprint) { return Confirm(name, fingerprint); });
    row->Sender->SetStatusCallback([row](int state) { row->SetStatus(state); });
    row->Running = true;
  }
  m_nNextRow = 0;
  const size_t workers = std::min(m_Rows.size(), GetWorkerRoom(m_Rows.size()));
  for (size_t i = 0; i < workers; ++i) {
    try {
      m_Workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // No more threads: the workers that run take the other rows in turn.
      break;
    }
  }
  // One worker is enough to get through all rows. Only if none could be started are the rows
  // marked as failed and no longer running; otherwise closing would wait for them forever.
  if (!m_Workers.empty()) return;
  for (auto& row : m_Rows) {
    row->SetStatus(IDS_NO_THREAD);
    row->Running = false;
  }
}

// Works out how many workers the limit on open files allows, raising the limit first if it is too
// low for all rows. If FILES_PER_WORKER were 4 and RESERVED_FILES 64, a limit of 1024 would give
// (1024 - 64) / 4 = 240 workers. The result is at least 1, so the rows are still processed, one
// after another, under a very small limit.
size_t CNetworkAdminCommandProcessDlg::GetWorkerRoom(size_t rows) {
  const size_t wanted = rows * FILES_PER_WORKER + RESERVED_FILES;
  int limit = _getmaxstdio();
  if (limit >= 0 && static_cast<size_t>(limit) < wanted) {
    // The soft limit may go up to the hard one, which the system sets.
    rlimit files{};
    // An unlimited or unreadable hard limit is replaced by INT_MAX, the largest value _setmaxstdio
    // can be given.
    const size_t ceiling = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_max != RLIM_INFINITY
                               ? static_cast<size_t>(files.rlim_max)
                               : static_cast<size_t>(INT_MAX);
    const size_t raised = std::min({wanted, ceiling, static_cast<size_t>(INT_MAX)});
    // The limit is read back after a successful change, so the count rests on what is really in
    // force. If the change fails, the old limit stands and fewer workers run.
    if (raised > static_cast<size_t>(limit) && _setmaxstdio(static_cast<int>(raised)) >= 0) limit = _getmaxstdio();
  }
  // An unknown limit does not restrict the number of workers.
  if (limit < 0) return rows;
  const size_t room = static_cast<size_t>(limit) > RESERVED_FILES
                          ? (static_cast<size_t>(limit) - RESERVED_FILES) / FILES_PER_WORKER
                          : 0;
  return std::max<size_t>(room, 1);
}

// Each pass draws the next row number, so no two workers share a row. With 5 rows and 2 workers
// the numbers 0 to 4 are handed out, and the workers end on drawing 5 and 6. m_Rows must not
// change meanwhile.
void CNetworkAdminCommandProcessDlg::Work() {
  for (size_t next; (next = m_nNextRow++) < m_Rows.size();) {
    CNACommandProcessInfo* row = m_Rows[next].get();
    // A row stopped before a worker took it: nothing was sent, nothing to
    // log.
    if (!row->Stopped) {
      const int state = row->Sender->Run();
      // Checked again after the run, which may have ended because of a stop: the row then keeps
      // its "stopped" text.
      if (!row->Stopped) {
        row->SetReply(row->Sender->GetReply());
        if (state == CNetworkAdminCommandSender::STATE_REPLY)
          row->SetStatusText(row->Sender->GetReply());
        else
          row->SetStatus(state);
      }
    }
    // Cleared last, since the GUI thread offers the reply once the row is no longer running. Rows
    // stopped while still in the queue pass here too. The wake-up lets a waiting
    // WaitForStoppedWorkers count again.
    row->Running = false;
    ui::WakeGuiThread();
  }
}

void CNetworkAdminCommandProcessDlg::StopRow(CNACommandProcessInfo& row) {
  if (!row.Running) return;
  // Set before Cancel, so that the worker finds the flag when its run returns early. Running stays
  // set here; the worker clears it.
  row.Stopped = true;
  if (row.Sender) row.Sender->Cancel();
  row.SetStatus(IDS_STOPPED);
}

// Stop the rows before calling this, or it lasts until their commands finish by themselves. A
// second call is harmless, as joined threads are skipped.
void CNetworkAdminCommandProcessDlg::WaitForStoppedWorkers() {
  // Pumping, not blocking: a worker may be waiting for a question on this
  // thread; a stopped one ends as soon as its connection is cancelled.
  ui::PumpMessagesUntil([this] { return GetRunningCount() == 0; });
  for (std::thread& worker : m_Workers)
    if (worker.joinable()) worker.join();
}

// The first press sends to all rows. Every later one acts on the selected row: it stops a running
// one, or opens the reply of a finished one.
void CNetworkAdminCommandProcessDlg::OnRunButton() {
  if (!m_bStarted) {
    if (!UpdateData(TRUE)) return;
    if (m_nPort < 1 || m_nPort > MAX_PORT) {
      ShowInfoMessage(IDS_BAD_PORT, 0);
      return;
    }
    if (m_Rows.empty()) {
      ShowInfoMessage(IDS_NOTHING_TO_SEND, 0);
      EndDialog(IDCANCEL);
      return;
    }
    // Never reset, so a dialog sends its command once. A bad port returns before this point and
    // can be corrected.
    m_bStarted = 1;
    CProgramRegistryKey(HKEY_CURRENT_USER).SetIntValue(kPortValue, static_cast<DWORD>(m_nPort));
    if (CWnd* port = GetDlgItem(IDC_NA_PROCESS_PORT)) port->EnableWindow(FALSE);
    CReserveState::confInfo.Load();
    StartWorkers();
    UpdateRunButton();
    return;
  }
  CNACommandProcessInfo* row = GetRow(m_List.GetNextItem(-1, LVNI_SELECTED));
  if (!row) return;
  if (row->Running) {
    // The row may finish while the question is open; StopRow looks at Running again and then does
    // nothing.
    if (AskQuestion(IDS_STOP_ONE, MB_YESNO) != IDYES) return;
    StopRow(*row);
    RefreshRows();
    UpdateRunButton();
    return;
  }
  // The reply, read in the desktop's text editor.
  const KString file = m_pReplyFiles->Write(row->GetReply());
  if (!file.IsEmpty()) KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(file)));
}

void CNetworkAdminCommandProcessDlg::OnListClick(NMHDR*, LRESULT* result) {
  UpdateRunButton();
  if (result) *result = 0;
}

void CNetworkAdminCommandProcessDlg::OnListDoubleClick(NMHDR*, LRESULT* result) {
  // Double-clicking a row before the start therefore sends to all computers, not just to that one.
  OnRunButton();
  if (result) *result = 0;
}

void CNetworkAdminCommandProcessDlg::OnListInfoTip(NMHDR* header, LRESULT* result) {
  auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(header);
  CNACommandProcessInfo* row = GetRow(tip->iItem);
  if (row && !row->Running && tip->pszText && tip->cchTextMax > 0) {
    const KString advice = CNetworkAdminCommandSender::GetReplyAdvice(row->GetReply());
    // One place is kept for the closing zero: with room for 260 characters, an advice of 300 is
    // cut to 259.
    const int length = std::min(advice.GetLength(), tip->cchTextMax - 1);
    std::copy_n(static_cast<const TCHAR*>(advice), length, tip->pszText);
    tip->pszText[length] = 0;
  }
  if (result) *result = 0;
}

void CNetworkAdminCommandProcessDlg::RefreshRows() {
  for (auto& row : m_Rows) {
    const KString text = row->GetStatusText();
    // Runs on every timer tick, so only cells whose text has changed are written.
    if (KString(m_List.GetItemText(row->Item, 1)) != text) m_List.SetItemText(row->Item, 1, text);
  }
}

void CNetworkAdminCommandProcessDlg::UpdateRunButton() {
  CWnd* button = GetDlgItem(IDC_NA_PROCESS_RUN);
  if (!button) return;
  CNACommandProcessInfo* row = GetRow(m_List.GetNextItem(-1, LVNI_SELECTED));
  button->ShowWindow(m_bStarted && !row ? SW_HIDE : SW_SHOW);
  int state = BUTTON_SEND;
  if (m_bStarted) {
    if (!row) {
      // Forgets the caption while the button is hidden, so the next selection sets it anew.
      m_nShownButtonState = -1;
      return;
    }
    state = row->Running ? BUTTON_STOP : BUTTON_SHOW;
  }
  if (state == m_nShownButtonState) return;
  m_nShownButtonState = state;
  static const int texts[] = {IDS_BUTTON_SEND, IDS_BUTTON_STOP, IDS_BUTTON_SHOW_REPLY};
  button->SetWindowText(GetLangText(texts[state]));
}

void CNetworkAdminCommandProcessDlg::OnTimer(UINT_PTR id) {
  if (id != TIMER_ID) return;
  RefreshRows();
  // A row can finish without any click, so the button's change from stop to show depends on this
  // tick.
  UpdateRunButton();
}

void CNetworkAdminCommandProcessDlg::OnCancel() {
  if (GetRunningCount()) {
    // Any answer but yes leaves the dialog open and the commands running.
    if (AskQuestion(IDS_STOP_ALL, MB_YESNO) != IDYES) return;
    for (auto& row : m_Rows) StopRow(*row);
  }
  // Set before the wait, so that a worker about to ask a question gets a no instead of opening a
  // box over a closing dialog.
  m_bClosing = true;
  WaitForStoppedWorkers();
  CDialog::OnCancel();
}

void CNetworkAdminCommandProcessDlg::OnDestroy() {
  // Covers a window destroyed without OnCancel; after OnCancel no row is running and the wait ends
  // at once.
  m_bClosing = true;
  for (auto& row : m_Rows) StopRow(*row);
  WaitForStoppedWorkers();
  KillTimer(TIMER_ID);
}
