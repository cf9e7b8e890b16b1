#pragma once
// CFoldersView: the tree of backup sets in the main window's left pane. One
// root item, the set groups below it, each set under its group or under the
// root. A click tells the notify window which set to show
// ("CFoldersViewCHANGE_BS"), a right click opens the context menu (built
// from the main menu for sets and the root, its own for groups), and sets
// move between groups by dragging. With no set at all, an HTML start panel
// with the set templates covers the tree.
//
// The tree owns the set objects it shows: they, and every item's data,
// live until the next Reload.
//
// Group names are compared without regard to case everywhere: a set of
// group "daily" joins the item "Daily", and a reload never adds a second
// row for a name that differs only in case. A move or group removal whose
// save fails is reported and the tree reloads from the database, so it
// never shows what was not stored.
#include <cstdint>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/core/DirInfo.h"
#include "gui/BitmapEx.h"
#include "gui/HTMLCtrl.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeView.h"
#include "shell/MainMenu.h"
#include "util/KStringArray.h"

class CBackupCalendarDlg;
class CSetsReadAhead;

class CFoldersView : public CTreeView {
 public:
  // One set of the tree: the set object (owned), its item, and the
  // database record the object was made from (empty once the tree changed
  // the object).
  struct CBackupSetItemInfo {
    explicit CBackupSetItemInfo(CDirInfo* set) : m_pSet(set) {}
    ~CBackupSetItemInfo();
    CBackupSetItemInfo(const CBackupSetItemInfo&) = delete;
    CBackupSetItemInfo& operator=(const CBackupSetItemInfo&) = delete;
    CDirInfo* m_pSet;
    HTREEITEM m_hItem = nullptr;
    KStringArray m_Record;
  };

  // Pictures of the tree's image list; the storage pictures are its last
  // seven (GetStorageImageIndex counts back from the end).
  enum { IMAGE_ROOT = 0, IMAGE_SET = 1, IMAGE_OLD_SET = 2, IMAGE_GROUP = 3, IMAGE_GROUP_OPEN = 4 };
  static constexpr UINT kStartPanelId = 102;

  using SetItems = std::vector<std::unique_ptr<CBackupSetItemInfo>>;

  CFoldersView();
  ~CFoldersView() override;
  static CFoldersView* CreateObject() { return new CFoldersView; }

  // Rebuilds the tree from the sets database and the group database; the
  // root is current afterwards (nothing is sent). A set whose record did
  // not change since the last reload keeps its set object (making set
  // objects is most of a reload's work); the objects the tree changed
  // itself are always made anew.
  void Reload();
  // The sets of the database `file` as a reload makes them, in its order,
  // each with the record it was made from; none when the file cannot be
  // read, as for an empty database. Touches no window and no tree: it may
  // run on another thread.
  static SetItems ReadSetItems(const KString& file);
  // The tree's pictures, in the order of its image indexes; on the GUI
  // thread.
  static void MakeImages(CImageList& images);
  // Sets read ahead while the program started: the next reload takes them
  // (waiting for them) instead of reading the database, when they were
  // read from the database it would read and it has not changed since; and
  // the pictures made ahead, when there are. Not owned; null for none.
  void SetReadAhead(CSetsReadAhead* readAhead) { m_pReadAhead = readAhead; }
  // The text and picture of every set item (after a run).
  void UpdateSetItems();
  // A run of another process (cron's, another window's) tells of itself
  // only in the sets database: when the database changed since the last
  // look, each set takes a later last-backup time from its record there
  // and the items are updated. Nothing else of a set is taken: edits this
  // process holds stay. TRUE when an item changed.
  BOOL TakeRunsFromDatabase();
  // The set of the current item when it is a set item, else null.
  CDirInfo* GetCurrentSet() const;
  // The text of the current item when it is a group item, else empty.
  CString GetSelectedGroupName() const;
  // Makes the item current; while the tree is not being rebuilt the notify
  // window gets "CFoldersViewCHANGE_BS" (wParam the item's data, lParam 1
  // when `activate`).
  void SelectItem(HTREEITEM item, BOOL activate);
  HTREEITEM GetCurrentItem() const { return m_hCurrentItem; }
  void SetContextMenu(CMenu* menu) { m_pContextMenu = menu; }
  void SetNotifyWindow(CWnd* window) { m_pNotifyWnd = window; }
  CWnd* GetNotifyWindow() const { return m_pNotifyWnd; }

