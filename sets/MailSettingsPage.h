#pragma once
// CMailSettingsPage: the mail account of the program configuration, through
// which logs and notices are sent: sender, SMTP and POP3 servers and ports,
// user name and password, and the option to send only on failure. TEST
// sends a message through the engine's mail storage. The page sits in the
// settings sheet, the console's settings and the set-up sheet (the last with
// the set-up picture).
#include "engine/base/ConfigurationInfo.h"
#include "gui/BaseSettingsPage.h"
#include "platform/ui/Controls.h"
#include "resources/sets.h"
#include "util/KStringArray.h"

class CMailSettingsPage : public CBaseSettingsPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("MailSettingsPage"); }

  // `templateId`: IDD_MAIL_SETTINGS, or IDD_MAIL_SETTINGS_SETUP in the
  // set-up sheet. The configuration is the caller's.
  CMailSettingsPage(CConfigurationInfo* config, UINT templateId = IDD_MAIL_SETTINGS);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnApply() override;
  const MessageMap* GetMessageMap() const override;

  void OnAccountSelected();
  void OnTest();

  CConfigurationInfo* GetConfiguration() const { return static_cast<CConfigurationInfo*>(m_pRecord); }
  // The accounts offered in the sender list, with the path each one is read
  // from (empty for the console's placeholder entry).
  const KStringArray& GetAccountPaths() const { return m_AccountPaths; }

 protected:
  CComboBox m_Sender;
  KStringArray m_AccountPaths;
};
