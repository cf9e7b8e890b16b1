/*
 * Lists the caller's error lines and can eject the medium while the dialog stays open, so that
 * Retry can follow once another one is in.
 */
#include "storage/ShowTapeErrorsDlg.h"

#include "engine/storages/MediumEject.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/MessageMap.h"

// The error array is only pointed to and must outlive the dialog; the path is held in a string of
// its own. An empty path still counts as a medium: only null hides the eject button.
CShowTapeErrorsDlg::CShowTapeErrorsDlg(const KStringArray* errors, const TCHAR* mediumPath, CWnd* parent)
    : CDialog(IDD, parent),
      m_pErrors(errors),
      m_strMediumPath(mediumPath ? mediumPath : _T("")),
      m_bHasMedium(mediumPath != nullptr) {}

const MessageMap* CShowTapeErrorsDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CShowTapeErrorsDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_TAPEERR_EJECT, &CShowTapeErrorsDlg::OnEject);
  return &map;
}

BOOL CShowTapeErrorsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_List.SubclassDlgItem(IDC_TAPEERR_LIST, this);
  // The list scrolls sideways by itself as far as its longest line.
  m_List.ResetContent();
  // A null array leaves the list empty.
  for (int i = 0; m_pErrors && i < m_pErrors->GetSize(); ++i) m_List.AddString((*m_pErrors)[i]);
  if (CWnd* icon = GetDlgItem(IDC_TAPEERR_ICON)) icon->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(GetMainIcon()), 0);
  if (CWnd* eject = GetDlgItem(IDC_TAPEERR_EJECT)) eject->ShowWindow(m_bHasMedium ? SW_SHOW : SW_HIDE);
  return TRUE;
}

void CShowTapeErrorsDlg::OnEject() {
  if (!m_bHasMedium) return;
  KString reason;
  BOOL ejected;
  {
    // The inner block ends the wait cursor before the failure message opens.
    CScopedWaitCursor wait(this);
    ejected = EjectMedium(m_strMediumPath, reason);
  }
  // Said when it did not work: a retry with the old medium still in would
  // only fail again.
  if (!ejected) ShowTextMessage(GetLangText(IDS_DEVICE_EJECT_FAILED, reason), MB_ICONEXCLAMATION);
}
