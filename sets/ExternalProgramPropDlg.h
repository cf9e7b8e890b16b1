#pragma once
// CExternalProgramPropDlg: the page that asks for an external program and
// its parameters (the second page of the add-command wizard). Programs used
// before are offered again with their last parameters; they are remembered
// as string values of the subkey "programs" of the program key (value name
// the program, data its parameters). The parameters may hold variables,
// which the engine replaces when it runs the command.

#include <memory>

#include "gui/HTMLCtrl.h"
#include "gui/RegistryKey.h"
#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "util/KStringArray.h"

class CExternalProgramPropDlg : public CPropertyPage {
 public:
  // The id of the HTML explanation made over the hidden static 1368.
  static constexpr UINT kExplanationId = 100;

  explicit CExternalProgramPropDlg(UINT templateId);
  LPCTSTR GetLangBlock() const override { return _T("VirusScannerDlg"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  BOOL OnApply() override;
  BOOL OnWizardFinish() override { return OnApply(); }
  const MessageMap* GetMessageMap() const override;

  // The program (quoted when it holds a blank), a blank and the parameters.
  KString BuildCommandLine() const;

  void OnBrowseProgram();
  void OnProgramSelected();
  void OnInsertVariable();

  CString m_strProgram;
  CString m_strParameters;
  KStringArray m_Programs;
  KStringArray m_Parameters;

 private:
  std::unique_ptr<CHTMLCtrl> m_pExplanation;
};