  // The first set the name names (CReserveSet::IsThisBackupSet), else null.
  CDirInfo* FindSet(const TCHAR* name) const;
  CDirInfo* FindSetByName(const TCHAR* name) const { return FindSet(name); }
  // Makes the item of the set (the same set: CReserveSet::IsThisBackupSet)
  // current, as a click does. FALSE when the tree has no such set.
  BOOL SelectSet(const CDirInfo* set);
  // The sets of the tree in the order the database lists them; null at
  // the end.
  CDirInfo* GetFirstSetEntry();
  CDirInfo* GetNextSetEntry();
  int GetSetCount() const { return static_cast<int>(m_SetItems.size()); }
  // The sets of the tree this process is running.
  int GetRunningSetCount() const;
  int GetLockedSetCount() const { return GetRunningSetCount(); }
  // The group item of the root whose text is the name, ignoring case.
  HTREEITEM FindGroupItem(const TCHAR* name) const;
  HTREEITEM GetRootItem() const;
  // A set item: its data is a set object with a description.
  BOOL IsSetItem(HTREEITEM item) const;
  // The group commands on a group item: 32804 and 32805 run every set of
  // the group silently in a new process, 32910 schedules the group, 32800
  // takes the group's sets out of it (saved; a failed save is reported and
  // the tree reloaded).
  void DoGroupCommand(HTREEITEM item, UINT command);
  // Removes the group after asking: its rows leave the group database, its
  // sets go to the root.
  void RemoveGroup(HTREEITEM item);
  // Moves a set to a group (empty: the root) and saves it; a failed save is
  // reported. The tree reloads either way. FALSE when the save failed.
  BOOL MoveSetToGroup(CDirInfo* set, const CString& group);
  // Shows the tree's calendar window, its runs read anew, in front.
  void ShowCalendar();
  // The calendar window the tree keeps (mode 0, hidden until shown), or
  // null when it could not be made.
  CBackupCalendarDlg* GetCalendar() const { return m_pCalendar.get(); }
  // Asks for the day, time and kind of a single run of the set and puts it
  // into the scheduler; the result is reported either way.
  void ScheduleSingleRun(CDirInfo* set);
  BOOL IsStartPanelShown() const;
  CHTMLCtrl& GetStartPanel() { return m_StartPanel; }
  const KStringArray& GetTemplates() const { return m_Templates; }
  // The set templates the menu and the start panel offer, in place of the
  // program folder's "*.ovt" files read when the tree was made.
  void SetTemplates(const KStringArray& templates);
  // The set template of command `command` (ID_TEMPLATE_FIRST + its index in
  // GetTemplates) read into `set`, a new set without identity or name. A
  // template that is gone or cannot be read is reported by name and reason
  // and leaves `set` empty: FALSE. A command of no template: FALSE, silent.
  BOOL ImportTemplate(UINT command, CDirInfo& set) const;
  // The page of the start panel for the templates.
  static CString BuildStartPanelText(const KStringArray& templates);
  // Seconds of the last eight characters "hh:mm:ss" of a text; 0 when the
  // text is shorter.
  static int TimeTextToSeconds(const TCHAR* text);
  // The comparison of the tree's sorting (on item data).
  static int CALLBACK CompareItems(LPARAM a, LPARAM b, LPARAM);

  // Dragging, as the mouse drives it (public for the window's tests).
  BOOL BeginDrag(HTREEITEM item);
  HTREEITEM GetDraggedItem() const { return m_hDragItem; }

  void ShowContextMenu(CPoint screen);
  int OnCreate(LPCREATESTRUCT cs);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnClick(NMHDR* hdr, LRESULT* result);
  void OnRightClick(NMHDR* hdr, LRESULT* result);
  void OnBeginDrag(NMHDR* hdr, LRESULT* result);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnContextMenu(CWnd* window, CPoint point);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnSysColorChange();
  void OnDestroy();

 private:
  void DeleteAllSetItems();
  void ReadSets();
  // The set object no longer is what its record says.
  void ForgetRecord(const CDirInfo* set);
  void InsertSetItems();
  HTREEITEM InsertGroupItem(HTREEITEM root, const KString& name);
  HTREEITEM HitAtMessage() const;
  void ShowGroupMenu(CPoint screen);
  // The submenu of the set's single scheduled runs, each to be deleted.
  void AppendScheduledRuns(CMenu& menu, CDirInfo* set);
  // Pictures of bitmaps 249 and 251 beside the set menu's "delete" and
  // "shortcut".
  void SetMenuPictures(CMenu& menu);
  void PlaceStartPanel();
  void LoadImages();

  KStringArray m_Templates;
  CImageList m_Images;
  CMenu* m_pContextMenu = nullptr;
  HTREEITEM m_hCurrentItem = nullptr;
  HTREEITEM m_hDragItem = nullptr;
  BOOL m_bNotify = TRUE;
  std::vector<std::unique_ptr<CBackupSetItemInfo>> m_SetItems;
  // The sets database as TakeRunsFromDatabase last saw it: its inode (it is
  // replaced on every write), size and modification time.
  std::tuple<uint64_t, int64_t, int64_t, int64_t> m_DatabaseStamp{};
  CSetsReadAhead* m_pReadAhead = nullptr;
  std::vector<std::unique_ptr<CDirInfo>> m_GroupPlaceholders;
  size_t m_nNextEntry = 0;
  CHTMLCtrl m_StartPanel;
  CWnd* m_pNotifyWnd = nullptr;
  CMainMenu m_OwnMenu;
  // The name rests of the runs of the last set menu, by command.
  KStringArray m_ScheduledRuns;
  std::unique_ptr<CBackupCalendarDlg> m_pCalendar;
  // The set menu's pictures of "delete" and "shortcut", loaded with the
  // first set menu and kept while a menu may show them.
  CBitmapEx m_bmpMenuDelete;
  CBitmapEx m_bmpMenuShortcut;
};
