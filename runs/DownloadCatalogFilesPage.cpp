/*
 * Fetches a set's catalogs in rounds, driven by OnWizardNext on the GUI thread. Each round,
 * RunDownload starts a worker and pumps messages until it is done; then AskForMore decides whether
 * another medium follows. The worker reports through ProcessMessage, so the cancel request and the
 * count to show are atomics that both threads use. SetBusy brackets the whole loop, and
 * OnQueryCancel turns a press of Cancel into a request that the worker picks up.
 * RunCatalogDownloadWizard puts the page into a sheet of its own, on a copy of the set.
 */
#include "runs/DownloadCatalogFilesPage.h"

#include "engine/base/BackupFileNames.h"
#include "engine/core/BackupStorageDownloadCatalogFilesInfo.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ProcessMessages.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/HtmlSafeText.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/PageTitles.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Thread.h"
#include "runs/AskRestorePath.h"
#include "runs/ProcessStatusMessage.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

constexpr int kStopQuestion = 473;
constexpr int kNextFolderPrompt = 2110;
constexpr int kCatalogCountText = 2458;
constexpr int kPageTitle = 2470;
constexpr int kActionFileText = 2472;
constexpr int kTapeNotice = 2903;
constexpr int kNextTapeQuestion = 2904;
constexpr int kExplanationText = 3141;
constexpr int kIdleText = 3142;
constexpr int kExplanationMoreText = 3143;
constexpr int kNoCatalogOnServerText = 3145;
constexpr int kNoCatalogText = 3146;

}  // namespace

// Lives on RunDownload's stack and borrows what it points to. That holds because RunDownload waits
// for the thread's end before it returns.
struct CDownloadCatalogFilesPage::CWorkerRecord {
  CDirInfo* Set;
  int Flags;
  IProcessMessageController* Controller;
  std::atomic<bool>* Done;
  CBackupStorageDownloadCatalogFilesInfo Info;
};

CDownloadCatalogFilesPage::CDownloadCatalogFilesPage(CDirInfo* set) : CPropertyPage(IDD), m_pSet(set) {}

CDownloadCatalogFilesPage::~CDownloadCatalogFilesPage() {
  // RunDownload sets the handle back to null once it has closed it, so a finished worker is
  // neither waited for nor closed a second time here.
  if (m_hWorker) {
    CThreadManager::WaitForThread(m_hWorker);
    CloseHandle(m_hWorker);
  }
}

void CDownloadCatalogFilesPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  // This runs again with each UpdateData, while the control needs binding just once.
  if (!m_Explanation.GetSafeHwnd()) DDX_Control(dx, IDC_DLCAT_EXPLANATION, m_Explanation);
}

BOOL CDownloadCatalogFilesPage::OnSetActive() {
  if (!CPropertyPage::OnSetActive()) return FALSE;
  UpdateData(FALSE);
  SetDlgItemText(IDC_DLCAT_EXPLANATION, GetLangText(kExplanationText) + GetLangText(kExplanationMoreText));
  // What the fetching says follows the explanation, not the page's foot.
  const int content = m_Explanation.GetContentHeight();
  if (content > 0) SetControlHeight(this, IDC_DLCAT_EXPLANATION, content, FALSE);
  SetBusy(FALSE);
  return TRUE;
}

// Cancel is enabled in both directions, since OnQueryCancel greys it once a stop is confirmed.
// Back and Next go away while busy; afterwards Back returns only if the sheet has more than one
// page.
void CDownloadCatalogFilesPage::SetBusy(BOOL busy) {
  m_bBusy = busy;
  CPropertySheet* sheet = GetSheet();
  if (sheet)
    if (CWnd* cancel = sheet->GetDlgItem(IDCANCEL)) cancel->EnableWindow(TRUE);
  SetDlgItemText(IDC_DLCAT_STATUS, busy ? KString() : GetLangText(kIdleText));
  if (!sheet) return;
  sheet->SetWizardButtons(busy ? 0 : (sheet->GetPageCount() > 1 ? PSWIZB_BACK | PSWIZB_NEXT : PSWIZB_NEXT));
}

DWORD WINAPI CDownloadCatalogFilesPage::DownloadWorker(LPVOID argument) {
  auto* record = static_cast<CWorkerRecord*>(argument);
  const int result = DownloadCatalogFiles(record->Set, record->Flags, record->Info, record->Controller);
  // The flag is set before the wake-up, so that the pump in RunDownload finds it true when it
  // looks again. The result is already in a local by then.
  record->Done->store(true);
  ui::WakeGuiThread();
  return static_cast<DWORD>(result);
}

