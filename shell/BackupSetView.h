#pragma once
// CBackupSetView: what the main window shows of one item of the set tree,
// as a row of tabs in a docking pane (the holder). A set shows its status
// page, saved files, log and, when it sends to an FTP server, its storage;
// a group, the tree's root or no selection show the guided tours and the
// help contents. A tab's content loads when the tab is first activated
// (the first tour on every activation); afterwards the panes keep
// themselves current with their own refresh timers.
//
// The view keeps its own copy of the item's set, so it outlives reloads of
// the tree. It is found again by the set's identity (the same database
// record), never by its description.
#include <memory>
#include <vector>

#include "engine/core/DirInfo.h"
#include "platform/ui/DockablePane.h"
#include "platform/ui/Object.h"

class CBackupSetView : public CObject {
 public:
  // Kinds of tabs.
  enum { TAB_STATUS = 0, TAB_SAVED_FILES = 2, TAB_LOG = 3, TAB_STORAGE = 4, TAB_TOUR = 5, TAB_TOOLS_TOUR = 6,
         TAB_HELP = 7 };

  struct CTabInfo {
    CWnd* m_pPane = nullptr;  // owned by the view (destroyed and deleted with it)
    int m_nKind = 0;
    BOOL m_bActivated = FALSE;
    int m_nTitle = 0;
    int m_nIcon = 0;
  };

  // The tabbed pane that carries the tabs; it tells its view of every
  // change of the active tab.
  class CHolder : public CTabbedPane {
   public:
    explicit CHolder(CBackupSetView* view) : CTabbedPane(FALSE), m_pView(view) {}
    int m_nCurrentTab = -1;
    LRESULT OnChangeActiveTab(WPARAM wParam, LPARAM lParam);
    const MessageMap* GetMessageMap() const override;

   private:
    CBackupSetView* m_pView;
  };

  // The pane class of a tab kind; null for a kind this build has no pane
  // for (such tabs are left out).
  static const CRuntimeClass* GetTabClass(int kind);

  // `item`: the tree item's data (a set, a group's placeholder) or null.
  CBackupSetView(const CDirInfo* item, CWnd* parent, const RECT& rect);
  ~CBackupSetView() override;
  CBackupSetView(const CBackupSetView&) = delete;
  CBackupSetView& operator=(const CBackupSetView&) = delete;

  CWnd* AddTab(const CRuntimeClass* cls, CWnd* parent, const RECT& rect, int kind, int title, int icon);
  // Activates tab `index` (-1: the first).
  void SelectTab(int index);
  void SelectTabKind(int kind);
  CTabInfo* FindTabInfo(int kind);
  CWnd* FindTabWindow(int kind);
  void OnTabActivated(int index);
  int ActivateTab(CTabInfo* tab);
  int ActivateCurrentTabContent();
  void DestroyTabs();
  void StopTabTimers();
  void StartTabTimers();
  // A run of the view's set ended: each tab loaded so far reloads once.
  void RefreshTabsAfterRun();
  void MoveTabs(const RECT& rect);
  // The view shows this item: both null, the same set (identity), or the
  // same group (names compared without regard to case).
  BOOL IsViewOf(const CDirInfo* item) const;
  // Takes the item's current properties into the view's copy (after a
  // reload: a renamed set keeps its view and shows its new name).
  void UpdateSet(const CDirInfo* item);

  static KString GetLocalizedProgramFile(const TCHAR* name);

  BOOL m_bMarked = FALSE;
  CHolder& GetHolder() { return m_Holder; }
  const std::vector<CTabInfo>& GetTabs() const { return m_Tabs; }
  int GetViewMode() const { return m_nViewMode; }
  CDirInfo* GetSet() const { return m_pSet.get(); }
  BOOL IsGroupView() const { return m_pSet && m_pSet->GetDisplayDescription().IsEmpty(); }

 private:
  void CreateHolder();
  void AddTabKind(int kind, const RECT& rect);

  CHolder m_Holder;
  std::vector<CTabInfo> m_Tabs;
  int m_nViewMode = 0;
  std::unique_ptr<CDirInfo> m_pSet;
  CWnd* m_pParent;  // the main frame, not owned
  BOOL m_bReady = FALSE;
};
