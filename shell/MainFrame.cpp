/*
 * Runs the main window: it builds the ribbon, the status bar and the pane with the set tree, and
 * shows the views of the selected set in the space left over. Selections, ended runs and progress
 * arrive as registered messages, whose handlers bring the tree, the content or the status bar up
 * to date. A timer does this for runs of other processes. The window's place, the pane and the
 * last set are stored on closing and restored at the next visible start. Reloading the tree and
 * closing the window are held back while a set is running.
 */
#include "shell/MainFrame.h"

#include <utility>

#include "engine/core/DirInfo.h"
#include "engine/base/ProcessObject.h"
#include "gui/AdviserSettigsPage.h"
#include "gui/AdviserWnd.h"
#include "gui/HelpPages.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/RegisteredMessages.h"
#include "gui/WindowRoads.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/RibbonStatusBarPane.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WinApp.h"
#include "resources/shell.h"
#include "runs/IntBackupDlg.h"
#include "runs/SetRunOperations.h"
#include "shell/ApplicationLook.h"
#include "shell/BackupSetView.h"
#include "shell/MainMenu.h"
#include "shell/StartModes.h"
#include "shell/WindowRectKey.h"
#include "util/CaseTables.h"

namespace {

constexpr int kWelcomeAdvice = 5008;
// The stored last action advice before any was shown: the next is 5101.
constexpr int kActionAdviceBase = 5100;
// Must stay kActionAdviceBase + 1, since StartAdviser asks for the advice after the stored one.
constexpr int kActionAdvice = 5101;

// The set tree's pane: its stored width counts only within these bounds.
constexpr int kMinPaneWidth = 50;
constexpr int kMaxPaneWidth = 500;
constexpr int kDefaultPaneWidth = 290;
constexpr int kDefaultPaneHeight = 300;
// How often the buttons' states are brought up to date between the changes
// the frame sees itself (a run another process starts or ends), and the set
// tree looks for the runs other processes wrote to the sets database.
constexpr UINT kCommandStateMs = 500;

// The item of the tree below `parent` (or it) that shows the set.
HTREEITEM FindSetItem(CFoldersView& tree, HTREEITEM parent, const CDirInfo* set) {
  CTreeCtrl& items = tree.GetTreeCtrl();
  // Tests an item before its children, and these before its next sibling. The item data is read as
  // a set only where IsSetItem allows it, as other items may carry something else. A null parent
  // finds nothing.
  for (HTREEITEM item = parent; item; item = items.GetNextSiblingItem(item)) {
    if (tree.IsSetItem(item) && reinterpret_cast<const CDirInfo*>(items.GetItemData(item)) == set) return item;
    if (HTREEITEM found = FindSetItem(tree, items.GetChildItem(item), set)) return found;
  }
  return nullptr;
}

}  // namespace

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
  if (m_hAccelerators) DestroyAcceleratorTable(m_hAccelerators);
}

const MessageMap* CMainFrame::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CMainFrame>(CMDIFrameWndEx::GetMessageMap())
                                    .On(WM_CREATE, &CMainFrame::OnCreate)
                                    .On(WM_SIZE, &CMainFrame::OnSize)
                                    .On(WM_SYSCOLORCHANGE, &CMainFrame::OnSysColorChange)
                                    .On(WM_CLOSE, &CMainFrame::OnClose)
                                    .On(WM_DESTROY, &CMainFrame::OnDestroy)
                                    .On(WM_TIMER, &CMainFrame::OnTimer)
                                    .Message(WM_ACTIVATEAPP, &CMainFrame::OnActivateApp)
                                    .Message(WM_HELP, &CMainFrame::OnHelp)
                                    .Message(WM_SETMESSAGESTRING, &CMainFrame::OnSetMessageString)
                                    .Registered(END_PROCESS_MESSAGE, &CMainFrame::OnEndProcess)
                                    .Registered(ENGINE_RETURNED_MESSAGE, &CMainFrame::OnEngineReturned)
                                    .Registered(CFoldersViewCHANGE_BS, &CMainFrame::OnChangeBackupSetMessage)
                                    .Registered(CFoldersViewUPDATE_MEMORY_BACKUP_SET,
                                                &CMainFrame::OnUpdateMemoryBackupSet)
                                    .Registered(STATUS_PROCESS_MESSAGE, &CMainFrame::OnStatusProcess)
                                    .Registered(FormatTextOutCtrl_LINK_WAS_CLICKED, &CMainFrame::OnLinkClicked)
                                    .Registered(FINISH_TOUR_MESSAGE, &CMainFrame::OnFinishTour);
  return &map;
}

