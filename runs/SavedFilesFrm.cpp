#include "runs/SavedFilesFrm.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/base/QuickStringSearcher.h"
#include "gui/AdviserWnd.h"
#include "gui/FindDialog.h"
#include "gui/LangManager.h"
#include "gui/ListBoxDlg.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "gui/RegisteredMessages.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "gui/TextViewDlg.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/FileAttributes.h"
#include "resources/runs.h"
#include "resources/shell.h"
#include "runs/AnswerProcessMessage.h"
#include "runs/DownloadCatalogFilesPage.h"
#include "runs/ExtractedFileOpener.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/IntBackupDlg.h"
#include "runs/RestoreWizard.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"

namespace {

// Language texts.
constexpr int kRestoreButtonText = 17;
constexpr int kNothingFoundText = 512;
constexpr int kDeletedText = 521;
constexpr int kViewText = 760;
constexpr int kViewAsTextText = 761;
constexpr int kReloadQuestion = 800;
constexpr int kSetRunningText = 1345;
constexpr int kProgramQuestion = 2105;
constexpr int kListingText = 3129;
constexpr int kBuildingTreeText = 3130;
constexpr int kPercentText = 3512;
constexpr int kDownloadButtonText = 28024;
constexpr int kFindNextButtonText = 28026;
constexpr int kFindButtonText = 28025;
constexpr int kDeleteQuestion = 43140;
constexpr int kForeignCatalogsText = 43142;
constexpr int kDeleteFailedText = 43141;

// The buttons of "BACKED_FILES_TOOLBAR" in resource order, separators
// included.
constexpr CListToolBar::CButtonText kToolBar[] = {
    {1335, ID_RELOAD_TAB}, {0, 0}, {kDownloadButtonText, ID_SAVED_FILES_4}, {0, 0},
    {kFindButtonText, ID_SAVED_FILES_1}, {0, 0}, {kFindNextButtonText, ID_SAVED_FILES_2}, {0, 0},
    {kRestoreButtonText, ID_RESTORE}, {0, 0}, {0, 0}};

// A new folder below the temporary folder that only the user can enter.
// Passes the key question to the shared handler; everything else gets the
// answer of a process without a window (a file that fails is left out).
class CKeyQuestionOnly : public IProcessMessageController {
 public:
  int ProcessMessage(int type, void* data) override {
    if (type == PM_ASK_SECURITY) return AnswerProcessMessage(type, data, CProcessObject::GetProcessInfo(this));
    return CProcessObject::DefaultAnswer(type, data);
  }
};

KString MakePrivateFolder() {
  std::string pattern = NativeText(GetTempDirectory());
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += "ovview-XXXXXX";
  if (!::mkdtemp(pattern.data())) return KString();
  return FromNativeText(pattern);
}

}  // namespace

CSavedFilesFrm::CSavedFilesFrm() : m_Request(nullptr) {}

CSavedFilesFrm::~CSavedFilesFrm() {
  if (m_Tree.GetSafeHwnd()) m_Tree.SetTree(nullptr);
  if (!m_strTempFolder.IsEmpty()) DeleteDirectory(m_strTempFolder);
}

const MessageMap* CSavedFilesFrm::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSavedFilesFrm>(CBasePanelView::GetMessageMap())
                                    .On(WM_CREATE, &CSavedFilesFrm::OnCreate)
                                    .On(WM_SIZE, &CSavedFilesFrm::OnSize)
                                    .On(WM_CONTEXTMENU, &CSavedFilesFrm::OnContextMenu)
                                    .Message(WM_ENABLE, &CSavedFilesFrm::OnEnable)
                                    .Notify(TVN_SELCHANGED, kTreeId, &CSavedFilesFrm::OnTreeSelChanged)
                                    .Notify(NM_RCLICK, kTreeId, &CSavedFilesFrm::OnTreeRightClick);
  return &map;
}

