#pragma once
// CHtmlDialog: the main window of the online-service mode. Its whole face is
// the pages of a backup service: each page is fetched over https from the
// addresses of the branding, its variables are filled with the account's and
// the set's figures, and it is shown from a private local copy: in the web
// engine where the program has one (its scripts run, its forms are filled
// in: the service's login form, its usage chart), under an address scheme
// of ours whose pages reach no local file and fetch nothing beyond the
// service's secure addresses; else in the program's HTML view. Links of a
// page that end in a "#" command, and the page's forms sent to one, are
// carried out by the window (log in, back up, restore, show the log or the
// storage, settings, refresh, quit), but only from a page that came from the
// service this way. A link of such a page to another page of the service
// shows that page as it stands; a command link the user clicks there runs
// only when our stored copy of exactly that page has the same command link.
//
// The window owns one backup set, named after the program, that sends to the
// service's storage; it keeps the local catalogs in step with the storage,
// shows how much of the account's data limit is used, and can wait in the
// notification area and remind the user to back up.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/ProcessObject.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinUser.h"
#include "resources/shell.h"
#include "shell/QdMainDlg.h"
#include "util/KStringArray.h"

class CAdviserWnd;
class CBackedFilesList;
class CDynamicMemoryBlock;
class CGetFilesToBackupProcessStatusDlg;
class CHtmlView;

class CHtmlDialog : public CDialog, public IProcessMessageController {
 public:
  enum { IDD = IDD_HTML_DIALOG };
  static constexpr UINT_PTR kReminderTimer = 260;
  static constexpr UINT kIconCallback = 1070;
  static constexpr UINT kIconId = 78;
  static constexpr int kDefaultReminderPeriod = 60;
  static constexpr int kSyncAttempts = 10;

  // The branding's page configuration: nine fields separated by ','.
  struct CPageConfig {
    int nClientWidth = 0;
    int nClientHeight = 0;
    KString strLoginPage;
    KString strMainPage;
    KString strFileGroupsUrl;
    KString strDataLimitUrl;
    KString strStorageInfoPage;
    KString strReminderPage;
    KString strRemindPage;
  };
  // The values of a page's link ("page.htm?server=...&tp=30#LOGIN"), by name.
  using CFormVariables = std::map<std::u16string, KString>;

  // One file group of the service: extension entries as in a wildcard
  // ("*.doc").
  struct CFileTypeData {
    KString strName;
    KStringArray Extensions;
    uint64_t nBytes = 0;
    unsigned nFiles = 0;
  };

  explicit CHtmlDialog(CWnd* parent = nullptr);
  ~CHtmlDialog() override;

  // FALSE unless the text has exactly nine fields.
  static BOOL ReadPageConfig(const TCHAR* value, CPageConfig& config);
  // Pages and service queries come only from https addresses.
  static BOOL IsServiceAddress(const TCHAR* address);
  // The part of an address from its last '#' (empty when none).
  static KString GetCommand(const TCHAR* url);
  // The link's values: the query between '?' and '#', decoded.
  static CFormVariables ParseFormVariables(const TCHAR* url);
  // Every double quote followed by "../" gets the page's own folder instead.
  static void RewriteParentReferences(KString& page, const TCHAR* baseAddress);
  // A text safe inside the HTML (and the script strings) of a page.
  static KString EscapeForPage(const TCHAR* text);
  // used / limit in percent; 100 when no limit is known.
  static uint64_t GetUsedPercent(int64_t used, int64_t limit);
  // A backed-up file: its path and the bytes of all its stored versions.
  using CStoredFile = std::pair<KString, uint64_t>;
  // The group lines ("name|bytes|files") of the service's file groups
  // ("name=*.ext;*.ext" lines) over the backed-up files; a file counts in
  // every group that has its extension, and the files of no group make one
  // line of their own when they hold more than 1024 bytes.
  static void CountGroups(const KStringArray& lines, const std::vector<CStoredFile>& files, KStringArray& groupLines);

  // A PEM file of certificates trusted for the service instead of the
  // system's (a service of one's own; the tests' local server).
  static void SetTrustFile(const TCHAR* path);

  void SetPageConfig(const CPageConfig& config) { m_Config = config; }
  const CPageConfig& GetPageConfig() const { return m_Config; }

  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;
  void DoDataExchange(CDataExchange*) override {}

  int ProcessMessage(int type, void* data) override;

  // Every navigation of the browser: a "#" command of the table is carried
  // out (from the service's pages only) and the navigation cancelled.
  virtual void OnBeforeNavigate2(LPCTSTR url, BOOL* cancel);
  virtual void OnTitleChange(LPCTSTR title);

