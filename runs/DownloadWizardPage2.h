#pragma once
// The key page of the restore wizard (mode 1), also the key question asked
// while a restore runs (mode 3) and the key of a downloaded sets file that
// is deciphered and imported (mode 2): the key and its password.
#include "gui/HTMLStatic.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/runs.h"
#include "runs/RestoreFromOnlineInfo.h"

class CDownloadWizardPage2 : public CPropertyPage {
 public:
  enum { MODE_RESTORE = 1, MODE_DECODE_FILE = 2, MODE_ASK_KEY = 3 };
  LPCTSTR GetLangBlock() const override { return _T("DownloadWizardPage2"); }

  CDownloadWizardPage2(UINT templateId, CRestoreFromOnlineInfo* request, int mode);

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The downloaded sets file (mode 2): deciphered when it ends in ".pgp",
  // then offered for import; both files are removed afterwards.
  KString* DownloadedFile = nullptr;
  // 0 when the file was imported or the import was left; -1 when it could
  // not be deciphered (the page stays).
  int DecodeDownloadedFile();
  int GetMode() const { return m_nMode; }

 private:
  // Fills the combo with the keys of this user, the set's own first chosen;
  // the number of keys.
  int FillKeys();

  CRestoreFromOnlineInfo* m_pRequest;
  int m_nMode;
  CComboBox m_Keys;
  CString m_strPassword;
};