int CSavedFilesFrm::OnCreate(LPCREATESTRUCT cs) {
  if (CBasePanelView::OnCreate(cs) == -1) return -1;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_INFOTIP;
  if (!m_Tree.Create(style, CRect(0, 0, 0, 0), this, kTreeId)) return -1;
  return 0;
}

void CSavedFilesFrm::OnSize(UINT type, int cx, int cy) {
  if (cx != -1) CPane::OnSize(type, cx, cy);
  Layout();
}

void CSavedFilesFrm::Layout() {
  CreateToolBar(_T("BACKED_FILES_TOOLBAR"), kToolBar);
  if (m_Tree.GetSafeHwnd()) m_Tree.MoveWindow(GetContentRect());
}

LRESULT CSavedFilesFrm::OnEnable(WPARAM enabled, LPARAM) {
  if (enabled && m_Tree.GetSafeHwnd()) m_Tree.UpdateStatusText();
  return 0;
}

BOOL CSavedFilesFrm::Refresh(BOOL bAsk) {
  // Not over a run window: the pane's timer asks again once it has closed,
  // as the catalogs stay newer than the last load.
  if (bAsk && CIntBackupDlg::IsAnyRunWindowOpen()) return FALSE;
  if (bAsk && AskQuestion(kReloadQuestion, MB_YESNO) != IDYES) {
    // No holds until the catalogs change again: the timer would otherwise
    // ask every tick, over any window the user works in.
    m_nLastRefresh = Now();
    m_strLoadedCatalogs = GetCatalogSignature();
    return FALSE;
  }
  m_hClickedItem = nullptr;
  m_Request.Info.SetCommonInternalVariables(m_pSet);
  m_nRestorePending = 0;
  m_nLoading = 1;
  PostDeferredUpdate();
  Layout();
  ShowWindow(SW_SHOW);
  return TRUE;
}

BOOL CSavedFilesFrm::NeedsRefresh() {
  // A backup, a download or a deletion adds, replaces or removes catalogs;
  // a restore or a test of the archive, which may touch the catalogs'
  // folder, adds no backup to load.
  return m_pSet && GetCatalogSignature() != m_strLoadedCatalogs ? TRUE : FALSE;
}

KString CSavedFilesFrm::GetCatalogSignature() const {
  KString signature;
  if (!m_pSet) return signature;
  const KStringArray catalogs = m_pSet->GetCatalogFiles();
  for (int i = 0; i < catalogs.GetSize(); ++i) {
    _stat64 status{};
    const int64_t size = CFileAPI::stat(catalogs[i], &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
    KString line;
    line.Format(_T("%s\t%I64d\n"), static_cast<const TCHAR*>(catalogs[i]), size);
    signature += line;
  }
  return signature;
}

void CSavedFilesFrm::OnDeferredUpdate() {
  // Asked for again while a load's progress window is up (a run that ended
  // meanwhile): the load holds the set, which would read as a run here. The
  // update comes once the load has ended.
  if (m_pProgress) {
    m_bUpdateAfterLoad = TRUE;
    return;
  }
  if (m_pSet) {
    if (m_pSet->IsGlobalLocked())
      ShowMessage(kSetRunningText, MB_ICONINFORMATION);
    else
      Load();
  }
  m_nLoading = 0;
  if (m_nRestorePending) {
    m_nRestorePending = 0;
    RestoreSelection();
  }
}

void CSavedFilesFrm::ResetProgress(CGetFilesToBackupProcessStatusDlg* dialog) {
  m_pProgress = dialog;
  m_nHighest = 0;
  m_nTotal = 0;
  m_nCount = 0;
  m_nLastShown = -1;
}

void CSavedFilesFrm::Load() {
  if (CWnd* main = AfxGetMainWnd(); main && main != this && main->GetSafeHwnd() && g_pLangManager) {
    const KString text = g_pLangManager->GetMessage(kListingText);
    main->SendMessage(STATUS_PROCESS_MESSAGE, 4, reinterpret_cast<LPARAM>(static_cast<const TCHAR*>(text)));
  }
  // The control lets go of the old tree before the worker replaces it.
  m_Tree.SetTree(nullptr);
  m_hClickedItem = nullptr;
  CGetFilesToBackupProcessStatusDlg dialog(&CSavedFilesFrm::LoadWorker, this, FALSE);
  ResetProgress(&dialog);
  dialog.DoModal();
  m_pProgress = nullptr;
  if (m_bUpdateAfterLoad) {
    m_bUpdateAfterLoad = FALSE;
    PostDeferredUpdate();
  }
  if (m_pEngineTree) m_Tree.SetTree(m_pEngineTree.get());
  // The load synchronised the catalogs with the storage: what it listed.
  m_strLoadedCatalogs = GetCatalogSignature();
  if (m_Foreign.GetSize() > 0 && g_pLangManager) {
    KString text = g_pLangManager->GetMessage(kForeignCatalogsText);
    for (int i = 0; i < m_Foreign.GetSize(); ++i) text += _T("\n") + m_Foreign[i];
    ShowTextMessage(text, MB_OK | MB_ICONWARNING);
  }
}

DWORD WINAPI CSavedFilesFrm::LoadWorker(LPVOID argument) {
  auto* pane = static_cast<CSavedFilesFrm*>(argument);
  pane->m_pEngineTree.reset();
  CDirInfo* set = pane->m_pSet;
  if (!set || set->LockProcess(pane) != 1) {
    pane->m_List.Release();
    return 0;
  }
  pane->ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(static_cast<intptr_t>(kListingText)));
  pane->m_Foreign.RemoveAll();
  set->CreateListOfBackedUpFiles(pane->m_List, 0, nullptr, &pane->m_Foreign);
  set->UnLockProcess();
  pane->m_pEngineTree = std::make_unique<CBackedFilesTree>(pane->m_List, pane);
  pane->ProcessMessage(PM_STATUS_TEXT, ProcessMessageValue(static_cast<intptr_t>(kBuildingTreeText)));
  return 0;
}

