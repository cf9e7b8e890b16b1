#pragma once
// CAgentlessComputerInfoDlg: edits one computer of the agentless list: how
// the engine reaches the agent there (name, account, password, port,
// time-out, TLS and its PEM files) and where the agent is installed. OK can
// test the connection with one NULL request through the engine, which
// sends the password only over TLS and only to the agent the record knows:
// an agent not confirmed yet has its certificate's fingerprint shown for
// the user to confirm, and a confirmed one is pinned in the record. A
// password that stays sealed (its key out of reach) shows as locked, with
// the reason, and is kept as it is.
#include "engine/agentclient/AgentlessFileSystem.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"

class CAgentlessComputerInfoDlg : public CDialog {
 public:
  enum { IDD = IDD_AGENTLESS_COMPUTER };
  LPCTSTR GetLangBlock() const override { return _T("AgentlessComputerInfoDlg"); }
  CAgentlessComputerInfoDlg(const CAgentlessFileSystem::CComputerData& record, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  // The per-user data folder's "agentless.logs" folder and the computer
  // name with '_' for each '.', ending ".txt".
  static KString GetAgentlessLogFileName(const TCHAR* computerName);
  // Where the agent lies on the computer: the folder its installation put
  // the programs in, which is this computer's program folder when both were
  // installed the same way (there is no administrative share to reach it
  // through); the computer's name does not change it.
  static KString GetAgentFolder(const TCHAR* computerName);

  CAgentlessFileSystem::CComputerData m_Record;
  // Whether a new password can be kept now (FALSE: the list's key is out of
  // reach, and a password given is refused).
  BOOL m_bCanKeepPassword = TRUE;

 protected:
  void OnComputerKillFocus();
  void OnBrowseFirst();
  void OnBrowseSecond();
  void OnGenerateCertificate();
  void Browse(int editId);
  // One NULL request to the agent; TRUE when it answered or the user keeps
  // the entry all the same.
  BOOL TestConnection();
  // Asks the user to confirm the agent's certificate by its fingerprint.
  BOOL ConfirmFingerprint(const KString& fingerprint);

  CString m_strComputer, m_strUser, m_strPassword, m_strFirstPEM, m_strSecondPEM, m_strFolder;
  UINT m_nPort = 0;
  UINT m_nTimeout = 0;
  int m_bTLS = 1;
};