int CDownloadCatalogFilesPage::RunDownload() {
  std::atomic<bool> done{false};
  CWorkerRecord record{m_pSet, 0, this, &done, {}};
  // Both are reset before the thread exists, so nothing the worker reports can be lost. No cancel
  // is lost either: OnWizardNext looks at the request after each round, and between rounds
  // OnQueryCancel finds no worker and sets none.
  m_bCancelRequested = FALSE;
  m_nCountToShow = -1;
  m_hWorker = CThreadManager::Create(&CDownloadCatalogFilesPage::DownloadWorker, &record, 0, 0);
  // A thread that cannot be made is reported as a text number, which OnWizardNext shows just like
  // a failure of the engine.
  if (!m_hWorker) return 2980;
  // The GUI stays alive (and Cancel answerable) while the worker runs.
  ui::PumpMessagesUntil([&done] { return done.load(); });
  // The worker says it is done just before it returns: its exit code is
  // there once it has ended.
  CThreadManager::WaitForThread(m_hWorker);
  DWORD code = 0;
  GetExitCodeThread(m_hWorker, &code);
  CloseHandle(m_hWorker);
  m_hWorker = nullptr;
  // Message boxes belong to the GUI thread: the engine's count is shown here.
  const intptr_t count = m_nCountToShow.exchange(-1);
  // -1 means that no count was reported; a count of 0 is shown. After a cancel the count is
  // dropped.
  if (count >= 0 && !m_bCancelRequested.load() && g_pLangManager) {
    const KString text = g_pLangManager->GetMessage(kCatalogCountText, static_cast<int>(count));
    MessageBox(static_cast<const TCHAR*>(text), nullptr, MB_OK | MB_ICONINFORMATION);
  }
  return static_cast<int>(code);
}

BOOL CDownloadCatalogFilesPage::AskForMore() {
  switch (m_pSet->m_nStorageType) {
    case CBackupStorageInfo::STORAGE_REMOVABLE: {
      CAskRestorePath ask(this, IDD_ASK_RESTORE_PATH_SMALL, GetLangText(kNextFolderPrompt), m_pSet, nullptr);
      ask.m_strPath = CString(static_cast<const TCHAR*>(GetFileFolder(m_pSet->m_strStoragePath)));
      if (ask.DoModal() != IDOK || ask.m_strPath.IsEmpty()) return FALSE;
      // The storage of this set is a folder: the medium's folder itself.
      KString folder(static_cast<const TCHAR*>(ask.m_strPath));
      // Reading the last character is valid because an empty path was refused above. "/media/b"
      // becomes "/media/b/", and a path that already ends in a slash stays as it is.
      if (folder[folder.GetLength() - 1] != '/') folder += _T("/");
      m_pSet->m_strStoragePath = folder;
      return TRUE;
    }
    case CBackupStorageInfo::STORAGE_TAPE:
      return AskQuestion(kNextTapeQuestion, MB_OKCANCEL) == IDOK;
    default:
      return FALSE;
  }
}

LRESULT CDownloadCatalogFilesPage::OnWizardNext() {
  // The pump in RunDownload lets button presses through during a download, so a second Next must
  // be turned away here. -1 keeps the page where it is.
  if (!m_pSet || m_bBusy) return -1;
  UpdateData(TRUE);
  SetBusy(TRUE);
  if (m_pSet->m_nStorageType == CBackupStorageInfo::STORAGE_TAPE) ShowInfoMessage(kTapeNotice, MB_OK);
  // A removable medium adds to the catalogs of the others; every other
  // storage holds all of them, and the engine replaces the local copies
  // only once all of them arrived.
  if (m_pSet->m_nStorageType == CBackupStorageInfo::STORAGE_REMOVABLE) m_pSet->DeleteCatalogFiles();
  // Done here on the GUI thread, once for all rounds, before the first worker starts.
  CBackupStorageHolder::DoMainThreadInitialization(*m_pSet);
  LRESULT result = 0;
  for (;;) {
    const int code = RunDownload();
    // Tested before the code, so a download the user stopped ends without an error text, whatever
    // number it returned.
    if (m_bCancelRequested.load()) {
      result = -1;
      break;
    }
    if (code != 0) {
      ShowInfoMessage(code, MB_OK);
      result = -1;
      break;
    }
    if (!AskForMore()) break;
  }
  SetBusy(FALSE);
  SendProcessStatusMessage(-1, nullptr);
  // Asked after failures and cancels too: what counts is whether the set has catalogs now, not how
  // the last round ended.
  if (!m_pSet->IsCatalogFilesExist()) ReportMissingCatalogs();
  CPropertySheet* sheet = GetSheet();
  // Alone in its sheet, the page has no next one to turn to, so it closes the sheet itself and
  // answers -1. ID_WIZFINISH makes RunCatalogDownloadWizard return TRUE.
  if (result == 0 && sheet && sheet->GetPageCount() == 1) {
    sheet->EndDialog(ID_WIZFINISH);
    return -1;
  }
  return result;
}

