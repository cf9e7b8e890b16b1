/*
 * Shows one aspect of a backup set in a modal window: its log, saved files, storage contents or a
 * registry file. The entry functions pick a toolbar and a mode, and RunViewer builds the dialog on
 * the GUI thread. OnInitDialog creates the one control that the mode needs and starts a worker,
 * whose Fill loads the data and hands its window calls to the GUI thread. Until Fill's last step
 * the toolbar is disabled, and m_bFilling makes the command handlers and closing do nothing.
 * OnRefresh starts the same fill again for the files mode.
 */
#include "runs/ShowViewObjectDlg.h"

#include "engine/core/DirInfo.h"
#include "gui/FindDialog.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/WebBrowserHelpers.h"
#include "gui/WorkerWait.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "resources/runs.h"
#include "resources/shell.h"
#include "resources/storage.h"
#include "runs/DownloadCatalogFilesPage.h"
#include "runs/ProcessStatusMessage.h"
#include "runs/RestoreWizard.h"
#include "storage/FTPStorageInfoDlg.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

// The toolbars keep the resource's separators: each table has a row for
// every place of its toolbar, the first two of which are dropped.
constexpr CListToolBar::CButtonText kLogButtons[] = {
    {1335, ID_RELOAD_TAB}, {0, 0}, {2454, CLogViewTreeCtrl::ID_LOG_PRINT_ITEM},  {0, 0},
    {2558, CLogViewTreeCtrl::ID_LOG_OPEN_ITEM}, {0, 0}, {2490, CLogViewTreeCtrl::ID_LOG_SAVE_ITEM_AS}, {0, 0},
    {3127, CLogViewTreeCtrl::ID_LOG_DELETE_LOG}, {0, 0}, {472, IDCANCEL}, {0, 0}};
constexpr CListToolBar::CButtonText kFilesButtons[] = {
    {1335, ID_RELOAD_TAB},   {0, 0}, {28024, ID_SAVED_FILES_4}, {0, 0}, {28025, ID_SAVED_FILES_1}, {0, 0},
    {28026, ID_SAVED_FILES_2}, {0, 0}, {17, ID_RESTORE},         {0, 0}, {472, IDCANCEL},          {0, 0}};
constexpr CListToolBar::CButtonText kStorageButtons[] = {
    {1335, ID_RELOAD_TAB},        {0, 0}, {3335, ID_FTP_STORAGE_INFORMATION}, {0, 0},
    {28025, ID_FTP_STORAGE_FIND}, {0, 0}, {3336, ID_FTP_STORAGE_DELETE},      {0, 0},
    {3337, ID_FTP_STORAGE_DOWNLOAD}, {0, 0}, {472, IDCANCEL},                 {0, 0}};
constexpr CListToolBar::CButtonText kRegistryButtons[] = {
    {1335, ID_RELOAD_TAB}, {0, 0}, {3476, ID_REGISTRY_IMPORT_FILE}, {0, 0}, {3477, ID_REGISTRY_RESTORE_CHECKED},
    {0, 0},                {471, IDCANCEL},  {0, 0}};

constexpr int kDroppedButtons = 2;
constexpr int kKeptButtons = 11;
// The side page of the branding shown beside the control.
constexpr unsigned kSidePageIndex = 2;

struct CModeInfo {
  int nTitleText;
  int nStatusText;  // 0: the mode's control reports itself
};

// The registry mode takes the default row; its status number 0 is never passed to SetStatus,
// because Fill only shows the status control there and lets the tree's Load write into it.
CModeInfo ModeInfo(int mode) {
  switch (mode) {
    case CShowViewObjectDlg::MODE_LOG: return {28022, 3128};
    case CShowViewObjectDlg::MODE_FILES: return {28023, 3129};
    case CShowViewObjectDlg::MODE_STORAGE: return {2267, 3343};
    default: return {2521, 0};
  }
}

// The lambda captures the parameters by reference, so this relies on RunOnGuiThread coming back
// only after the lambda has run. That also keeps the caller's set alive for as long as the window
// is open.
void RunViewer(LPCTSTR toolBarName, const CListToolBar::CButtonText* buttons, CDirInfo* set, int mode) {
  if (!set) return;
  ui::RunOnGuiThread([&] {
    CShowViewObjectDlg viewer(toolBarName, buttons, set, mode, AfxGetMainWnd());
    viewer.DoModal();
  });
}

}  // namespace

