#pragma once
// CNetworkAdminConsole: the window of the network administration mode
// ("/NETWORK_ADMIN"): the administrator keeps the managed computers in
// groups and the backup-set templates, and sends one of the console's
// commands to every computer or to the checked ones.
//
// While it is open the engine works on the console's own files: its
// configuration is "conf" of the console's folder, and its sets file is
// the chosen template's; both are given back when it closes.
#include <memory>

#include "gui/Globals.h"
#include "gui/InstanceChannel.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ToolTipCtrl.h"
#include "resources/shell.h"
#include "storage/NetworkAdminClientsTreeCtrl.h"
#include "storage/NetworkAdminReplyFiles.h"

class CAdviserWnd;

class CNetworkAdminConsole : public CDialog {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_CONSOLE };
  enum {
    IDS_CAPTION = 2355,
    IDS_NEW_TEMPLATE_PROMPT = 2346,
    IDS_TEMPLATE_EXISTS = 2350,
    IDS_TEMPLATE_NOT_CREATED = 2351,
    IDS_DELETE_TEMPLATE = 2352,
    IDS_NO_SET = 2380,
    IDS_NO_COMPUTER = 2381,
    IDS_NO_TEMPLATE = 2401,
    IDS_SETTINGS_NOT_SAVED = 1451,
    IDS_DELETE_ITEM = 45,
    IDS_CLOSE = 44200,
    IDS_ADD_GROUP_FIRST = 44201,
    IDS_GROUP_PROMPT = 2272,
    IDS_COMPUTER_TITLE = 2285,
    IDS_NEW_PASSPHRASE = 44210,
    IDS_PASSPHRASE = 44211,
    IDS_WRONG_PASSPHRASE = 44212,
    IDS_KEY_BESIDE = 44213,
    IDS_KEY_LOCKED = 44214,
    IDS_KEY_IN_SILENT_STORE = 41150,
    IDS_PASSPHRASE_CHANGED = 44215,
    IDS_PASSPHRASE_NOT_CHANGED = 44216,
    IDS_KEY_IN_STORE = 44217,
    IDS_PASSPHRASE_STAYS = 44218,
  };
  // One console a user: the first serves this pipe, and a second start
  // sends it kShowMessage (bringing it to the front) and ends.
  static constexpr const TCHAR* kPipeName = _T("OVShellNetworkAdmin");
  static constexpr const TCHAR* kShowMessage = _T("NASHOW");
  static constexpr const TCHAR* kRunningLockName = _T("OvindoNetworkAdminConsole");
  // Runs the console as the program's window, or, where this user's console
  // runs already, brings that one to the front. FALSE in that case.
  static BOOL Run();
  LPCTSTR GetLangBlock() const override { return _T("NetworkAdminCommandPage"); }

  explicit CNetworkAdminConsole(CWnd* parent = nullptr);
  ~CNetworkAdminConsole() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  // A "#NOTIFY_2" link of the program's texts (the adviser's, a help
  // text's) asks for support: the support request opens.
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  static constexpr UINT WM_OPEN_SETTINGS = WM_APP + 0x41;
  LRESULT OnOpenSettings(WPARAM, LPARAM);
  void OnTemplateChanged();
  void OnCommandChanged();
  void OnSendCommand();
  void OnTreeRightClick(NMHDR* header, LRESULT* result);
  // The context menu of a tree item at a screen point; its command runs on
  // the item. What the item cannot take is greyed; the tree's tip says why
  // where the reason is not plain.
  void ShowTreeMenu(HTREEITEM item, POINT screen);
  // Runs the context menu's command on a tree item (the right click's
  // second half, also for tests).
  void RunTreeCommand(UINT command, HTREEITEM item);
  // The tree's tip: where computers go, and why the passphrase cannot be
  // changed now, where it cannot.
  void UpdateTreeTip();
  const CToolTipCtrl& GetTreeTip() const { return m_TreeTip; }
  int ExecuteCommand(CNetworkAdminCommandInfo* command, ClassLinkList2<CNAClientInfo>* targets);
  void SelectTemplate(CBSDataBaseInfo* info);
  void RefreshTemplates(const TCHAR* title);
  int ShowTemplateWizard();
  int EditConsoleSettings();
  int EditObject(CNAClientInfo* record);
  void CloseConsole();
  // Where no secret store answers, asks for the passphrase that locks the
  // key of the computers' passwords (one that locks it already must be
  // given to open them), and says under the tree what a copy of the folder
  // reveals when the key stays unlocked.
  void UnlockPasswords();
  // The menu's Change the passphrase: the passphrase in use, then a new one
  // twice; every password is sealed again under a new key, locked with the
  // new passphrase. Where none locks the key yet, the first is asked.
  void ChangePassphrase();
  // Why the passphrase cannot be changed now (a secret store keeps the
  // key, or one that does not answer); empty when it can.
  KString WhyPassphraseStays();
  // Places the tree, the button and the note in a client area this high:
  // the tree takes what the note under the button leaves, the note all its
  // text needs.
  void Layout(int cy);
  // The console in front of the user's other windows (a second start asked).
  void BringToFront();

  CNetworkAdminDatabase* GetDatabase() { return m_pDatabase.get(); }
  // The console's own adviser pop-up: its links (support among them)
  // notify the console.
  CAdviserWnd* GetAdviser() const { return m_pOwnAdviser; }
  CNetworkAdminClientsTreeCtrl& GetTree() { return m_Tree; }
  CComboBox m_Commands, m_Templates, m_Sets;

 private:
  CNetworkAdminClientsTreeCtrl m_Tree;
  std::unique_ptr<CNetworkAdminDatabase> m_pDatabase;
  // The replies shown in the text editor, kept until the console exits.
  CNetworkAdminReplyFiles m_ReplyFiles;
  CBSDataBaseInfo* m_pCurrentTemplate = nullptr;
  KStringArray m_PageTitles;
  CAdviserWnd* m_pOwnAdviser = nullptr;
  CInstanceChannel m_Channel;
  // The client size of the template and the places in it of the controls
  // that make room for the note.
  CSize m_InitialClient;
  CRect m_TemplatePlaces[3];
  CToolTipCtrl m_TreeTip;

  // Whether the passwords are sealed with a key that a secret store keeps
  // and that store does not answer: a passphrase would make a second key.
  bool IsKeyInSilentStore();
  // The passphrase given for the key from now on: it opens the passwords
  // of a key it locks already, or locks a key that lay in the clear, the
  // passwords then sealed again under a new key.
  void TakePassphrase(const KString& passphrase, bool wrapped);
  void OnDestroy();
  // Shows `text` under the tree (empty: hides it), growing the window where
  // the text needs more room than it has.
  void ShowNote(const KString& text);
};
