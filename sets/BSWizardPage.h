#pragma once
// CBSWizardPage: the one page class behind every page of the set wizards.
// The template chosen at construction decides what the page is; every
// operation asks for the controls it handles and skips those the template
// lacks, and validation runs in one fixed order over all templates:
//   269/804 name and group, 180 sources, 778/179/779 storage kind,
//   751 folder, 752 FTP, 753 tape storage, 182 schedule, 733 external
//   commands, 803 the simple all-in-one page.
// The page edits the factory's copy of the set directly: what the user
// changed reaches the copy each time a page is left.
//
// Its code lies in three files: BSWizardPage.cpp (the common machinery, the
// name, sources and simple pages), BSWizardStoragePages.cpp (storage) and
// BSWizardSchedulePages.cpp (schedule and commands).
#include <memory>
#include <vector>

#include "engine/core/DirInfo.h"
#include "gui/BrowseFolderTreeCtrl.h"
#include "gui/FolderPathField.h"
#include "gui/HTMLStatic.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/sets.h"
#include "runs/BackupFileListCtrl.h"
#include "runs/BackupFileTreeCtrl.h"
#include "sets/ScheduleTriggerPanel.h"
#include "sets/SimpleSetPanel.h"

class CLogoPropertySheet;

// The storage-kind page for the encryption this computer offers: 778 with
// a password, 179 with keys, 779 without encryption.
UINT GetStorageKindPageTemplate();
// The storage page of the set's kind (751, 752, 753), 0 for kinds without
// one. A tape set on a computer with exactly one tape unit gets that unit.
UINT GetStoragePageTemplate(CReserveSet* set);
// The tape units of this computer (g_TapeUnits: its SCSI tape devices and
// the file-backed units of the configuration), by name.
void GetLocalTapeUnits(KStringArray& units);

class CBSWizardPage : public CPropertyPage {
 public:
  CBSWizardPage(UINT templateId, CDirInfo* set);
  ~CBSWizardPage() override;

  LPCTSTR GetLangBlock() const override { return _T("BSWizardPage"); }
  CToolTipCtrl* GetLangToolTip() override { return &m_ToolTip; }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;

  BOOL IsStoragePage() const;
  // A key list of a set's pages: "(no encryption)" and this computer's
  // keys, `wanted` chosen; in the console also the per-computer key of a
  // template, chosen when `wanted` is it.
  static void FillKeyChoices(CComboBox* combo, const KString& wanted);
  BOOL HasControl(int id) const { return GetDlgItem(id) != nullptr; }
  CDirInfo* GetSet() const { return m_pSet; }
  UINT GetTemplateId() const { return m_nTemplate; }

  // Written by the factory before the sheet runs, read back by it after.
  int m_bCDPAvailable = 1;
  int m_bCDPOn = 0;
  int m_nCDPInterval = 0;  // minutes
  // The continuous-protection tool's page: save repair information
  // automatically.
  int m_bRepairAutoSave = 0;
  // The TLS choices of the FTP page, from and into the server's suffix.
  int m_nSSLControl = 0;
  int m_nSSLBoth = 0;
  // The password check of page 778 as the user left it.
  int m_bPasswordChecked = 0;

  CSimpleSetPanel& GetSimplePanel() { return m_Simple; }
  CScheduleTriggerPanel& GetTriggerPanel() { return m_TriggerPanel; }
  TListCtrl& GetCommandList() { return m_Commands; }
  CListBox& GetTapeList() { return m_TapeList; }

  // The checks of the page that throw a language text number: OnWizardNext
  // shows the number and keeps the page. Public for the page's tests.
  LRESULT ValidateAndGo();
  // After the message of a check (a language text number), the field it
  // names has the focus.
  void FocusFieldOf(int textNumber);

  // The handlers, public so that the simple page and the tests reach them.
  void OnStorageKindChanged();
  void OnPasswordCheck();
  // 2335 and 2336: a new key through the key wizard, the keys page in a
  // sheet of its own; the key lists are filled again afterwards.
  void OnNewKey();
  void OnManageKeys();
  void OnSslCheck();
  void OnCDPCheck();
  // The unit after the interval follows the number typed: "1 minute", "5 minutes".
  void OnCDPIntervalTyped();
  void OnAdvanced();
  void OnRetention();
  void OnAddCommand();
  void OnDeleteCommands();
  void OnSheetButton();
  void OnNewGroup();
  void OnNewFolder();
  // Command 120: the wizard that reaches a tape unit another computer shares.
  void OnRemoteTapeUnit();
  void OnPreview();
  void OnLegend();
  // The large selection dialog on a copy of the set; the copy's sources
  // come back after OK. Nonzero then.
  BOOL RunLargeSelection();
  void OnLargeSelection();
  void OnSimpleOwnSelection();
  void OnSimpleLayoutChanged();
  void OnSimpleMailChanged();
  void OnSimpleFtpLogon();
  void OnSimpleBrowse();
  void OnSimpleFolderTyped();
  void OnHourSpin(NMHDR* header, LRESULT* result);
  void OnTriggerKindChanged();
  void OnSourceSelChanged(NMHDR* header, LRESULT* result);
  void OnFolderSelChanged(NMHDR* header, LRESULT* result);
  LRESULT OnHelpMessage(WPARAM wParam, LPARAM lParam);