int CMainFrame::GetRunningSetCount() { return CProcessObject::GetRunningSetCount(); }

// A result of -1 makes the creation of the window fail. The order matters: the tree is loaded
// before RestoreWindowState looks for the last set in it, and the adviser is made before
// StartAdviser uses it.
int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CMDIFrameWndEx::OnCreate(cs) == -1) return -1;
  LoadSkin();

  CApplicationRibbonBar::Options options;
  // Without branding data the network part is offered and remote support is not.
  options.bNetworkAdmin = g_pOEMInfo ? g_pOEMInfo->HIDE_NETWORK_ADMIN == 0 : TRUE;
  options.bRemoteSupport = g_pOEMInfo && !g_pOEMInfo->REMOTE_SUPPORT_APPLICATION_URL.IsEmpty();
  options.strProgramName = GetProgramName();
  m_Ribbon.CreateRibbon(this, options);

  CDockingManager::SetDockingMode(DT_SMART);
  EnableDocking(CBRS_ALIGN_ANY);
  EnableAutoHidePanes(CBRS_ALIGN_ANY);

  m_StatusBar.Create(this);
  m_StatusBar.AddElement(new CMFCRibbonStatusBarPane(ID_STATUS_PANE, _T("")), _T(""));
  m_pProgressBar = new CMFCRibbonProgressBar(ID_STATUS_PROGRESS, 250, 22);
  m_StatusBar.AddExtendedElement(m_pProgressBar, _T(""));

  // The set tree's pane, as wide as it was left (within reason).
  CRect paneRect(0, 0, kDefaultPaneWidth, kDefaultPaneHeight);
  {
    CWindowRectKey key;
    RECT stored{};
    // SaveWindowState stores the pane's client rectangle, whose left edge is 0, so `right` is the
    // width: 320 is taken over, while 700 is not and the pane gets 290.
    if (key.GetRectValue(_T("Win_BarWndRect"), stored) && stored.right >= kMinPaneWidth && stored.right <= kMaxPaneWidth)
      paneRect = stored;
  }
  const KString caption = GetLangText(IDS_BACKUP_SETS_TITLE);
  if (!m_FoldersPane.Create(caption, this, paneRect, TRUE, IDC_FOLDERS_PANE,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | CBRS_LEFT | CBRS_FLOAT_MULTI,
                            AFX_CBRS_REGULAR_TABS, AFX_CBRS_AUTOHIDE | AFX_CBRS_RESIZE))
    return -1;
  m_FoldersPane.EnableDocking(CBRS_ALIGN_ANY);
  DockPane(&m_FoldersPane);
  {
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    if (key.GetIntOrDefault(_T("Win_BarHide"), 0) == 1) m_FoldersPane.SetAutoHideMode(TRUE, CBRS_ALIGN_LEFT);
  }

  RecalcLayout();
  // The sets read ahead serve this first reload only.
  if (CFoldersView* tree = GetFoldersView()) tree->SetReadAhead(std::exchange(m_pSetsReadAhead, nullptr));
  ReloadSetTree();
  if (CFoldersView* tree = GetFoldersView()) tree->SetReadAhead(nullptr);
  // A frame kept hidden (a run started from the command line) shows no one
  // the saved files.
  GetWindowRoads().ShowSavedFiles = [this](CDirInfo* set) { return IsWindowVisible() && ShowSavedFilesOf(set); };
  BuildAccelerators();
  UpdateCommandStates();
  SetTimer(kCommandStateTimer, kCommandStateMs);

  // Takes the place of an adviser made earlier. m_pOwnAdviser remembers the one made here, so that
  // OnDestroy deletes the shared pointer only while it is still that one.
  delete g_pAdviser;
  g_pAdviser = m_pOwnAdviser = new CAdviserWnd(this);
  CAdviserWnd::LoadAdviceFolder(g_pAdviser);

  // A frame created without width or height is one to keep hidden; WindowProc then holds back
  // WM_SHOWWINDOW.
  m_bMayShow = cs->cx != 0 && cs->cy != 0;
  if (m_bMayShow && g_bInteractiveStart) {
    SetForegroundWindow();
    RestoreWindowState();
    ShowWindow(SW_SHOW);
    StartAdviser();
    OnChangeBackupSet(GetSelectedSet(), TRUE);
    // Set only for a visible start and after the restore, so a hidden frame does not overwrite the
    // stored place.
    m_bSavePlacement = 1;
  } else {
    ShowWindow(SW_HIDE);
    CAdviserWnd::Enable(g_pAdviser, FALSE);
  }
  return 0;
}

