#pragma once
// CPassphraseDlg: the passphrase that locks the key of the console's
// computer passwords, where no secret store keeps that key. A new one is
// typed twice, has at least MIN_LENGTH characters, as key passwords do,
// and must pass the system's password quality check (its reason shown
// where it does not); one that opens the key is taken as it was set. A
// change asks the passphrase in use first. The window says why it asks.
#include <functional>

#include "platform/ui/Dialog.h"
#include "resources/shell.h"
#include "util/KString.h"

class CPassphraseDlg : public CDialog {
 public:
  enum { IDD = IDD_PASSPHRASE };
  enum Mode { MODE_NEW, MODE_OPEN, MODE_CHANGE };
  static constexpr int MIN_LENGTH = 6;
  enum {
    IDS_NEW_LABEL = 44210,
    IDS_OPEN_LABEL = 44211,
    IDS_WRONG_OLD = 44212,
    IDS_WHY_NEW = 41141,
    IDS_WHY_OPEN = 41142,
    IDS_TOO_SHORT = 41143,
    IDS_DIFFERENT = 41144,
    IDS_TOO_EASY = 41151,
    IDS_WHY_CHANGE = 41152,
  };
  LPCTSTR GetLangBlock() const override { return _T("PassphraseDlg"); }

  CPassphraseDlg(Mode mode, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // MODE_CHANGE: whether a passphrase is the one in use; one that is not
  // is refused in the window, which stays open.
  void SetCurrentCheck(std::function<bool(const KString&)> check) { m_CurrentCheck = std::move(check); }

  Mode GetMode() const { return m_nMode; }
  const KString& GetPassphrase() const { return m_strPassphrase; }
  // MODE_CHANGE: the passphrase in use, as checked.
  const KString& GetOldPassphrase() const { return m_strOldPassphrase; }

 private:
  Mode m_nMode;
  KString m_strPassphrase, m_strOldPassphrase;
  std::function<bool(const KString&)> m_CurrentCheck;

  // Hides a row of a label and its field, the controls under it moving up.
  void TakeOutRow(int labelId, int fieldId);
};