int CSavedFilesFrm::ProcessMessage(int type, void* data) {
  const intptr_t value = ProcessMessageValue(data);
  switch (type) {
    case PM_STATUS_TEXT:
      if (m_pProgress) m_pProgress->SetStatusText(static_cast<int>(value));
      break;
    case PM_ACTION:
      if (value >= 0 && value <= 100 && static_cast<unsigned>(value) > m_nHighest) m_nHighest = static_cast<unsigned>(value);
      break;
    case PM_TREE_TOTAL:
      m_nTotal = static_cast<unsigned>(value);
      break;
    case PM_TREE_ITEM:
      ++m_nCount;
      break;
    default:
      return 1;
  }
  // The listing is the first third of the work, the tree the rest.
  const unsigned built = m_nTotal ? static_cast<unsigned>(static_cast<uint64_t>(m_nCount) * 100 / m_nTotal) / 3 : 0;
  const int shown = static_cast<int>(m_nHighest / 3 + 2 * built);
  if (shown != m_nLastShown) {
    m_nLastShown = shown;
    if (m_pProgress && g_pLangManager) m_pProgress->SetActionText(g_pLangManager->GetMessage(kPercentText, shown));
  }
  return 1;
}

void CSavedFilesFrm::RestoreSelection() {
  if (m_nLoading) {
    m_nRestorePending = 1;
    return;
  }
  if (!m_pSet) return;
  m_Request.Info.SetCommonInternalVariables(m_pSet);
  RunRestoreWizard(m_Request, m_Tree);
}

KString CSavedFilesFrm::GetSelectionStatusText() const { return m_Tree.GetStatusText(); }

BOOL CSavedFilesFrm::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == 0) {
    switch (LOWORD(wParam)) {
      case ID_SAVED_FILES_1: Find(FALSE); return TRUE;
      case ID_SAVED_FILES_2: Find(TRUE); return TRUE;
      case ID_SAVED_FILES_3: DeleteCheckedFiles(); return TRUE;
      case ID_SAVED_FILES_4: DownloadCatalogs(); return TRUE;
      case ID_SAVED_FILES_5: ViewFile(FALSE); return TRUE;
      case ID_SAVED_FILES_6: ViewFile(TRUE); return TRUE;
      case ID_RESTORE: RestoreSelection(); return TRUE;
      default: break;
    }
  }
  return CBasePanelView::OnCommand(wParam, lParam);
}

