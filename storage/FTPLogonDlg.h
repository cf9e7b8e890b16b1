#pragma once
// CFTPLogonDlg: edits one FTP logon record (server, port, user, password)
// in place. The server box also offers the logons of the local sets that
// send to FTP; the two boxes for TLS are kept in the server text as its
// "(ctrl)" or "(both)" suffix. The record is the caller's and is written
// while the dialog is open (choosing an earlier logon copies it at once):
// a caller that needs the old values after Cancel keeps its own copy.
#include "engine/storages/FTPclient.h"
#include "gui/HTMLStatic.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "util/ClassLinkList2.h"

class CBackupStorageInfo;

class CFTPLogonDlg : public CDialog {
 public:
  enum { IDD = IDD_FTP_LOGON };
  // `hintText`: the language text under the fields, which says what the
  // server is for.
  CFTPLogonDlg(CFTPclient::CLogonInfo* logon, CWnd* parent, int hintText = IDS_FTP_SERVER_HINT);
  ~CFTPLogonDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  CComboBox m_Server;
  CFTPclient::CLogonInfo* m_pLogon;  // not owned
  ClassLinkList2<CFTPclient::CLogonInfo> m_EarlierLogons{1};
  CHTMLStatic m_Hint;
  int m_bControlConnection = 0;
  int m_bBothConnections = 0;
  int m_nHintText;

 protected:
  void OnServerSelChange();
  void OnServerChanged();
  void OnControlClicked();
  void OnBothClicked();
  // Cuts the server text before its first '(' and appends `suffix`.
  void SetSuffix(const TCHAR* suffix);
};

// Runs the dialog on `logon` from any thread; nonzero after OK.
int RunFTPLogonDialog(CFTPclient::CLogonInfo* logon, CWnd* parent, int hintText = IDS_FTP_SERVER_HINT);
// Makes the storage an FTP storage and asks for its logon; nonzero after OK.
// Callable from a worker thread.
int AskFTPLogon(CBackupStorageInfo* storage, int hintText = IDS_FTP_SERVER_HINT);
