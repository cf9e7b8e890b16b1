#pragma once
// CConnectionSettings: how the engine reaches the network: the dial-up line
// to open (shown only where the platform has dial-up lines: here it has
// none, so the frame stays hidden and the list holds only "no dial-up
// connection"), a proxy with its type and account, and passive FTP. It edits
// a configuration record of the engine; the caller saves it (the file is
// private to its owner, so the passwords stay there).

#include "engine/base/ConfigurationInfo.h"
#include "gui/BaseSettingsPage.h"
#include "platform/ui/Controls.h"
#include "resources/shell.h"

class CConnectionSettings : public CBaseSettingsPage {
 public:
  enum { IDD = IDD_CONNECTION_SETTINGS };
  LPCTSTR GetLangBlock() const override { return _T("ConnectionSettings"); }

  explicit CConnectionSettings(CConfigurationInfo* config, UINT templateId = IDD);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnApply() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;

  CConfigurationInfo* GetConfiguration() const { return static_cast<CConfigurationInfo*>(m_pRecord); }

 protected:
  // Hides the dial-up frame and moves what lies below it up into its place.
  void HideDialUp();

  CComboBox m_ProxyType;
  CComboBox m_DialUpLine;
  BOOL m_bDialUpHidden = FALSE;
};