void CSavedFilesFrm::Find(BOOL next) {
  if (!m_Tree.HasSelection()) return;
  if (!next || m_Tree.NeedsCriteria()) {
    CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
    CFindDialog dialog(&m_Tree.GetCriteria(), this);
    if (dialog.DoModal() != IDOK) return;
  }
  if (!m_Tree.FindNext()) ShowInfoMessage(kNothingFoundText, MB_OK);
}

void CSavedFilesFrm::DeleteCheckedFiles() {
  if (!m_pSet) return;
  KStringArray names;
  m_Tree.GetCheckedFileNames(names);
  if (names.GetSize() == 0) return;
  // Entries are matched by their whole path: a name with characters cut
  // off could stand for a file of another folder.
  CQuickStringSearcher searcher(0);
  for (int i = 0; i < names.GetSize(); ++i) searcher.AddReference(names[i]);
  for (;;) {
    const int answer = AskQuestion(kDeleteQuestion, MB_YESNOCANCEL | MB_DEFBUTTON2);
    if (answer == IDNO) return;
    if (answer == IDYES) break;
    CListBoxDlg list(&names);
    list.DoModal();
  }
  int deleted = 0;
  {
    CScopedWaitCursor wait(this);
    // Archives are rewritten: never while a run reads or writes them.
    if (m_pSet->LockProcess(nullptr) != 1) {
      ShowMessage(kSetRunningText, MB_ICONINFORMATION);
      return;
    }
    deleted = m_pSet->DeleteFilesFromZIP(searcher);
    m_pSet->UnLockProcess();
  }
  ShowInfoMessage(deleted ? kDeletedText : kDeleteFailedText, MB_OK);
  SetBackupSet(m_pSet);
}

void CSavedFilesFrm::DownloadCatalogs() {
  if (!m_pSet) return;
  RunCatalogDownloadWizard(m_pSet);
  SetBackupSet(m_pSet);
}