void CMainFrame::LoadSkin() {
  OnSkin(GetStoredApplicationLook());
}

void CMainFrame::OnSkin(UINT id) {
  m_nCurrentSkin = static_cast<int>(id);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  key.SetIntValue(_T("CurrentSkin"), id);
  CScopedWaitCursor wait(this);
  ApplyVisualStyle(id, this);
}

// Null until the pane has its window, so callers have to test the result.
CFoldersView* CMainFrame::GetFoldersView() {
  return m_FoldersPane.GetSafeHwnd() ? &m_FoldersPane.GetFoldersView() : nullptr;
}

CDirInfo* CMainFrame::GetSelectedSet() const {
  auto& pane = const_cast<CFoldersPane&>(m_FoldersPane);
  return pane.GetSafeHwnd() ? pane.GetFoldersView().GetCurrentSet() : nullptr;
}

CRect CMainFrame::GetContentRect() const {
  // The views take what the bars and the set tree's pane leave.
  if (!m_FoldersPane.GetSafeHwnd()) return CRect(0, 0, 0, 0);
  return CFrameWnd::GetContentRect();
}

// A width of 0, as for a minimized window, is kept from the base class. Sizes can arrive before
// the pane exists, so the content is placed only once it does.
void CMainFrame::OnSize(UINT type, int cx, int cy) {
  if (cx > 0) CMDIFrameWndEx::OnSize(type, cx, cy);
  RecalcLayout();
  if (m_FoldersPane.GetSafeHwnd()) m_Content.SetContentRect(GetContentRect());
}

void CMainFrame::OnSysColorChange() { SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, TRUE); }

void CMainFrame::RefreshSets() {
  ReloadSetTree();
  m_Content.ShowBackupSet(nullptr, GetContentRect(), -1);
  UpdateCommandStates();
}

// Does nothing once m_bDestroying is set, so a late timer tick or message does not touch the bars
// of a closing frame.
void CMainFrame::UpdateCommandStates() {
  if (m_bDestroying || !GetSafeHwnd()) return;
  UpdateBarsState();
}

void CMainFrame::OnTimer(UINT_PTR id) {
  if (id != kCommandStateTimer) return;
  UpdateCommandStates();
  // A scheduled run is another process: its set's item learns of it here,
  // as the set's status page does from the log.
  if (CFoldersView* tree = m_FoldersPane.GetSafeHwnd() ? GetFoldersView() : nullptr) tree->TakeRunsFromDatabase();
}