void ShowBackupLog(CDirInfo* set) {
  RunViewer(_T("LOG_TOOLBAR"), kLogButtons, set, CShowViewObjectDlg::MODE_LOG);
}

void ShowBackedUpFiles(CDirInfo* set) {
  RunViewer(_T("BACKED_FILES_TOOLBAR"), kFilesButtons, set, CShowViewObjectDlg::MODE_FILES);
}

void ShowStorageContents(CDirInfo* set) {
  RunViewer(_T("FTP_STORAGE_TOOLBAR"), kStorageButtons, set, CShowViewObjectDlg::MODE_STORAGE);
}

// The viewer gets a temporary set on this stack frame, which is enough because the window is
// modal. Fill reads the path back from m_strArchiveFile. A null or empty path opens nothing.
void ShowRegistryBackupFile(const TCHAR* path) {
  if (!path || !*path) return;
  CDirInfo file;
  file.m_strArchiveFile = path;
  file.m_strDescription = GetShortFileName(path);
  RunViewer(_T("REGISTRY_RESTORE_TOOLBAR"), kRegistryButtons, &file, CShowViewObjectDlg::MODE_REGISTRY);
}

CShowViewObjectDlg::CShowViewObjectDlg(LPCTSTR toolBarName, const CListToolBar::CButtonText* buttons, CDirInfo* set,
                                       int mode, CWnd* parent)
    : CDialog(IDD_SHOW_VIEW_OBJECT, parent),
      m_strToolBarName(toolBarName ? toolBarName : _T("")),
      m_pButtons(buttons),
      m_nMode(mode),
      m_pSet(set) {}

CShowViewObjectDlg::~CShowViewObjectDlg() {
  // The window may end another way than through Close (its owner going):
  // the fill still works on its members.
  if (m_hFillThread) {
    // The fill hands work to the GUI thread and needs it done, so a wait on that same thread has
    // to let such calls through, or both threads would wait for each other.
    WaitForWorkerThread(m_hFillThread);
    CloseHandle(m_hFillThread);
  }
  // Members are destroyed in reverse order of declaration, so m_pBackedFilesTree and m_BackedFiles
  // go before m_FilesTree. Detaching here keeps the control from pointing at a freed tree.
  if (m_FilesTree.GetSafeHwnd()) m_FilesTree.SetTree(nullptr);
}

// One map serves all four modes, so each command handler checks m_nMode itself. The log's own
// commands are not listed, since OnCommand passes them to the log tree before the map is
// consulted.
const MessageMap* CShowViewObjectDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CShowViewObjectDlg>(CDialog::GetMessageMap())
                                    .Command(ID_SAVED_FILES_1, &CShowViewObjectDlg::OnNewSearch)
                                    .Command(ID_SAVED_FILES_2, &CShowViewObjectDlg::OnSearchNext)
                                    .Command(ID_RESTORE, &CShowViewObjectDlg::OnRestore)
                                    .Command(ID_SAVED_FILES_4, &CShowViewObjectDlg::OnRefresh)
                                    .Command(ID_REGISTRY_IMPORT_FILE, &CShowViewObjectDlg::OnRegistryImport)
                                    .Command(ID_REGISTRY_RESTORE_CHECKED, &CShowViewObjectDlg::OnRegistryRestore)
                                    .Command(ID_FTP_STORAGE_INFORMATION, &CShowViewObjectDlg::OnStorageInformation)
                                    .Command(ID_FTP_STORAGE_FIND, &CShowViewObjectDlg::OnStorageFind)
                                    .Command(ID_FTP_STORAGE_DELETE, &CShowViewObjectDlg::OnStorageDelete)
                                    .Command(ID_FTP_STORAGE_DOWNLOAD, &CShowViewObjectDlg::OnStorageDownload)
                                    .Registered(STATUS_PROCESS_MESSAGE, &CShowViewObjectDlg::OnStatusProcessMessage);
  return &map;
}

void CShowViewObjectDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_VIEW_STATUS, m_Status);
  DDX_Control(dx, IDC_VIEW_PROGRESS, m_Progress);
  DDX_Control(dx, IDC_VIEW_TITLE, m_Title);
}

BOOL CShowViewObjectDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_ToolBar.CreateToolBar(this, m_strToolBarName, m_pButtons, kDroppedButtons, kKeptButtons, CBRS_ALIGN_BOTTOM);
  // The toolbar runs along the bottom, below the control.
  CRect client;
  GetClientRect(&client);
  const int thickness = m_ToolBar.CalcThickness(client.Width());
  m_ToolBar.MoveWindow(0, client.bottom - thickness, client.Width(), thickness);
  // Stays disabled until the last step of Fill enables it.
  EnableToolBar(FALSE);
  m_Progress.m_bShowPercent = TRUE;

  const DWORD treeStyle = WS_CHILD | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
  const CRect none(0, 0, 0, 0);
  switch (m_nMode) {
    case MODE_LOG:
      // Loaded by the fill, not here: the log is read once.
      m_LogTree.Create(treeStyle | WS_VISIBLE, none, this, IDC_VIEW_CONTROL);
      break;
    case MODE_FILES:
      // Created without WS_VISIBLE, unlike the other trees: FillFiles shows it once there is a
      // tree to display.
      m_FilesTree.Create(treeStyle, none, this, IDC_VIEW_CONTROL);
      break;
    case MODE_STORAGE:
      m_StorageTree.Create(treeStyle | WS_VISIBLE, none, this, IDC_VIEW_CONTROL);
      break;
    case MODE_REGISTRY:
      m_RegistryTree.Create(treeStyle | WS_VISIBLE, none, this, IDC_VIEW_CONTROL);
      break;
    default:
      break;
  }
  // Must come before StartFill, because Fill looks at m_pSideBrowser to decide whether the control
  // gives up room for the side page.
  if (g_pOEMInfo && g_pOEMInfo->HasAdviserUrl(kSidePageIndex)) m_pSideBrowser = CreateBrowserControl(this, 0, static_cast<int>(kSidePageIndex));
  // Last, since the worker uses the controls created above as soon as it starts.
  StartFill();
  return TRUE;
}

// The control returned may have no window yet, so callers check its handle as well as the pointer.
CWnd* CShowViewObjectDlg::GetModeControl() {
  switch (m_nMode) {
    case MODE_LOG: return &m_LogTree;
    case MODE_FILES: return &m_FilesTree;
    case MODE_STORAGE: return &m_StorageTree;
    case MODE_REGISTRY: return &m_RegistryTree;
    default: return nullptr;
  }
}

// For a client area of 800 by 600 the control is (10, 60, 790, 560). With a side page, the side
// starts at 800 - 800 / 4 = 600 and is (600, 60, 790, 560), and the control's right edge moves to
// 590, which leaves one margin between them. Without a side page `side` is an empty rectangle.
void CShowViewObjectDlg::Layout(const CRect& client, BOOL withSidePage, CRect& control, CRect& side) {
  control = CRect(client.left + kSideMargin, client.top + kTopMargin, client.right - kSideMargin,
                  client.bottom - kBottomMargin);
  side = CRect(0, 0, 0, 0);
  if (!withSidePage) return;
  side = CRect(client.right - client.Width() / 4, control.top, client.right - kSideMargin, control.bottom);
  control.right = side.left - kSideMargin;
}

void CShowViewObjectDlg::StartFill() {
  if (m_hFillThread) {
    // A refill is requested only when m_bFilling is clear, and FillThread clears it after Fill has
    // returned, so only the last few instructions of the old thread are waited for.
    CThreadManager::WaitForThread(m_hFillThread);
    CloseHandle(m_hFillThread);
    m_hFillThread = nullptr;
  }
  // Set before the thread exists: set afterwards, it could overwrite the false of a worker that
  // had already finished, and the window could then never be closed by the user.
  m_bFilling = true;
  m_hFillThread = CThreadManager::Create(&CShowViewObjectDlg::FillThread, this, 0, 0);
  // With no worker to clear the flag it is cleared here, so that the window can still be closed.
  if (!m_hFillThread) m_bFilling = false;
}

