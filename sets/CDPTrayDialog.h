#pragma once
// CCDPTrayDialog: the window of the continuous-protection tool. It is the
// monitor's window part (CCDPDialog): it keeps the monitored set's
// configuration, answers the protection backups' questions, shows their
// statistics as the run window does, and lives in the notification area
// (minimised or closed it is hidden; a click on its icon brings it back,
// and the icon's menu shows it, backs up now, pauses, opens the settings
// or exits). Where the desktop has no notification area it stays a window.
#include <memory>
#include <mutex>

#include "engine/cdp/CDPDialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Dialog.h"
#include "runs/FileBackupStat.h"
#include "runs/IntBackupDlg.h"

class CDirInfo;

class CCDPTrayDialog : public CDialog,
                       public CCDPDialog,
                       public CCDP::ISetConiguration,
                       public CFileMonitoringBackupAPI::IMessageController,
                       public CFileBackupStat::IStatWindow {
 public:
  enum { TRAY_ICON_ID = 1 };
  // Posted to itself: hide once the window system is done minimising.
  static constexpr UINT WM_HIDE_TO_TRAY = CCDP::MM_TRAY_DCLICK + 1;
  // The last backup of a .pst mail store younger than this (seconds) is
  // enough: the store is left to the set's regular runs.
  static constexpr int64_t kMailStoreRestSeconds = 6912000;

  explicit CCDPTrayDialog(CWnd* parent);
  ~CCDPTrayDialog() override;

  LPCTSTR GetLangBlock() const override { return _T("IntBackupDlg"); }
  BOOL OnInitDialog() override;
  void OnOK() override {}
  // Escape and the close box minimise the window; with its icon in the
  // notification area that hides it there.
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  static KString GetDefaultSetName() { return _T("CDPTask"); }
  const CString& GetCaption() const { return m_strCaption; }
  int IsBackupRunningFlag() const { return m_bBackupRunning; }
  // Whether its icon shows in the notification area: added, and the area
  // still there (the program that kept it may have ended since).
  BOOL IsInTray() const;
  // Whether the loop of RunUI was told to end.
  BOOL IsQuitRequested() const { return m_bQuit; }

  // CCDP::ISetConiguration
  CFileMonitoringBackupAPI::CBackupConfiguration* GetConfiguration() override { return &m_Configuration; }
  int EditConfiguration() override;
  int64_t GetConfigurationTime() override { return m_tConfiguration; }
  CFileMonitoringBackupAPI::IMessageController* GetMessageController() override { return this; }

  // CFileMonitoringBackupAPI::IMessageController
  int ProcessMessage(CProcessObject::CLinkInfo* link, int type, void* data) override;

  // CFileBackupStat::IStatWindow
  BOOL CanShowStatistics() override { return TRUE; }
  CWnd* GetControl(int id) override { return GetDlgItem(id); }
  void SetStatusText(const TCHAR* text) override;
  void SetObjectText(const TCHAR* text) override;
  void SetProgress(int perMille, BOOL hide) override;

  // The window side of the monitor; public so that the tool's start and
  // the tests reach it.
  HWND CreateUI(int hidden) override;
  void DestroyUI() override;
  void ChangeLogUI(int mode, const TCHAR* text) override;
  void UpdateSetButtons() override;
  void UpdateStorageFlag();
  void MakeCaption();
  void TouchConfiguration();
  void UpdateRepairHint();
  // Shows and restores the window, in front.
  void RestoreFromTray();
  // Reads the tool's file again; a changed set or interval restarts the
  // watching on it.
  void ReloadConfiguration();

  // Buttons and the icon's menu.
  void OnConfigure();
  void ShowInViewer(void (*show)(CDirInfo*));
  void OnShowLog();
  void OnShowBackedUpFiles();
  void OnShowStorage();
  void OnRepairWizard();
  void OnExit();
  void OnTimer(UINT_PTR id);
  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayMessage(WPARAM id, LPARAM mouse);
  LRESULT OnHideToTray(WPARAM, LPARAM);
  void OnTrayCommand(UINT command);

 protected:
  void StartTimerUI() override;
  void StopTimerUI() override;
  void RunUI() override;
  void WaitUI(const std::function<bool()>& done) override;
  void SetItemTextUI(int line, const TCHAR* text) override;

 private:
  // Worker-thread texts, put into the window on the GUI thread.
  struct CPending {
    CString status, object;
    bool hasStatus = false, hasObject = false, hasProgress = false;
    int perMille = 0;
    BOOL hide = FALSE;
  };
  void ApplyPending();
  void ApplyProgress(int perMille, BOOL hide);
  void ShowTrayMenu();
  void UpdateTrayIcon();
  // The monitored set from the sets database (the caller frees it), or null.
  CDirInfo* LoadMonitoredSet();

  CWnd* m_pParent;
  CFileMonitoringBackupAPI::CBackupConfiguration m_Configuration;
  int64_t m_tConfiguration;
  CFileBackupStat m_Stat;
  int m_bBackupRunning = 0;
  BOOL m_bFinalPaintDue = FALSE;  // the ended backup's counts wait for a paint
  int64_t m_nEndSecond = 0;
  CProgressCtrl m_Progress;
  CString m_strCaption;
  std::unique_ptr<CIntBackupDlg::CTrayIcon> m_TrayIcon;
  BOOL m_bShowsError = FALSE;
  BOOL m_bQuit = FALSE;
  std::mutex m_PendingLock;
  CPending m_Pending;
};