int CSavedFilesFrm::ViewFile(BOOL asText) {
  if (!m_pSet || !m_hClickedItem) return 0;
  const KString name = m_Tree.GetItemFileName(m_hClickedItem);
  const CBackedUpFileInfo* file = m_Tree.GetItemFileInfo(m_hClickedItem);
  if (name.IsEmpty() || !file) return 0;
  const CBackedFileVersionInfo* version = file->GetVersionAt(0);
  if (!version) return 0;  // deleted at the last backup: nothing to show
  if (m_strTempFolder.IsEmpty()) m_strTempFolder = MakePrivateFolder();
  if (m_strTempFolder.IsEmpty()) return 0;
  // A link holds no contents: what it points at is no file of the backup,
  // and a copy of it would open that.
  if (S_ISLNK(version->m_nMode)) return 0;

  BOOL asked = FALSE;
  if (!asText && CExtractedFileOpener::CanExecute(name, version->m_nMode)) {
    asked = TRUE;
    if (AskQuestion(kProgramQuestion, MB_YESNO) != IDYES) asText = TRUE;
  }

  KString path;
  {
    CScopedWaitCursor wait(this);
    // The archive is read under the set's lock, so no run rewrites it
    // meanwhile; the lock's controller answers the one question a viewing
    // asks, the key's password of an enciphered archive.
    CKeyQuestionOnly questions;
    if (m_pSet->LockProcess(&questions) != 1) {
      ShowMessage(kSetRunningText, MB_ICONINFORMATION);
      return 0;
    }
    struct CUnlock {
      CDirInfo* Set;
      ~CUnlock() { Set->UnLockProcess(); }
    } unlock{m_pSet};
    // A copy from an earlier viewing is replaced without a question.
    const std::string earlier = NativeText(m_strTempFolder) + NativeText(name);
    std::error_code ignored;
    std::filesystem::remove(earlier, ignored);
    std::filesystem::remove(earlier + ".txt", ignored);
    CRestoreInfo info;
    info.SetCommonInternalVariables(m_pSet);
    // A version stored as a patch is made again from its chain.
    KString error;
    const int written = m_pSet->ExtractFileVersion(info, m_List, name, *version, m_strTempFolder, error);
    if (written == 1 && g_pLangManager)
      ShowTextMessage(g_pLangManager->GetMessage(IDS_VIEW_NOT_READ, static_cast<const TCHAR*>(error)),
                      MB_OK | MB_ICONEXCLAMATION);
    if (written != 0 || info.RestoredFiles.GetSize() != 1) return 0;
    path = info.RestoredFiles[0];
    // A catalog of an older backup kept a link with the mode of what it
    // pointed at: the entry tells.
    const DWORD attributes = GetFileAttributes(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      std::filesystem::remove(NativeText(path), ignored);
      return 0;
    }
  }
  // The contents may show a program that the name and the bits did not.
  if (!asText && !asked && CExtractedFileOpener::CanExecute(path, 0) &&
      AskQuestion(kProgramQuestion, MB_YESNO) != IDYES)
    asText = TRUE;
  if (asText ? CExtractedFileOpener::OpenAsText(path) : CExtractedFileOpener::OpenWithDesktop(path)) return 1;
  // No program of the desktop took it: the text shows in the program's own
  // window (asked first when the file was meant for another program).
  const KString title = GetShortFileName(name);
  if (!asText && g_pLangManager &&
      ShowTextMessage(g_pLangManager->GetMessage(IDS_VIEW_NO_PROGRAM, static_cast<const TCHAR*>(title)),
                      MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 0;
  return CTextViewDlg::ShowFile(title, path, this);
}

CPoint CSavedFilesFrm::ClickPoint() {
  // Where the mouse was for the click being handled, not where it is now.
  const DWORD position = GetMessagePos();
  return CPoint(GET_X_LPARAM(position), GET_Y_LPARAM(position));
}

HTREEITEM CSavedFilesFrm::ItemAtCursor() {
  CPoint point = ClickPoint();
  m_Tree.ScreenToClient(&point);
  UINT flags = 0;
  return m_Tree.HitTest(point, &flags);
}

void CSavedFilesFrm::OnTreeSelChanged(NMHDR* header, LRESULT* result) {
  // The check tree keeps its clicks to itself; the click that selects an
  // item (or a key that moves to one) tells the pane here.
  if (HTREEITEM item = reinterpret_cast<NMTREEVIEW*>(header)->itemNew.hItem) m_hClickedItem = item;
  *result = 0;
}

void CSavedFilesFrm::OnTreeRightClick(NMHDR*, LRESULT* result) {
  ShowContextMenu(ItemAtCursor(), ClickPoint());
  *result = 1;
}

void CSavedFilesFrm::OnContextMenu(CWnd*, CPoint) {
  HTREEITEM item = m_Tree.GetSelectedItem();
  CRect rect;
  if (!item || !m_Tree.GetItemRect(item, &rect, TRUE)) m_Tree.GetClientRect(&rect);
  CPoint point = rect.TopLeft();
  m_Tree.ClientToScreen(&point);
  ShowContextMenu(item, point);
  if (item) m_Tree.SelectItem(item);
}

void CSavedFilesFrm::ShowContextMenu(HTREEITEM item, CPoint screen) {
  if (!m_pSet || !item || !m_pSet->IsLocalArchive()) return;
  m_hClickedItem = item;
  CMenu menu;
  if (!menu.CreatePopupMenu() || !g_pLangManager) return;
  menu.AppendMenu(MF_STRING, ID_SAVED_FILES_5, static_cast<const TCHAR*>(g_pLangManager->GetMessage(kViewText)));
  menu.AppendMenu(MF_STRING, ID_SAVED_FILES_6, static_cast<const TCHAR*>(g_pLangManager->GetMessage(kViewAsTextText)));
  menu.TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, this);
}