// OnWizardNext leaves the page not busy when it ran its loop, so with a window this is FALSE just
// when a download was already going on.
BOOL CDownloadCatalogFilesPage::OnWizardFinish() { return OnWizardNext() != -1 || !GetSafeHwnd() || !m_bBusy; }

KString CDownloadCatalogFilesPage::GetMissingCatalogsText(const CDirInfo& set) {
  if (!g_pLangManager) return KString();
  if (set.m_nStorageType != CBackupStorageInfo::STORAGE_FTP) return g_pLangManager->GetMessage(kNoCatalogText);
  CBackupStorageFtp storage(set);
  // The box shows HTML, so the path is escaped first: a folder named "a<b" would otherwise be read
  // as markup.
  return g_pLangManager->GetMessage(kNoCatalogOnServerText,
                                    static_cast<const TCHAR*>(MakeHtmlSafeText(storage.GetFullFTPPath())),
                                    CBackupFileNames::CATALOG_EXT);
}

void CDownloadCatalogFilesPage::ReportMissingCatalogs() {
  CHTMLMessageBox box(GetMissingCatalogsText(*m_pSet), MB_ICONINFORMATION);
  box.DoModal();
}

BOOL CDownloadCatalogFilesPage::OnQueryCancel() {
  if (!m_bBusy) return TRUE;
  // Busy also covers the questions between two rounds, when there is no worker to stop. If the
  // worker ends while this question is open, a Yes still counts: RunDownload's pump cannot return
  // before this handler does.
  if (m_hWorker && CThreadManager::IsThreadWorking(m_hWorker) &&
      AskQuestion(kStopQuestion, MB_YESNO | MB_DEFBUTTON2) == IDYES) {
    m_bCancelRequested = TRUE;
    if (CPropertySheet* sheet = GetSheet())
      if (CWnd* cancel = sheet->GetDlgItem(IDCANCEL)) cancel->EnableWindow(FALSE);
  }
  // Even after a Yes the window stays: the worker has to end first, and OnWizardNext then makes
  // the page usable again.
  return FALSE;
}

int CDownloadCatalogFilesPage::ProcessMessage(int type, void* data) {
  // The same argument carries a number for most types but a file name for PM_ACTION_FILE, which
  // therefore reads data itself.
  const intptr_t value = ProcessMessageValue(data);
  switch (type) {
    case PM_STATUS_TEXT:
    case PM_ACTION:
    case PM_OBJECT_TEXT:
      SetDlgItemText(IDC_DLCAT_STATUS, GetLangText(static_cast<int>(value)));
      return 1;
    case PM_CONTINUE:
      // 0 tells the engine to stop. This is where a request made in OnQueryCancel reaches the
      // worker.
      return m_bCancelRequested.load() ? 0 : 1;
    case PM_ACTION_FILE:
      if (g_pLangManager)
        SetDlgItemText(IDC_DLCAT_STATUS,
                       g_pLangManager->GetMessage(kActionFileText, data ? static_cast<const TCHAR*>(data) : _T("")));
      return 1;
    case PM_INFORMATION_VALUE:
      m_nCountToShow = value;
      return 1;
    default:
      return 1;
  }
}

BOOL RunCatalogDownloadWizard(CDirInfo* set) {
  return RunCatalogDownloadWizard(set, [](CDirInfo* copy) { return std::make_unique<CDownloadCatalogFilesPage>(copy); });
}

BOOL RunCatalogDownloadWizard(CDirInfo* set,
                              const std::function<std::unique_ptr<CDownloadCatalogFilesPage>(CDirInfo*)>& makePage) {
  if (!set) return FALSE;
  // The page may point the storage at another medium's folder: that stays
  // with this download, never with the caller's set.
  CDirInfo copy;
  copy.Copy(set);
  CPropertySheet sheet(_T(""));
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  // makePage must not return null. The page is declared after the copy and the sheet, so it is
  // destroyed first, and its destructor can still wait for a worker that uses the copy.
  const std::unique_ptr<CDownloadCatalogFilesPage> made = makePage(&copy);
  CDownloadCatalogFilesPage& page = *made;
  KStringArray titles;
  AddPageWithTitle(titles, &sheet, &page, kPageTitle);
  sheet.SetWizardMode();
  return sheet.DoModal() == IDCANCEL ? FALSE : TRUE;
}
