#pragma once
// CSettingsEditorDlg: the editor's one dialog. It opens both keys when it
// starts (and ends at once when one cannot be opened), saves on Save and
// leaves everything as it was on Close.

#include "platform/ui/Dialog.h"
#include "platform/ui/ToolTipCtrl.h"
#include "tools/optionsedit/SettingsEditor.h"

class CSettingsEditorDlg : public CDialog {
 public:
  explicit CSettingsEditorDlg(const CSettingsEdition& edition);
  ~CSettingsEditorDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

 private:
  void OnBrowseQueueFolder();
  void OnBrowseFtpRedirect();
  void OnBrowseConsoleDatabase();
  void OnBrowseLocalCache();
  void CloseKeys();

  const CSettingsEdition& m_Edition;
  HKEY m_hMakerKey = nullptr;
  HKEY m_hProductKey = nullptr;
  CToolTipCtrl m_Tips;  // what a field left empty means, what a box does here
};
