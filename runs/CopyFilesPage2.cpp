/*
 * Runs the copy worker behind a modal page, and joins both pages into one wizard around a single
 * job. The page creates the worker suspended, sets up its timer and button, and then lets it go.
 * From then on the timer looks for the worker's end, while OnCancel can ask the worker to stop.
 * The wizard's result comes from the worker and not from the code the dialog ends with.
 */
#include "runs/CopyFilesPage2.h"

#include "runs/CopyFilesPage1.h"

#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"

namespace {

constexpr int kCancelText = 471;
constexpr int kCloseText = 472;
constexpr int kStoppedText = 463;

}  // namespace

CCopyFilesPage2::CCopyFilesPage2(CCopyFilesInfo* job, CWnd* parent) : CDialog(IDD, parent), m_pJob(job) {}

// The worker stops and ends before the list and progress it writes to go.
CCopyFilesPage2::~CCopyFilesPage2() { m_pThread.reset(); }

const MessageMap* CCopyFilesPage2::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CCopyFilesPage2>(CDialog::GetMessageMap())
                                    .On(WM_TIMER, &CCopyFilesPage2::OnTimer)
                                    .On(WM_DESTROY, &CCopyFilesPage2::OnDestroy);
  return &map;
}

void CCopyFilesPage2::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_COPY_LINES, m_List);
  DDX_Control(dx, IDC_COPY_PROGRESS, m_Progress);
}

std::unique_ptr<CCopyThread> CCopyFilesPage2::MakeThread() {
  return std::make_unique<CCopyThread>(&m_Progress, &m_List, m_pJob, this);
}

BOOL CCopyFilesPage2::OnInitDialog() {
  CDialog::OnInitDialog();
  const CRect page(m_pJob->rcPage);
  // An empty rectangle means no place was handed over, and the page stays where the dialog put it.
  if (!page.IsRectEmpty()) MoveWindow(&page);
  ShowWindow(SW_SHOW);
  m_Progress.SetRange(0, 100);
  m_Progress.SetPos(0);
  m_Progress.SetStep(1);
  m_pThread = MakeThread();
  // Without a thread no timer is needed: IsWorkerRunning is FALSE, so the button, now named Close,
  // ends the page at once.
  if (!m_pThread->CreateThread()) {
    if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
    return TRUE;
  }
  SetTimer(WATCH_TIMER, WATCH_TIMER_MS);
  if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCancelText)));
  m_pThread->ResumeThread();
  return TRUE;
}

void CCopyFilesPage2::OnTimer(UINT_PTR id) {
  if (id != WATCH_TIMER || IsWorkerRunning()) return;
  KillTimer(WATCH_TIMER);
  if (g_pLangManager) SetDlgItemText(IDCANCEL, CString(g_pLangManager->GetMessage(kCloseText)));
  // OnCancel disables the button once a stop is confirmed. It must come back here, since OnOK does
  // nothing and would not close the page.
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(TRUE);
}

void CCopyFilesPage2::OnCancel() {
  if (!IsWorkerRunning()) {
    EndDialog(IDCANCEL);
    return;
  }
  if (m_pThread->IsCancelled()) return;
  if (AskQuestion(IDS_COPY_STOP_QUESTION, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
  m_pThread->Cancel();
  if (CWnd* button = GetDlgItem(IDCANCEL)) button->EnableWindow(FALSE);
  m_pThread->AddLine(g_pLangManager ? g_pLangManager->GetMessage(kStoppedText) : KString());
}

void CCopyFilesPage2::OnDestroy() {
  // However the window goes, the worker is done with its controls first;
  // the object stays, with its result, as long as the page.
  if (m_pThread) m_pThread->Stop();
  CDialog::OnDestroy();
}

BOOL RunCopyFilesWizard(CFilesToBackupArray* files, int option, const TCHAR* target, int secondOption) {
  if (!files) return FALSE;
  CCopyFilesInfo job(files, option, target, secondOption);
  {
    CCopyFilesPage1 page(&job, nullptr);
    if (page.DoModal() != IDOK) return FALSE;
  }
  CCopyFilesPage2 page(&job, nullptr);
  page.DoModal();
  // Asked while the page still lives, because the worker object that holds the answer goes with
  // it. A skipped file, a stop or a refusal to go on with too little space gives FALSE.
  return page.IsComplete();
}