// The dialog is passed as a plain pointer; it outlives the thread because the destructor waits for
// the handle.
DWORD WINAPI CShowViewObjectDlg::FillThread(LPVOID argument) {
  auto* viewer = static_cast<CShowViewObjectDlg*>(argument);
  viewer->Fill();
  // Fill has already enabled the toolbar by now, so a click that arrives just before this store is
  // ignored by the handlers.
  viewer->m_bFilling = false;
  ui::WakeGuiThread();
  return 0;
}

void CShowViewObjectDlg::SetStatus(int textNumber) {
  const CString text(static_cast<const TCHAR*>(GetLangText(textNumber)));
  ui::RunOnGuiThread([&] {
    m_Status.SetWindowText(text);
    m_Status.ShowWindow(SW_SHOW);
  });
}

// The caption joins the mode's title, the IDS_COUNT_OF text and the set's description with single
// spaces; the title control shows the first part alone.
void CShowViewObjectDlg::ShowTitle() {
  const KString title = GetLangText(ModeInfo(m_nMode).nTitleText);
  KString caption = title + _T(" ") + GetLangText(IDS_COUNT_OF) + _T(" ");
  if (m_pSet) caption += m_pSet->GetDisplayDescription();
  ui::RunOnGuiThread([&] {
    m_Title.SetTitle(-1, CString(static_cast<const TCHAR*>(title)));
    SetWindowText(CString(static_cast<const TCHAR*>(caption)));
  });
}

// Runs on the worker thread. The rectangles are worked out once at the start, and the controls are
// moved to them only in the closing step, after the data is loaded.
void CShowViewObjectDlg::Fill() {
  CRect client, control, side;
  ui::RunOnGuiThread([&] { GetClientRect(&client); });
  Layout(client, m_pSideBrowser != nullptr, control, side);
  const CModeInfo info = ModeInfo(m_nMode);
  switch (m_nMode) {
    case MODE_LOG:
      SetStatus(info.nStatusText);
      ShowTitle();
      // The tree reads and shows the log on the GUI thread, where its
      // items live.
      ui::RunOnGuiThread([&] { m_LogTree.LoadLog(m_pSet, 0, TRUE); });
      break;
    case MODE_STORAGE:
      ShowTitle();
      SetStatus(info.nStatusText);
      // The whole listing runs on the GUI thread, so the window does not respond until it ends;
      // hence the wait cursor.
      ui::RunOnGuiThread([&] {
        CScopedWaitCursor wait(this);
        m_StorageTree.LoadStorage(m_pSet);
      });
      break;
    case MODE_REGISTRY:
      ShowTitle();
      ui::RunOnGuiThread([&] { m_Status.ShowWindow(SW_SHOW); });
      // Called on the worker itself, with the status and progress controls to report through.
      m_RegistryTree.Load(m_pSet->m_strArchiveFile, &m_Status, &m_Progress);
      break;
    case MODE_FILES:
      ShowTitle();
      FillFiles();
      break;
    default:
      break;
  }
  ui::RunOnGuiThread([&] {
    if (CWnd* shown = GetModeControl(); shown && shown->GetSafeHwnd()) {
      shown->BringWindowToTop();
      shown->MoveWindow(control);
      // FillFiles alone decides whether the files tree is shown: when the set was busy it has to
      // stay hidden.
      if (m_nMode != MODE_FILES) shown->ShowWindow(SW_SHOW);
    }
    if (m_pSideBrowser) {
      m_pSideBrowser->MoveWindow(side);
      m_pSideBrowser->ShowWindow(SW_SHOW);
      // A refresh runs Fill again; the flag keeps it from loading the side page a second time.
      if (!m_bSidePageShown) {
        OpenConfiguredWebPage(m_pSideBrowser, kSidePageIndex);
        m_bSidePageShown = 1;
      }
    }
    m_Status.ShowWindow(SW_HIDE);
    m_Title.ShowWindow(SW_SHOW);
    EnableToolBar(TRUE);
  });
}