// Keeps the views whose sets survive the reload: all are marked, those of the sets now in the tree
// and the one for no set are unmarked, and the rest are removed. With views for A, B and no set,
// and B gone from the tree, only B's view goes. During a run nothing is reloaded, as the run holds
// its set.
void CMainFrame::ReloadSetTree() {
  CFoldersView* tree = GetFoldersView();
  if (!tree || GetRunningSetCount() > 0) return;
  CScopedWaitCursor wait(this);
  m_Content.MarkAllViews();
  tree->Reload();
  for (CDirInfo* set = tree->GetFirstSetEntry(); set; set = tree->GetNextSetEntry()) m_Content.FindAndUnmarkView(set);
  m_Content.FindAndUnmarkView(nullptr);
  m_Content.RemoveMarkedViews();
}

// The text is kept before the bar is looked for, so GetStatusText answers even without a bar. The
// redraw paints at once, so the text also appears while this thread stays busy.
void CMainFrame::SetStatusText(const TCHAR* text) {
  m_strStatusText = text ? text : _T("");
  if (!m_StatusBar.GetSafeHwnd()) return;
  if (auto* pane = dynamic_cast<CMFCRibbonStatusBarPane*>(m_StatusBar.FindElement(ID_STATUS_PANE)))
    pane->SetAlmostLargeText(m_strStatusText);
  m_StatusBar.SetElementText(ID_STATUS_PANE, m_strStatusText);
  m_StatusBar.RecalcLayout();
  m_StatusBar.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

CString CMainFrame::GetStatusText() const { return m_strStatusText; }

void CMainFrame::AskRunNewSet(const TCHAR* setName) {
  CFoldersView* tree = GetFoldersView();
  CDirInfo* set = tree && setName ? tree->FindSetByName(setName) : nullptr;
  if (set && AskQuestion(IDS_SET_SAVED_RUN_NOW, MB_YESNO) == IDYES) RunBackup(1, set, FALSE);
}

// Selects the set first, because the tab is switched on whichever view is current afterwards.
// FALSE tells the caller that no saved files were shown.
BOOL CMainFrame::ShowSavedFilesOf(const CDirInfo* set) {
  CFoldersView* tree = GetFoldersView();
  if (!tree || !tree->SelectSet(set)) return FALSE;
  CBackupSetView* view = m_Content.GetCurrentView();
  if (!view) return FALSE;
  view->SelectTabKind(CBackupSetView::TAB_SAVED_FILES);
  return TRUE;
}

void CMainFrame::CollapseFoldersPane() {
  if (m_FoldersPane.GetSafeHwnd() && m_FoldersPane.IsAutoHideMode()) m_FoldersPane.ShowPane(TRUE, FALSE, TRUE);
}

// The menu gets the address of m_hAccelerators to fill in the new table, so the old one is
// destroyed first; otherwise its handle would be lost.
void CMainFrame::BuildAccelerators() {
  if (m_hAccelerators) {
    DestroyAcceleratorTable(m_hAccelerators);
    m_hAccelerators = nullptr;
  }
  CMainMenu menu(&m_hAccelerators);
  menu.m_bOnlineManualOnly = g_pOEMInfo ? g_pOEMInfo->IS_ONLINE_MANUAL != 0 : TRUE;
  menu.m_bNetworkAdmin = g_pOEMInfo ? g_pOEMInfo->HIDE_NETWORK_ADMIN == 0 : TRUE;
  LoadMainMenu(menu);
}

// Only messages from WM_KEYDOWN to WM_SYSKEYUP are tried as accelerators. TRUE means the key was
// used up as a command and is not dispatched further.
BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  if (m_hAccelerators && msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP &&
      TranslateAcceleratorW(m_hWnd, m_hAccelerators, msg))
    return TRUE;
  return CMDIFrameWndEx::PreTranslateMessage(msg);
}

