/*
 * Builds the row of tabs for one tree item and loads their content on demand. The constructor
 * creates the holder, copies the item and adds the panes through AddTab. SelectTab switches the
 * holder, whose change message, or a direct call, leads to OnTabActivated and from there to
 * ActivateTab. m_bReady holds loading back until a tab is first selected, and m_bActivated marks
 * tabs that need no further load. DestroyTabs ends the windows, while the pane objects live until
 * the destructor.
 */
#include "shell/BackupSetView.h"

#include "engine/core/DirInfoDatabase.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/TourWnd.h"
#include "platform/ui/FrameWnd.h"
#include "runs/LogView.h"
#include "runs/SavedFilesFrm.h"
#include "shell/BackupSetStatusPage.h"
#include "shell/HelpPageView.h"
#include "shell/StatusPageText.h"
#include "shell/TabMouseHook.h"
#include "storage/FTPStorageView.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"

namespace {

// Rows are added from top to bottom, so their order sets the tab indexes: status 0, saved files 1,
// log 2, storage 3. The status page's buttons send 1 and 2, so a new row must not go before those.
// The title is a text id for GetLangText.
struct TabKindRow {
  int kind;
  int title;
  int icon;
};
// Titles and pictures of the tab kinds, in the order tabs are added.
constexpr TabKindRow kSetTabs[] = {{CBackupSetView::TAB_STATUS, 1293, 6},
                                   {CBackupSetView::TAB_SAVED_FILES, 2461, 1},
                                   {CBackupSetView::TAB_LOG, 2462, 2},
                                   {CBackupSetView::TAB_STORAGE, 3334, 8}};
constexpr TabKindRow kOtherTabs[] = {{CBackupSetView::TAB_TOUR, 2463, 7},
                                     {CBackupSetView::TAB_TOOLS_TOUR, 3281, 7},
                                     {CBackupSetView::TAB_HELP, 2254, 4}};

}  // namespace

const CRuntimeClass* CBackupSetView::GetTabClass(int kind) {
  switch (kind) {
    case TAB_STATUS: return RUNTIME_CLASS(CBackupSetStatusPage);
    case TAB_SAVED_FILES: return RUNTIME_CLASS(CSavedFilesFrm);
    case TAB_LOG: return RUNTIME_CLASS(CLogView);
    case TAB_STORAGE: return RUNTIME_CLASS(CFTPStorageView);
    // Both tours share a pane class; ActivateTab picks the file by the tab's kind.
    case TAB_TOUR:
    case TAB_TOOLS_TOUR: return RUNTIME_CLASS(CTourWnd);
    case TAB_HELP: return RUNTIME_CLASS(CHelpPageView);
    default: return nullptr;
  }
}

// --- Holder ---------------------------------------------------------------

const MessageMap* CBackupSetView::CHolder::GetMessageMap() const {
  // This message number is registered at run time and is no constant, so it goes through
  // Registered instead of On.
  static const UINT changed = AFX_WM_ONCHANGE_ACTIVE_TAB;
  static const MessageMap map = MessageMapBuilder<CHolder>(CTabbedPane::GetMessageMap())
                                    .Registered(changed, &CHolder::OnChangeActiveTab);
  return &map;
}

LRESULT CBackupSetView::CHolder::OnChangeActiveTab(WPARAM wParam, LPARAM) {
  m_pView->OnTabActivated(static_cast<int>(wParam));
  return 0;
}

// --- View -----------------------------------------------------------------

CBackupSetView::CBackupSetView(const CDirInfo* item, CWnd* parent, const RECT& rect)
    : m_Holder(this), m_pParent(parent) {
  CreateHolder();
  // The tabs are made inside the holder: made in the frame, the layer
  // would take them for bars of the frame.
  const BOOL group = item && item->GetDisplayDescription().IsEmpty() && !item->m_strGroupName.IsEmpty();
  // A group's placeholder is copied too, so a non-null m_pSet does not mean a real set;
  // IsGroupView tells them apart.
  if (item) {
    m_pSet = std::make_unique<CDirInfo>();
    m_pSet->Copy(item);
  }
  if (item && !group) {
    m_nViewMode = TAB_STATUS;
    for (const TabKindRow& row : kSetTabs) {
      if (row.kind == TAB_STORAGE && (!m_pSet->IsNeedFTPSend() || (g_pOEMInfo && g_pOEMInfo->HIDE_STORAGE_PANEL)))
        continue;
      AddTab(GetTabClass(row.kind), &m_Holder, rect, row.kind, row.title, row.icon);
    }
  } else {
    m_nViewMode = TAB_TOUR;
    for (const TabKindRow& row : kOtherTabs) {
      if (row.kind == TAB_HELP && g_pOEMInfo && g_pOEMInfo->IS_ONLINE_MANUAL) continue;
      AddTab(GetTabClass(row.kind), &m_Holder, rect, row.kind, row.title, row.icon);
    }
  }
}

CBackupSetView::~CBackupSetView() {
  // The windows must go before their objects are deleted. DestroyTabs may have run already; its
  // handle tests then skip the windows that are gone.
  DestroyTabs();
  for (CTabInfo& tab : m_Tabs) delete tab.m_pPane;
}

