#pragma once
// COptionDlg: the options page of the settings sheet. It edits values of the
// user's program key: whether sets run in a separate OVShell process, the
// automatic saving of repair information, the maximum log size and the
// interface language (which applies from the next start), and it starts or
// stops the scheduling of the sets. The configuration's mail address, to
// which runs mail their notices, is edited here too.
#include "engine/base/ConfigurationInfo.h"
#include "gui/BaseSettingsPage.h"
#include "platform/ui/Controls.h"
#include "resources/shell.h"

class COptionDlg : public CBaseSettingsPage {
 public:
  enum { IDD = IDD_OPTION_DLG };
  LPCTSTR GetLangBlock() const override { return _T("OptionDlg"); }

  // Reads the stored values.
  explicit COptionDlg(CConfigurationInfo* config);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  const MessageMap* GetMessageMap() const override;

  // Fills the combo box with the languages of the language folder, sorted,
  // and selects the one whose file is `current` (the first when none is).
  static void FillLanguageCombo(CComboBox& combo, const TCHAR* current);

  void OnSchedulerStartStop();

 protected:
  void UpdateSchedulerButton();

  int m_bSeparateProcess = 0;
  int m_bRepairAutoSave = 0;
  CString m_strMaxLogSize;
  KString m_strLanguageFile;  // the stored file name
  CComboBox m_Language;
};