void CMainFrame::RestoreWindowState() {
  CWindowRectKey key;
  if (key.GetIntOrDefault(_T("Win_IsMaximize"), 0) != 0) {
    ShowWindow(SW_MAXIMIZE);
  } else {
    RECT rect{};
    // A missing rectangle, a left edge of -1 or a height of 50 or less opens the window maximized:
    // top 100 with bottom 150 is too low, with bottom 700 it is used.
    if (!key.GetRectValue(_T("Win_MainWndRect"), rect) || rect.left == -1 || rect.bottom - rect.top <= 50) {
      ShowWindow(SW_MAXIMIZE);
    } else {
      MoveWindow(&rect, TRUE);
      ShowWindow(SW_SHOWNORMAL);
    }
  }
  // The last set is known only by its description, so of two sets with the same one the first in
  // the tree is selected. If none has it, the selection stays.
  const KString last = key.GetStringValue(_T("Win_LastBSTitle"));
  CFoldersView* tree = GetFoldersView();
  if (last.IsEmpty() || !tree) return;
  for (CDirInfo* set = tree->GetFirstSetEntry(); set; set = tree->GetNextSetEntry()) {
    if (set->GetDisplayDescription() != last) continue;
    if (HTREEITEM item = FindSetItem(*tree, tree->GetTreeCtrl().GetRootItem(), set)) tree->SelectItem(item, TRUE);
    tree->SetFocus();
    break;
  }
}

// Has to run while the pane and the tree still exist, as it reads the width, the hidden state and
// the selected set from them.
void CMainFrame::SaveWindowState() {
  if (!m_bSavePlacement) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(m_hWnd, &placement)) return;
  CWindowRectKey key;
  const BOOL maximized = placement.showCmd == SW_MAXIMIZE;
  key.SetIntValue(_T("Win_IsMaximize"), maximized ? 1 : 0);
  // A maximized window leaves the stored rectangle as it was. For a minimized one rcNormalPosition
  // is the place it would return to, not that of the icon.
  if (!maximized) key.SetRectValue(_T("Win_MainWndRect"), placement.rcNormalPosition);
  if (m_FoldersPane.GetSafeHwnd()) {
    CRect pane;
    m_FoldersPane.GetClientRect(&pane);
    key.SetRectValue(_T("Win_BarWndRect"), pane);
    key.SetIntValue(_T("Win_BarHide"), m_FoldersPane.IsAutoHideMode() ? 1 : 0);
  }
  CDirInfo* set = GetSelectedSet();
  key.SetStringValue(_T("Win_LastBSTitle"), set ? static_cast<const TCHAR*>(set->GetDisplayDescription()) : _T(""));
}

// Chooses the advice from two stored numbers. At the first start AdviserStartupMessage is missing:
// the welcome is asked for, and 1 and 5100 are stored. The next start asks for 5100 + 1 = 5101 and
// stores the id shown, so the one after asks for 5102. A missing LastActionAdviseID gives -1 + 1 =
// 0, which is replaced by 5101.
void CMainFrame::StartAdviser() {
  CAdviserSettigsPage settings;
  const BOOL enabled = g_pOEMInfo && g_pOEMInfo->IS_ONLINE_MANUAL == 0 && g_pOEMInfo->DISABLE_ADVISER == 0;
  CAdviserWnd::Enable(g_pAdviser, enabled);
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  int startup = key.GetIntOrDefault(_T("AdviserStartupMessage"), -1);
  int next = 0;
  if (startup == -1) {
    startup = 0;
    key.SetIntValue(_T("AdviserStartupMessage"), 1);
    key.SetIntValue(_T("LastActionAdviseID"), kActionAdviceBase);
  } else if (startup == 1) {
    next = key.GetIntOrDefault(_T("LastActionAdviseID"), -1) + 1;
  }
  if (startup == 0) {
    CAdviserWnd::ShowAdvice(g_pAdviser, kWelcomeAdvice, FALSE);
    return;
  }
  CAdviserWnd::ShowAdviceWithNext(g_pAdviser, next ? next : kActionAdvice);
  // If the id asked for shows nothing, as may happen past the last advice, the round starts again
  // at 5101.
  if (CAdviserWnd::GetCurrentAdviceId(g_pAdviser) == -1) CAdviserWnd::ShowAdviceWithNext(g_pAdviser, kActionAdvice);
  const int shown = CAdviserWnd::GetCurrentAdviceId(g_pAdviser);
  if (shown != -1) key.SetIntValue(_T("LastActionAdviseID"), static_cast<DWORD>(shown));
}

