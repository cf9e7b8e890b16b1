#pragma once
// CShowTapeErrorsDlg: the errors of a device operation, or of a backup that
// met a tape or medium it could not use, with Retry (IDOK: the caller tries
// again) and Cancel. Given the path of the medium (a removable medium's
// folder, a recorder path or a tape unit), it offers to eject the medium so
// that another can be put in before the retry.
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/storage.h"
#include "util/KStringArray.h"

class CShowTapeErrorsDlg : public CDialog {
 public:
  enum { IDD = IDD_SHOW_TAPE_ERRORS };
  LPCTSTR GetLangBlock() const override { return _T("ShowTapeErrorsDlg"); }

  // Both stay the caller's; `mediumPath` null when there is nothing to eject.
  CShowTapeErrorsDlg(const KStringArray* errors, const TCHAR* mediumPath, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnEject();

 private:
  const KStringArray* m_pErrors;
  KString m_strMediumPath;
  BOOL m_bHasMedium;
  CListBox m_List;
};
