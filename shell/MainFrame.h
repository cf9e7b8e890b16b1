#pragma once
// CMainFrame: the full main window of OVShell. An MDI frame of the window
// layer with the ribbon, a status bar with a progress bar, the docked pane
// of the set tree and, to its right, the views of the selected set. It
// keeps its geometry and look in the program key, routes every command of
// the ribbon, menu and hot keys (the commands, their enable rules, prompts
// and the adviser's notifications are in MainFrameCommands.cpp), answers
// the registered messages of run windows, the set tree, HTML panes and the
// tour, and refuses to close while a set of this program runs.
#include <vector>

#include "gui/LangManager.h"
#include "platform/ui/MDIFrameWndEx.h"
#include "platform/ui/RibbonProgressBar.h"
#include "platform/ui/RibbonStatusBar.h"
#include "shell/ApplicationRibbonBar.h"
#include "shell/ChildFrame.h"
#include "shell/FoldersPane.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"

class CAdviserWnd;
class CDirInfo;
class CSetsReadAhead;

class CMainFrame : public CMDIFrameWndEx {
 public:
  // Which rule enables a command (OnUpdateCommand).
  enum EnableClass {
    ENABLE_ALWAYS,
    ENABLE_NO_RUN,          // no set runs
    ENABLE_SET_IDLE,        // a set is selected and this program does not run it
    ENABLE_SAVED_FILES,     // the saved-files tab is active and no set runs
    ENABLE_LOCAL_ARCHIVE,   // as ENABLE_SET_IDLE, for a local archive that exists
    ENABLE_LOCAL_SET,       // as ENABLE_SET_IDLE, for a set whose storage is a folder here
    ENABLE_ADVISER,         // always; checked while the adviser shows
    ENABLE_REMOTE_SAVED,    // a set that is not a local archive, as ENABLE_SAVED_FILES
  };
  // The notifications that adviser links and set status pages send.
  static constexpr int kNotifyFromId = -241;

  CMainFrame();
  ~CMainFrame() override;

  // The set selected in the set tree; null when nothing or a group is.
  CDirInfo* GetSelectedSet() const;
  CFoldersView* GetFoldersView();
  CFoldersPane& GetFoldersPane() { return m_FoldersPane; }
  CChildFrame& GetContentManager() { return m_Content; }
  // The number of sets this program runs now.
  static int GetRunningSetCount();
  CRect GetContentRect() const;
  void RefreshSets();
  void ReloadSetTree();
  // Sets read ahead while the program started, for the set tree's first
  // reload when the frame's window is made (not owned; see
  // CFoldersView::SetReadAhead). Given before Create.
  void SetSetsReadAhead(CSetsReadAhead* readAhead) { m_pSetsReadAhead = readAhead; }
  void SetStatusText(const TCHAR* text);
  CString GetStatusText() const;
  void AskRunNewSet(const TCHAR* setName);
  // Chooses the set in the set tree and shows its saved files.
  BOOL ShowSavedFilesOf(const CDirInfo* set);
  void CollapseFoldersPane();
  void BuildAccelerators();
  int GetCurrentSkin() const { return m_nCurrentSkin; }
  CMFCRibbonProgressBar* GetProgressBar() const { return m_pProgressBar; }
  CApplicationRibbonBar& GetRibbon() { return m_Ribbon; }
  CMFCRibbonStatusBar& GetStatusBar() { return m_StatusBar; }
  HACCEL GetAccelerators() const { return m_hAccelerators; }
  BOOL MayShow() const { return m_bMayShow; }

  // The commands (MainFrameCommands.cpp).
  static int GetCommandTextId(UINT command);
  static EnableClass GetEnableClass(UINT command);
  BOOL IsCommandEnabled(UINT command) const;
  // Greys and enables the ribbon's and status bar's buttons by the rules of
  // IsCommandEnabled. The frame does it whenever the selection, the sets or
  // a run change, and on a timer for runs other processes start.
  void UpdateCommandStates();
  // The timer that keeps the buttons' states current, and the set tree's
  // items with the runs other processes wrote.
  static constexpr UINT_PTR kCommandStateTimer = 0x4F56;
  // The prompt of a command: its language text up to a bracket, with its
  // hot key appended; the text id, -1 for a command without one.
  int GetCommandPrompt(UINT command, KString& text);
  // The status-bar prompt of a hovered command; the adviser follows it.
  void GetMessageString(UINT command, KString& text);
  // A bar's question for a command's tip (TTN_NEEDTEXTW): FALSE for a
  // command without a prompt.
  BOOL OnToolTipText(NMTTDISPINFOW* info);

  BOOL DestroyWindow() override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCmdMsg(UINT id, int code, void* extra, void* handlerInfo) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  const MessageMap* GetMessageMap() const override;

  // Registered messages.
  LRESULT OnEndProcess(WPARAM type, LPARAM);
  LRESULT OnEngineReturned(WPARAM type, LPARAM);
  LRESULT OnChangeBackupSetMessage(WPARAM set, LPARAM slideIn);
  LRESULT OnUpdateMemoryBackupSet(WPARAM set, LPARAM);
  LRESULT OnStatusProcess(WPARAM kind, LPARAM value);
  LRESULT OnLinkClicked(WPARAM link, LPARAM);
  LRESULT OnFinishTour(WPARAM kind, LPARAM topic);
  // A bar's hovered command (wParam), or AFX_IDS_IDLEMESSAGE when none is.
  LRESULT OnSetMessageString(WPARAM command, LPARAM);

  void OnChangeBackupSet(CDirInfo* set, BOOL slideIn);
  void OnSkin(UINT id);
  // Runs the action of a notification code (adviser links, status pages);
  // `extra` is the int that follows the header (a tab kind for code 5).
  void OnNotifyCode(int code, int extra);

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  // Only top-level windows hear of a new palette: the frame tells the
  // windows inside it, as they keep colours of their own.
  void OnSysColorChange();
  void OnClose();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  LRESULT OnActivateApp(WPARAM active, LPARAM);
  LRESULT OnHelp(WPARAM, LPARAM);
  void LoadSkin();
  void RestoreWindowState();
  void SaveWindowState();
  void StartAdviser();

  // Command handlers (MainFrameCommands.cpp).
  BOOL HandleCommand(UINT command);
  void OnNewGroup();
  void OnDeleteSet();
  void OnOpenArchiveFolder();
  void OnToggleAdviser();
  void OnExit();
  void StartProgramWith(const TCHAR* text, BOOL isCommandLine);
  void OnReloadTab();
  void OnRestore();
  void OnNewSet();
  void OnEditSet();
  void OnCloneSet();
  void OnTemplate(UINT command);
  // The set wizard on the set; -1 when it was cancelled.
  int RunSetWizard(CDirInfo* set, int asNew, const TCHAR* group);
  void ShowSettings(int startPage);
  void ShowAdviserSettings();

 private:
  CApplicationRibbonBar m_Ribbon;
  CFoldersPane m_FoldersPane{this};
  CMFCRibbonStatusBar m_StatusBar;
  CMFCRibbonProgressBar* m_pProgressBar = nullptr;
  CChildFrame m_Content{this};
  CString m_strStatusText;
  HACCEL m_hAccelerators = nullptr;
  int m_bMayShow = 0;
  int m_bSavePlacement = 0;
  int m_nCurrentSkin = 0;
  BOOL m_bDestroying = FALSE;
  CAdviserWnd* m_pOwnAdviser = nullptr;  // the adviser this frame made
  CSetsReadAhead* m_pSetsReadAhead = nullptr;
};