// The view is shown before the status text is fetched, because the text comes from the content.
void CMainFrame::OnChangeBackupSet(CDirInfo* set, BOOL slideIn) {
  if (m_FoldersPane.GetSafeHwnd()) m_Content.ShowBackupSet(set, GetContentRect(), -1);
  if (slideIn) CollapseFoldersPane();
  SetStatusText(m_Content.GetSavedFilesStatusText());
  UpdateCommandStates();
}

LRESULT CMainFrame::OnChangeBackupSetMessage(WPARAM set, LPARAM slideIn) {
  OnChangeBackupSet(reinterpret_cast<CDirInfo*>(set), slideIn == 1);
  return 0;
}

LRESULT CMainFrame::OnEndProcess(WPARAM, LPARAM set) {
  if (CFoldersView* tree = GetFoldersView()) tree->UpdateSetItems();
  // Besides their timers, the set's panes reload once now: the run may
  // have ended in the very second they last loaded.
  m_Content.GetViews().RefreshAfterRun(reinterpret_cast<const CDirInfo*>(set));
  UpdateCommandStates();
  return 0;
}

LRESULT CMainFrame::OnEngineReturned(WPARAM, LPARAM) {
  // The run's windows may stay open a while (its end message, its log):
  // the set's item tells of the run meanwhile, as its status page does.
  if (CFoldersView* tree = GetFoldersView()) tree->UpdateSetItems();
  UpdateCommandStates();
  return 0;
}

// A null set asks for a full reload. Otherwise the changed set is copied into the tree's entries
// for the same set, except the sender's own object, which already holds the changes. Only this
// path answers 1. During a run the message is refused, so that no set changes under it.
LRESULT CMainFrame::OnUpdateMemoryBackupSet(WPARAM setParam, LPARAM) {
  if (GetRunningSetCount() > 0) {
    ShowInfoMessage(IDS_WAIT_FOR_RUNNING_SET, MB_OK);
    return 0;
  }
  auto* set = reinterpret_cast<CDirInfo*>(setParam);
  if (!set) {
    RefreshSets();
    return 0;
  }
  if (CFoldersView* tree = GetFoldersView())
    for (CDirInfo* entry = tree->GetFirstSetEntry(); entry; entry = tree->GetNextSetEntry())
      if (entry != set && entry->IsThisBackupSet(set)) entry->Copy(set);
  return 1;
}

// For kind 4 the value is a pointer to text, which must still be valid when the message is
// handled; for kind 2 it is a position within the range 0 to 100 that kind 1 sets.
LRESULT CMainFrame::OnStatusProcess(WPARAM kind, LPARAM value) {
  switch (kind) {
    case 1:
      if (m_pProgressBar) m_pProgressBar->SetRange(0, 100);
      break;
    case 2:
      if (m_pProgressBar) m_pProgressBar->SetPos(static_cast<int>(value));
      break;
    case 3:
      if (m_pProgressBar) m_pProgressBar->SetPos(0);
      break;
    case 4:
      SetStatusText(reinterpret_cast<const TCHAR*>(value));
      break;
    default:
      break;
  }
  return 1;
}

