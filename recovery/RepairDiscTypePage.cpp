/*
 * Chooses between a CD image and a removable drive and stores the answer in the shared media
 * record. The drive list, the tips and the enabled state are rebuilt at each activation, so drives
 * plugged in since the last visit appear. Next fills in the target drive only for the removable
 * choice.
 */
#include "recovery/RepairDiscTypePage.h"

#include "engine/rescue/RecoveryTexts.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/win32/Volume.h"
#include "recovery/RecoveryPlaceWarning.h"
#include "recovery/RepairMediaInfo.h"
#include "recovery/RepairWizardPicture.h"

CRepairDiscTypePage::CRepairDiscTypePage(CRepairMediaInfo* info)
    : CPropertyPage(IDD_REPAIR_DISC_TYPE), m_pInfo(info) {}

void CRepairDiscTypePage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_DISC_DRIVES, m_Drives);
  DDX_Control(dx, IDC_REPAIR_DISC_REMOVABLE_TEXT, m_RemovableText);
  DDX_Control(dx, IDC_REPAIR_DISC_IMAGE_TEXT, m_ImageText);
  DDX_Control(dx, IDC_REPAIR_DISC_HEADER, m_Header);
  // The button's place in the group is the media type itself: 0 is the image, 1 the removable
  // drive.
  DDX_Radio(dx, IDC_REPAIR_DISC_IMAGE, m_pInfo->MediaType);
}

BOOL CRepairDiscTypePage::OnSetActive() {
  ShowRepairWizardPicture(this);
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  // The removable drive right after the CD image's lines, as the way page
  // puts its second part.
  PlaceBelowText(this, m_ImageText,
                 {IDC_REPAIR_DISC_RULE, IDC_REPAIR_DISC_REMOVABLE, IDC_REPAIR_DISC_REMOVABLE_TEXT, IDC_REPAIR_DISC_DRIVES});
  // The removable volumes, in the order the drive list gives them; each
  // entry is the volume's root, which is what the build writes under.
  m_Drives.ResetContent();
  WCHAR roots[8192] = {};
  DWORD length = GetLogicalDriveStringsW(8191, roots);
  // A result of 0 is a failure and one beyond the buffer means the list did not fit; either way
  // the drive list stays empty.
  if (length > 0 && length < 8191) {
    // The roots lie one after another, each ended by a null, with an empty one last: after a root
    // of 3 characters the next starts 4 further on.
    for (const WCHAR* root = roots; *root; root += std::char_traits<WCHAR>::length(root) + 1)
      if (GetDriveTypeW(root) == DRIVE_REMOVABLE) m_Drives.AddString(root);
  }
  const BOOL any = m_Drives.GetCount() > 0;
  if (CWnd* radio = GetDlgItem(IDC_REPAIR_DISC_REMOVABLE)) radio->EnableWindow(any);
  m_Drives.EnableWindow(any);
  // The tip window is made once and kept for later visits.
  if (!m_Tips.GetSafeHwnd() && m_Tips.Create(this, TTS_NOPREFIX)) m_Tips.Activate(TRUE);
  for (int id : {IDC_REPAIR_DISC_REMOVABLE, IDC_REPAIR_DISC_DRIVES})
    if (CWnd* control = GetDlgItem(id); control && m_Tips.GetSafeHwnd()) {
      // The tip explains why the controls are disabled, so it goes away as soon as there is a
      // drive.
      if (any)
        m_Tips.DelTool(control);
      else
        m_Tips.AddTool(control, GetLangText(IDS_REPAIR_NO_REMOVABLE_DRIVE));
    }
  if (any) {
    m_Drives.SetCurSel(0);
  } else {
    // A removable choice from an earlier visit cannot stand without a drive, so it falls back to
    // the image, and the buttons are updated to match.
    m_pInfo->MediaType = 0;
    UpdateData(FALSE);
  }
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

LRESULT CRepairDiscTypePage::OnWizardNext() {
  UpdateData(TRUE);
  if (m_pInfo->MediaType == 1) {
    // A disabled list counts as no selection.
    const int selected = m_Drives.IsWindowEnabled() ? m_Drives.GetCurSel() : -1;
    if (selected < 0) {
      ShowInfoMessage(IDS_REPAIR_NO_DRIVE, MB_OK);
      return -1;
    }
    CString root;
    m_Drives.GetLBText(selected, root);
    m_pInfo->TargetDrive = KString(root.GetString());
    WarnOfRecoveryPlace(RecoveryUtf8(m_pInfo->TargetDrive));
  }
  return 0;
}