// Replaces the file list in a fixed order: detach the control, free the old tree, read the list
// under the lock, build the new tree, attach it.
void CShowViewObjectDlg::FillFiles() {
  ui::RunOnGuiThread([&] {
    m_FilesTree.ShowWindow(SW_HIDE);
    // The old engine tree points into the list that is read again.
    m_FilesTree.SetTree(nullptr);
  });
  // Only after the control has let go of it, and before the list it points into is rewritten.
  m_pBackedFilesTree.reset();
  SetStatus(IDS_READING_SET_CATALOGS);
  // Under the set's lock, so that the catalogs are never read while a run
  // of the set writes them.
  if (!m_pSet || m_pSet->LockProcess(this) != 1) {
    // Any lock result other than 1 ends here with the tree hidden and detached. Fill still goes on
    // to enable the toolbar, so the user can close the window.
    ui::RunOnGuiThread([] { ShowMessage(IDS_SET_RUNNING_NOW, MB_ICONINFORMATION); });
    return;
  }
  m_pSet->CreateListOfBackedUpFiles(m_BackedFiles, 0);
  // Released before the tree is built, since that works from the list in memory; the set is then
  // held no longer than the reading takes.
  m_pSet->UnLockProcess();
  m_pBackedFilesTree = std::make_unique<CBackedFilesTree>(m_BackedFiles, this);
  SetStatus(IDS_BUILDING_SAVED_FILES_TREE);
  ui::RunOnGuiThread([&] {
    m_FilesTree.SetTree(m_pBackedFilesTree.get());
    m_FilesTree.ShowWindow(SW_SHOW);
    m_Status.ShowWindow(SW_HIDE);
  });
}

// Separators have the id 0 and are skipped. Only the TBBS_DISABLED bit changes, so the other style
// bits of a button survive.
void CShowViewObjectDlg::EnableToolBar(BOOL enable) {
  if (!m_ToolBar.GetSafeHwnd()) return;
  for (int i = 0; i < m_ToolBar.GetCount(); ++i) {
    const UINT id = m_ToolBar.GetItemID(i);
    if (!id) continue;
    BOOL on = enable;
    // A set kept in a folder here has nothing to fetch before its files
    // are listed.
    if (id == ID_SAVED_FILES_4 && m_pSet && m_pSet->IsLocalArchive()) on = FALSE;
    const UINT style = m_ToolBar.GetButtonStyle(i);
    m_ToolBar.SetButtonStyle(i, on ? (style & ~TBBS_DISABLED) : (style | TBBS_DISABLED));
  }
  m_ToolBar.Invalidate();
}

int CShowViewObjectDlg::ProcessMessage(int, void*) { return 1; }

BOOL CShowViewObjectDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // The test relies on the log commands having consecutive numbers from ID_LOG_MAIL_ITEM to
  // ID_LOG_DELETE_LOG. One numbered outside that range would reach the dialog's own map, which has
  // no entry for it.
  if (m_nMode == MODE_LOG && id >= CLogViewTreeCtrl::ID_LOG_MAIL_ITEM && id <= CLogViewTreeCtrl::ID_LOG_DELETE_LOG) {
    // During a fill the command is dropped, yet still reported as handled.
    if (!IsFilling() && m_LogTree.GetSafeHwnd()) m_LogTree.SendMessage(WM_COMMAND, wParam, lParam);
    return TRUE;
  }
  return CDialog::OnCommand(wParam, lParam);
}