// Links with one of the address prefixes, in any case, go to OpenUrl. Anything else is taken as a
// help page: "commands.htm" opens "stdwin/commands.htm".
LRESULT CMainFrame::OnLinkClicked(WPARAM linkParam, LPARAM) {
  const TCHAR* link = reinterpret_cast<const TCHAR*>(linkParam);
  if (!link) return 0;
  static const TCHAR* const kAddressPrefixes[] = {_T("http://"), _T("https://"), _T("mailto:"), _T("file://")};
  for (const TCHAR* prefix : kAddressPrefixes) {
    const int length = static_cast<int>(std::char_traits<TCHAR>::length(prefix));
    if (CompareStringsNoCaseLen(link, prefix, length) == 0) {
      OpenUrl(m_hWnd, link);
      return 0;
    }
  }
  KString page = _T("stdwin/");
  page += link;
  OpenHelpPage(m_hWnd, page);
  return 0;
}

// The topic is read as text only for kind 101; for other kinds the value is not touched.
LRESULT CMainFrame::OnFinishTour(WPARAM kind, LPARAM topic) {
  if (kind == 101) OpenHelpPage(m_hWnd, reinterpret_cast<const TCHAR*>(topic));
  return 0;
}

LRESULT CMainFrame::OnActivateApp(WPARAM active, LPARAM) {
  if (!active) CAdviserWnd::ShowThinking(g_pAdviser);
  return 0;
}

LRESULT CMainFrame::OnHelp(WPARAM, LPARAM) {
  OpenHelpPage(m_hWnd, _T("stdwin/commands.htm"));
  return TRUE;
}

LRESULT CMainFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // For a frame meant to stay hidden the message ends here, and neither the message map nor the
  // base class sees it.
  if (msg == WM_SHOWWINDOW && !m_bMayShow) return 1;
  return CMDIFrameWndEx::WindowProc(msg, wParam, lParam);
}

void CMainFrame::OnClose() {
  // The program ends with its main window.
  const BOOL main = AfxGetMainWnd() == this;
  // DestroyWindow answers FALSE when the window stays, and the program then goes on, unless
  // DestroyWindow has posted the quit message itself for open run windows.
  if (DestroyWindow() && main) PostQuitMessage(0);
}

// Refuses while a run needs the window. Otherwise the state is saved before the views go, and
// m_bDestroying is set before the base class is called, so that a nested call passes straight
// through.
BOOL CMainFrame::DestroyWindow() {
  if (m_bDestroying) return CMDIFrameWndEx::DestroyWindow();
  if (GetRunningSetCount() > 0) {
    // A run of this program holds its set: the window stays, restored.
    ShowWindow(SW_SHOWNORMAL);
    return FALSE;
  }
  if (CIntBackupDlg::IsAnyRunWindowOpen()) {
    // A run that has ended may still show its windows (the end message,
    // its log, a result): they run on this thread for a worker that waits
    // for them, and this close may come from inside one of them. Destroyed
    // now, the run window would wait for its worker, which waits for this
    // thread. The program ends first, which ends those windows; the frame
    // goes at the program's end, each run window with it once its worker
    // has ended.
    if (AfxGetMainWnd() != this) {
      ShowWindow(SW_SHOWNORMAL);
      return FALSE;
    }
    SaveWindowState();
    ShowWindow(SW_HIDE);
    PostQuitMessage(0);
    return FALSE;
  }
  SaveWindowState();
  m_Content.DestroyAllViews();
  m_bDestroying = TRUE;
  return CMDIFrameWndEx::DestroyWindow();
}

// The cleanup that also holds when the window goes by another way than DestroyWindow above.
// ShowSavedFiles captured `this` in OnCreate and has to be cleared, or a later call would reach a
// frame that is gone.
void CMainFrame::OnDestroy() {
  KillTimer(kCommandStateTimer);
  GetWindowRoads().ShowSavedFiles = nullptr;
  // However the frame goes, the set views' windows go first.
  m_Content.DestroyAllViews();
  // If another frame has since put its own adviser there, it deleted this one while doing so, and
  // nothing is left to delete here.
  if (m_pOwnAdviser && g_pAdviser == m_pOwnAdviser) {
    delete g_pAdviser;
    g_pAdviser = nullptr;
  }
  m_pOwnAdviser = nullptr;
  Default();
}
