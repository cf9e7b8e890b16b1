#pragma once
// CAgentlessSettingsDlg: the list of computers that the engine backs up
// through the agent, kept by the engine's CAgentlessDatabase (passwords
// enciphered at rest). Nothing is written before OK; Cancel forgets every
// change, added and deleted rows included.
#include "engine/agentclient/AgentlessFileSystem.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "util/ClassLinkList2.h"

class CAgentlessSettingsDlg : public CDialog {
 public:
  enum { IDD = IDD_AGENTLESS_SETTINGS };
  LPCTSTR GetLangBlock() const override { return _T("AgentlessSettingsDlg"); }
  // `path`: the list file ("agentless.dat" of the per-user data folder).
  CAgentlessSettingsDlg(const TCHAR* path, CWnd* parent);
  ~CAgentlessSettingsDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  // The record a new entry starts with: the usual port, time-out and TLS,
  // the branding's service name, and the PEM files every row shares.
  CAgentlessFileSystem::CComputerData MakeNewRecord();

  TListCtrl m_List;
  ClassLinkList2<CAgentlessFileSystem::CComputerData> m_Computers{1};
  KString m_strPath;
  KString m_strKey;  // the list's second argument: empty, its own key file

 protected:
  void AddRow(const CAgentlessFileSystem::CComputerData& record);
  // Runs the entry dialog on a copy; the record takes it after OK.
  BOOL EditRecord(CAgentlessFileSystem::CComputerData& record);
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnListDblClk(NMHDR* header, LRESULT* result);
};