  // Commands that no template control carries: the hint texts send them
  // through "#COMMAND_" links.
  static constexpr UINT kRemoteTapeCommand = 120;
  static constexpr UINT kNewGroupCommand = 121;

  // The command rows of page 733 for one moment, in row order.
  static const int kMoments[5];
  void AddCommandItem(int moment, const TCHAR* commandLine);
  void SortCommands();

 private:
  CPropertySheet* GetParentSheet() const;
  void FillGroupCombo();
  // The key list of the storage page, the set's key (or `chosen`) chosen.
  void FillKeyCombo(const TCHAR* chosen = nullptr);
  // Both key lists a page may have, after keys were made or removed.
  void RefillKeyCombos(const KString& chosen);
  void ExchangeStorageKind(CDataExchange* dx);
  void ExchangePassword(CDataExchange* dx);
  void ExchangeFolder(CDataExchange* dx);
  // Tells the user, once the folder page (or the simple page) is left
  // forwards, when the chosen folder lies among the set's sources (the runs
  // leave it out).
  void NoticeStorageInsideSources();
  // A missing storage folder made after asking (ConfirmStorageFolder);
  // FALSE when the page stays. On the console, which edits another
  // computer's sets, TRUE without a look.
  BOOL AcceptStorageFolder();
  void ExchangeFtp(CDataExchange* dx);
  void ExchangeTape(CDataExchange* dx);
  void ExchangeSchedule(CDataExchange* dx);
  void ExchangeCommands(CDataExchange* dx);
  void InitStoragePages();
  void InitSchedulePages();
  void ActivateFolderPage();
  void ActivateSchedulePage();
  void ActivateStorageKindPage();
  void UpdateSheetButton();
  void UpdateWizardButtons();
  void ValidateStorageKindPage();
  // The chosen key `name`, when the key store lacks it, is made now through
  // the repair wizard's key modes; throws the page's message when it is not.
  void MakeMissingKey(const KString& name);
  // The key name of a set template that each managed computer fills with
  // its own key; only the console's templates know it.
  static constexpr const TCHAR* KEY_NAME_PLACEHOLDER = _T("$(keyname)");
  static BOOL IsKeyNamePlaceholder(const KString& name);
  void ValidateSchedulePage();
  void AddTapeDevice(const CTapeDeviceInfo& device);
  void FillSourcesTree();
  void SaveSourcesTree();
  BOOL AddNetworkFolderToTree(const KString& path);
  void FillFolderTree();
  KString GetSelectedFolder();
  // The folder path the folder page edits: the archive path of a set whose
  // archive is local, else the storage path.
  KString GetFolderPathField() const;
  void SetFolderPathField(const KString& path);

  UINT m_nTemplate;
  CDirInfo* m_pSet;  // the factory's copy; not owned
  CToolTipCtrl m_ToolTip;
  CHTMLStatic m_Description;  // 2339
  CHTMLStatic m_Hint;         // 14039
  CHTMLStatic m_FolderHint;   // made at run time on page 751
  CHTMLStatic m_Summary;      // 14276 of the simple page
  CButton m_SheetButton;      // 32908, on the sheet
  CListBox m_TapeList;        // 2245
  // The tape list's units of this computer (the shared ones are records
  // of g_TapeDevices).
  std::vector<std::unique_ptr<CTapeDeviceInfo>> m_LocalTapeUnits;
  CBrowseFolderTreeCtrl m_FolderTree;  // 2341
  CFolderPathField m_FolderField;      // 2342: a typed folder selects it in the tree
  CBackupFileTreeCtrl m_SourceTree;   // 1730
  CBackupFileListCtrl m_SourceFiles;  // 1731
  TListCtrl m_Commands;       // 2183
  CScheduleTriggerPanel m_TriggerPanel;
  CSimpleSetPanel m_Simple;
  // The disc recorders' branch of the folder tree (page 751), when there is one.
  HTREEITEM m_hRecordersRoot = nullptr;
  // The recorders' items under it, with the addresses they stand for.
  std::vector<std::pair<HTREEITEM, KString>> m_Recorders;
};