void CBackupSetView::CreateHolder() {
  m_Holder.Create(_T(""), m_pParent, CRect(), FALSE, static_cast<UINT>(-1), WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                  AFX_CBRS_REGULAR_TABS, 0);
  // The holder hears its own tab changes (the layer tells a pane's owner).
  m_Holder.SetOwner(&m_Holder);
  // Paired with the Unregister in DestroyTabs, which must run before the holder goes.
  g_TabMouseHook.Register(&m_Holder);
}

CWnd* CBackupSetView::AddTab(const CRuntimeClass* cls, CWnd* parent, const RECT& rect, int kind, int title,
                             int icon) {
  if (!cls) return nullptr;
  // Owns the pane until its window exists, so the early returns below delete it.
  std::unique_ptr<CObject> object(cls->CreateObject());
  auto* pane = dynamic_cast<CWnd*>(object.get());
  if (!pane) return nullptr;
  BOOL created = FALSE;
  // The help view goes without its toolbar: the tab row holds panes only.
  if (auto* help = dynamic_cast<CHelpPageView*>(pane)) created = help->Create(WS_CHILD | WS_VISIBLE, rect, parent, 0);
  else if (auto* panel = dynamic_cast<CPane*>(pane)) created = panel->Create(nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, rect, parent, 0);
  if (!created) return nullptr;
  // From here the raw pointer in m_Tabs is the owner, and the view's destructor deletes it.
  object.release();
  pane->SetParent(parent);
  pane->ShowWindow(SW_HIDE);
  pane->EnableWindow(FALSE);
  // Recorded before the holder gets the tab, so that an index the holder reports has its entry
  // here. Both lists must keep the same order, as indexes are used for either.
  m_Tabs.push_back(CTabInfo{pane, kind, FALSE, title, icon});
  pane->SetWindowText(CString(static_cast<const TCHAR*>(GetLangText(title))));
  pane->EnableWindow(TRUE);
  pane->ShowWindow(SW_SHOW);
  m_Holder.AddTab(pane, TRUE, TRUE, TRUE);
  return pane;
}

void CBackupSetView::SelectTab(int index) {
  if (index == -1) index = 0;
  // m_nCurrentTab starts at -1, so the first selection gets past this test even for tab 0.
  if (index == m_Holder.m_nCurrentTab) {
    // Shown again on the same tab: a tab that loads on every showing (the
    // first tour, which follows the sets database) loads again.
    if (index >= 0 && index < static_cast<int>(m_Tabs.size()) && !m_Tabs[static_cast<size_t>(index)].m_bActivated)
      OnTabActivated(index);
    return;
  }
  // Must precede SetActiveTab: OnTabActivated ignores changes while this is FALSE, and the tab's
  // content would not load.
  m_bReady = TRUE;
  // Has to be read before the switch, after which the two would match anyway. With three tabs just
  // added and tab 2 active, SelectTab(2) finds it TRUE and loads the content itself.
  const BOOL alreadyActive = m_Holder.GetActiveTab() == index;
  if (!m_Holder.SetActiveTab(index)) return;
  m_Holder.m_nCurrentTab = index;
  // The pane sends no change for the tab that is active already (the last
  // one added): its content loads here.
  if (alreadyActive) OnTabActivated(index);
}

void CBackupSetView::SelectTabKind(int kind) {
  // A kind that has no tab, such as storage for a set that sends nothing by FTP, leaves the
  // selection as it is.
  for (size_t i = 0; i < m_Tabs.size(); ++i)
    if (m_Tabs[i].m_nKind == kind) {
      SelectTab(static_cast<int>(i));
      return;
    }
}

CBackupSetView::CTabInfo* CBackupSetView::FindTabInfo(int kind) {
  for (CTabInfo& tab : m_Tabs)
    if (tab.m_nKind == kind) return &tab;
  return nullptr;
}

CWnd* CBackupSetView::FindTabWindow(int kind) {
  CTabInfo* tab = FindTabInfo(kind);
  return tab ? tab->m_pPane : nullptr;
}

void CBackupSetView::OnTabActivated(int index) {
  if (!m_bReady || index < 0 || index >= static_cast<int>(m_Tabs.size())) return;
  CTabInfo& tab = m_Tabs[static_cast<size_t>(index)];
  m_Holder.m_nCurrentTab = index;
  if (!tab.m_bActivated) {
    // Set before the call because ActivateTab clears it again for the first tour. In the other
    // order that tour would load only once.
    tab.m_bActivated = TRUE;
    ActivateTab(&tab);
  }
  m_nViewMode = tab.m_nKind;
}

