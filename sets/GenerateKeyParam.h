#pragma once
// CGenerateKeyParam: the first page of the key wizard. The user names a new
// encryption key, types its password twice and a hint; Next lets the
// encryption provider make the key and stores the hint. Back and Next with
// the same name do not make the key again.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "util/KString.h"

class CGenerateKeyParam : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("GenerateKeyParam"); }

  // The template follows the branding (IS_GENERATE_KEY_PAFGE_V2).
  CGenerateKeyParam();

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  // As the wizard's only page it finishes where it would go on.
  BOOL OnWizardFinish() override;
  // The name the page starts with (a key the caller needs).
  void SetKeyName(const KString& name) { m_strName = static_cast<const TCHAR*>(name); }

  // The language text of the first fault of the input (0 when there is
  // none): an empty name, a character other than a letter, digit or blank,
  // different passwords, a password shorter than 6 characters.
  static int CheckInput(const KString& name, const KString& password, const KString& confirmation);

  // The key this page made in the current run of the wizard.
  KString m_strGeneratedKey;

 protected:
  CString m_strName;
  CString m_strPassword;
  CString m_strConfirmation;
  CString m_strHint;
};