  BOOL HandleCommand(const KString& command, const CFormVariables& variables);
  BOOL ShowPage(const TCHAR* address);
  void SubstituteVariables(KString& page);
  BOOL Login();
  BOOL CheckLoginData();
  BOOL Refresh(BOOL afterLogin);
  BOOL ComputeUsage();
  BOOL SyncCatalogs(CGetFilesToBackupProcessStatusDlg* status);
  BOOL SyncCatalogsWithRetry(CGetFilesToBackupProcessStatusDlg* status);
  void RunBackupFromPage(BOOL regular);
  void StartReminder();
  void BringToFront();
  void OpenConnectionSettings();
  BOOL IsNotCloudStorage() const;
  KString FormatErrorText(int textNumber) const;

  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);

  // State, for those who look at it.
  CHtmlView* GetBrowser() const { return m_pBrowser; }
  CDirInfo& GetSet() { return m_SetInfo.m_Set; }
  BOOL IsLoggedIn() const { return m_bLoggedIn; }
  int GetCountdown() const { return m_nCountdown; }
  int GetReminderPeriod() const { return m_nReminderPeriod; }
  int64_t GetDataLimit() const { return m_nDataLimit; }
  int64_t GetDataUsed() const { return m_nDataUsed; }
  const KStringArray& GetGroupLines() const { return m_GroupLines; }
  const KStringArray& GetErrorLines() const { return m_ErrorLines; }
  const KString& GetBackupStatus() const { return m_strBackupStatus; }
  // The local copy of the page shown last.
  const KString& GetShownPageFile() const { return m_strShownFile; }
  // The web view that shows the pages, stored and remote; null where the
  // program has none (the HTML view shows the stored pages then).
  CWnd* GetWebView() const { return m_pWebView; }
  // The copy this window stored of the page shown at `page`: the page of
  // the stored pages' scheme or the local copy itself, or a page of the
  // service at exactly the address (without its query) it was fetched
  // from; empty for any other page.
  KString GetStoredCopy(const TCHAR* page) const;
  // The command of a link the user followed (or a form the user sent) in
  // the page shown at `page`, with the values it runs with, when the stored
  // copy of that page has a link (a form) with that command: a link runs
  // with the values of the copy's link that has those of the user's, else
  // those of the copy's first such link; a form with the values the user
  // sent. FALSE for anything else.
  BOOL FindStoredCommand(const TCHAR* page, const TCHAR* url, BOOL form, KString& command,
                         CFormVariables& variables) const;
  BOOL IsIconAdded() const { return m_bIconAdded; }

 protected:
  // Fetches a service address with the account's user name appended.
  BOOL Download(const TCHAR* address, CDynamicMemoryBlock& block);
  // The storage of the service's account for the set.
  void ConfigureServiceStorage();
  // The navigated address is one of the service's pages that this window
  // stored, and the page shown came from there too.
  BOOL IsFromServicePage(const TCHAR* url) const;
  void AddIcon();
  void DeleteIcon();
  // Waits as an icon of the notification area (a window where there is
  // none), the reminder counting; and back.
  void MinimizeToTray();
  void RestoreFromTray();
  void OnDestroy();
  // The secure page addresses of the configuration: the origins the web
  // view shows.
  KStringArray GetServiceAddresses() const;
  // The web view of the pages, when the program has one.
  BOOL CreatePageView(const CRect& client);

  CPageConfig m_Config;
  int64_t m_nDataLimit = 0;
  int64_t m_nDataUsed = 0;
  KStringArray m_GroupLines;
  CHtmlView* m_pBrowser = nullptr;  // a child of the window, without a web view
  CWnd* m_pWebView = nullptr;       // a child of the window, an IWebPageView
  // The service address (origin and path) each stored copy came from.
  std::map<std::u16string, KString> m_StoredPages;
  CQdMainDlg::CSetInfo m_SetInfo;
  NOTIFYICONDATAW m_IconData{};
  BOOL m_bIconAdded = FALSE;
  int m_nCountdown = -1;
  int m_nReminderPeriod = kDefaultReminderPeriod;
  int m_bLoggedIn = 0;
  int m_bReminderRunning = 0;
  KString m_strBackupStatus;
  KStringArray m_ErrorLines;
  KString m_strShownFile;
  CAdviserWnd* m_pOwnAdviser = nullptr;
  CGetFilesToBackupProcessStatusDlg* m_pStatus = nullptr;  // while the catalogs are synchronised
  BOOL m_bSyncResult = FALSE;

 private:
  static DWORD WINAPI SyncCatalogsThread(LPVOID self);
};

// Runs the HTML main window when the branding's page configuration has its
// nine fields; returns the dialog's result, or 0 when it was not shown.
INT_PTR RunHtmlMainWindow();