int CBackupSetView::ActivateTab(CTabInfo* tab) {
  if (!tab || !tab->m_pPane) return 0;
  switch (tab->m_nKind) {
    case TAB_STATUS:
    case TAB_SAVED_FILES:
    case TAB_LOG:
    case TAB_STORAGE:
      // The pane gets the address of the view's own copy. UpdateSet copies into that same object,
      // so the address holds, and the destructor deletes the panes before m_pSet goes.
      if (auto* panel = dynamic_cast<CBasePanelView*>(tab->m_pPane)) panel->SetBackupSet(m_pSet.get());
      break;
    case TAB_TOUR:
    case TAB_TOOLS_TOUR: {
      KString file;
      if (tab->m_nKind == TAB_TOOLS_TOUR) {
        file = _T("advtools.dat");
      } else {
        // The welcome tour says there is no set yet: it is for a sets
        // database without sets, whether its file is missing, unreadable or
        // left empty when the last set was removed.
        CDirInfoDatabase database(1);
        // A correct database with 3 sets gives full_tour.dat; one with 0 sets, or one that fails
        // the check, gives full_tour0.dat.
        file = database.IsCorrectDatabase() && database.GetSize() > 0 ? _T("full_tour.dat") : _T("full_tour0.dat");
        // On this tab a non-null m_pSet means a group. Its tour replaces either choice above,
        // provided the file exists.
        if (m_pSet && IsFileExist(GetLocalizedProgramFile(_T("full_tourg.dat")))) file = _T("full_tourg.dat");
        // The first tour follows the sets database: it loads on every
        // activation.
        tab->m_bActivated = FALSE;
      }
      const KString path = GetLocalizedProgramFile(file);
      if (IsFileExist(path))
        if (auto* tour = dynamic_cast<CTourWnd*>(tab->m_pPane)) tour->OpenTourFile(path, 1);
      break;
    }
    case TAB_HELP:
      if (auto* help = dynamic_cast<CHelpPageView*>(tab->m_pPane)) help->ShowContents();
      break;
    default:
      break;
  }
  tab->m_pPane->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  return 1;
}

// Loads the current tab again whatever its m_bActivated says. m_nViewMode is a tab kind, not an
// index, and the constructor sets it, so this works before any selection.
int CBackupSetView::ActivateCurrentTabContent() {
  CTabInfo* tab = FindTabInfo(m_nViewMode);
  return tab ? ActivateTab(tab) : 0;
}

void CBackupSetView::DestroyTabs() {
  for (CTabInfo& tab : m_Tabs) {
    // Timers stop first, so that none asks for a refresh while the windows are going.
    if (auto* panel = dynamic_cast<CBasePanelView*>(tab.m_pPane)) panel->StopRefreshTimer();
    if (tab.m_pPane && tab.m_pPane->GetSafeHwnd()) tab.m_pPane->DestroyWindow();
  }
  g_TabMouseHook.Unregister(&m_Holder);
  // A frame whose content this holder is must not keep a window that goes.
  auto* frame = dynamic_cast<CFrameWnd*>(m_pParent);
  if (frame && frame->GetSafeHwnd() && frame->GetContentWindow() == &m_Holder) frame->SetContentWindow(nullptr);
  // The holder goes last because the panes are its child windows.
  if (m_Holder.GetSafeHwnd()) m_Holder.DestroyWindow();
}

void CBackupSetView::StopTabTimers() {
  for (CTabInfo& tab : m_Tabs)
    if (auto* panel = dynamic_cast<CBasePanelView*>(tab.m_pPane); panel && panel->GetSafeHwnd())
      panel->StopRefreshTimer();
}

void CBackupSetView::StartTabTimers() {
  for (CTabInfo& tab : m_Tabs)
    if (auto* panel = dynamic_cast<CBasePanelView*>(tab.m_pPane); panel && panel->GetSafeHwnd())
      panel->StartRefreshTimer();
}

void CBackupSetView::RefreshTabsAfterRun() {
  for (CTabInfo& tab : m_Tabs)
    if (auto* panel = dynamic_cast<CBasePanelView*>(tab.m_pPane); panel && panel->GetSafeHwnd())
      panel->RefreshAfterRun();
}

void CBackupSetView::MoveTabs(const RECT& rect) {
  for (CTabInfo& tab : m_Tabs)
    if (tab.m_pPane && tab.m_pPane->GetSafeHwnd()) tab.m_pPane->MoveWindow(&rect, TRUE);
}

BOOL CBackupSetView::IsViewOf(const CDirInfo* item) const {
  if (!item || !m_pSet) return !item && !m_pSet;
  const BOOL itemIsGroup = item->GetDisplayDescription().IsEmpty();
  // A set and a group never match, even when the set belongs to that group.
  if (itemIsGroup != IsGroupView()) return FALSE;
  if (itemIsGroup) return CompareStringsNoCase(item->m_strGroupName, m_pSet->m_strGroupName) == 0;
  return m_pSet->IsThisBackupSet(item);
}

void CBackupSetView::UpdateSet(const CDirInfo* item) {
  // The pointer test avoids copying the set onto itself when the caller passes what GetSet
  // returned.
  if (item && m_pSet && item != m_pSet.get()) m_pSet->Copy(item);
}

// The leading :: selects the global function; without it this method would call itself.
KString CBackupSetView::GetLocalizedProgramFile(const TCHAR* name) { return ::GetLocalizedProgramFile(name); }