// F3 starts a new search and F4 continues it. The keys are caught here, before dispatch, because
// the focus is usually in a child control. They are consumed in every mode, though the handlers
// act only on the files tree.
BOOL CShowViewObjectDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_F3 || msg->wParam == VK_F4)) {
    if (msg->wParam == VK_F3)
      OnNewSearch();
    else
      OnSearchNext();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// Clears the old pattern and condition, then lets OnSearchNext ask for new ones through
// NeedsCriteria.
void CShowViewObjectDlg::OnNewSearch() {
  if (m_nMode != MODE_FILES || IsFilling()) return;
  m_FilesTree.GetCriteria().strPattern.Empty();
  m_FilesTree.GetCriteria().nCondition = 0;
  OnSearchNext();
}

void CShowViewObjectDlg::OnSearchNext() {
  if (m_nMode != MODE_FILES || IsFilling()) return;
  if (m_FilesTree.NeedsCriteria()) {
    // The dialog edits the tree's own criteria through the pointer, so FindNext sees them without
    // a copy back. Cancelling it ends the search here.
    CFindDialog find(&m_FilesTree.GetCriteria(), this);
    if (find.DoModal() != IDOK) return;
  }
  if (m_FilesTree.FindNext() != 1) ShowMessage(IDS_NOTHING_MORE_FOUND, MB_ICONINFORMATION);
}

void CShowViewObjectDlg::OnRestore() {
  if (m_nMode != MODE_FILES || IsFilling() || !m_pSet) return;
  CRestoreFromOnlineInfo request(m_pSet);
  request.RestoreCheckedOnly = 0;
  RunRestoreWizard(request, m_FilesTree);
}

// The list is read again however the download wizard ended. The test for a local archive repeats
// the rule by which EnableToolBar disables this button.
void CShowViewObjectDlg::OnRefresh() {
  if (m_nMode != MODE_FILES || IsFilling() || !m_pSet || m_pSet->IsLocalArchive()) return;
  RunCatalogDownloadWizard(m_pSet);
  EnableToolBar(FALSE);
  StartFill();
}

void CShowViewObjectDlg::OnRegistryImport() {
  if (m_nMode == MODE_REGISTRY && !IsFilling()) m_RegistryTree.ImportFile();
}

void CShowViewObjectDlg::OnRegistryRestore() {
  if (m_nMode == MODE_REGISTRY && !IsFilling()) m_RegistryTree.RestoreChecked();
}

void CShowViewObjectDlg::OnStorageInformation() {
  if (m_nMode != MODE_STORAGE || IsFilling() || !m_pSet) return;
  CFTPStorageInfoDlg report(m_pSet, IDD_FTP_STORAGE_INFO, 3344);
  report.DoModal();
}

void CShowViewObjectDlg::OnStorageFind() {
  if (m_nMode == MODE_STORAGE && !IsFilling()) m_StorageTree.Find();
}

void CShowViewObjectDlg::OnStorageDelete() {
  if (m_nMode != MODE_STORAGE || IsFilling()) return;
  // Zero from the deletion leaves the list as it is; otherwise the storage is listed again,
  // directly on the GUI thread and without the fill worker.
  if (!m_StorageTree.DeleteCheckedFiles(this)) return;
  CScopedWaitCursor wait(this);
  m_StorageTree.LoadStorage(m_pSet);
}

void CShowViewObjectDlg::OnStorageDownload() {
  if (m_nMode == MODE_STORAGE && !IsFilling()) m_StorageTree.DownloadCheckedFiles(this);
}

LRESULT CShowViewObjectDlg::OnStatusProcessMessage(WPARAM wParam, LPARAM lParam) {
  return HandleProcessStatusMessage(&m_Progress, wParam, lParam);
}

// The fill works on the same controls that CloseViewer empties, so closing has to wait until it is
// over.
void CShowViewObjectDlg::OnCancel() {
  if (IsFilling()) return;
  CloseViewer();
}

// Only the mode's own tree has a window, so the handle checks pick the one to clear. It is hidden
// first, so that removing many items is not drawn. The files tree is detached from its engine tree
// instead of having its items deleted here. The inner block ends the wait cursor before the dialog
// ends.
void CShowViewObjectDlg::CloseViewer() {
  {
    CScopedWaitCursor wait(this);
    if (m_LogTree.GetSafeHwnd()) {
      m_LogTree.ShowWindow(SW_HIDE);
      m_LogTree.DeleteAllItems();
    }
    if (m_FilesTree.GetSafeHwnd()) {
      m_FilesTree.ShowWindow(SW_HIDE);
      m_FilesTree.SetTree(nullptr);
    }
    if (m_StorageTree.GetSafeHwnd()) {
      m_StorageTree.ShowWindow(SW_HIDE);
      m_StorageTree.DeleteAllItems();
    }
    if (m_RegistryTree.GetSafeHwnd()) {
      m_RegistryTree.ShowWindow(SW_HIDE);
      m_RegistryTree.DeleteAllItems();
    }
  }
  EndDialog(IDCANCEL);
}
