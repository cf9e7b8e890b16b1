/*
 * Asks for a boot code only where there is a real choice. OnSetActive checks the template file and
 * the first disk's first sector, and returns FALSE to have the page skipped. Once shown, the page
 * withholds Next through UpdateButtons until a radio button is ticked. OnWizardNext then writes
 * the answer into the caller's string, which must outlive the page.
 */
#include "recovery/RepairMBRPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "engine/rescue/RecoveryMediaBuild.h"
#include "engine/rescue/RecoveryTexts.h"
#include "recovery/RepairWizardPicture.h"

CRepairMBRPage::CRepairMBRPage(KString* mbrFile) : CPropertyPage(IDD_REPAIR_CONFIRMATION), m_pMbrFile(mbrFile) {}

const MessageMap* CRepairMBRPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CRepairMBRPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_REPAIR_CHOICE_FIRST, &CRepairMBRPage::UpdateButtons)
                                    .Control(BN_CLICKED, IDC_REPAIR_CHOICE_SECOND, &CRepairMBRPage::UpdateButtons);
  return &map;
}

void CRepairMBRPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_REPAIR_CHOICE_TEXT, m_Text);
  DDX_Radio(dx, IDC_REPAIR_CHOICE_FIRST, m_nChoice);
}

KString CRepairMBRPage::GetStandardBootCode() {
  return RecoveryText(CRecoveryBootMedia::CSettings().GrubFolder + "/i386-pc/boot.img");
}

bool CRepairMBRPage::HoldsForeignLoader(const uint8_t sector[512]) {
  // Without the signature the bytes before it are not taken for boot code at all.
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  bool empty = true;
  for (int i = 0; i < 446 && empty; ++i) empty = sector[i] == 0;
  if (empty) return false;
  // Only the boot code area: a name that starts at 442 to 445 runs into the
  // partition table and is not a loader's.
  for (int i = 0; i + 4 <= 446; ++i) {
    // The last start tried is 442, which reads bytes 442 to 445.
    if (std::toupper(sector[i]) == 'G' && std::toupper(sector[i + 1]) == 'R' && std::toupper(sector[i + 2]) == 'U' &&
        std::toupper(sector[i + 3]) == 'B')
      return false;
  }
  return true;
}

BOOL CRepairMBRPage::OnSetActive() {
  ShowRepairWizardPicture(this);
  m_strTemplate = GetStandardBootCode();
  struct stat st;
  // Any other size cannot be a whole boot sector, so the page is not offered.
  bool show = stat(RecoveryUtf8(m_strTemplate).c_str(), &st) == 0 && st.st_size == 512;
  if (show) {
    uint8_t sector[512];
    const std::string disk = CRecoveryMediaBuild::FindFirstDisk();
    const int fd = disk.empty() ? -1 : open(disk.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing disk, a failed open and a short read all end as "not shown".
    show = fd >= 0 && pread(fd, sector, 512, 0) == 512 && HoldsForeignLoader(sector);
    if (fd >= 0) close(fd);
  }
  if (!show) return FALSE;
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), nullptr);
  // The choice right below the few lines that ask it.
  PlaceBelowText(this, m_Text, {IDC_REPAIR_CHOICE_FIRST, IDC_REPAIR_CHOICE_SECOND});
  UpdateButtons();
  CPropertyPage::OnSetActive();
  return TRUE;
}

void CRepairMBRPage::UpdateButtons() {
  UpdateData(TRUE);
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(m_nChoice < 0 ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_NEXT);
}

LRESULT CRepairMBRPage::OnWizardNext() {
  UpdateData(TRUE);
  // Emptying the string in the other case also withdraws a template picked on an earlier pass.
  if (m_nChoice == 0)
    *m_pMbrFile = m_strTemplate;
  else
    m_pMbrFile->Empty();
  return 0;
}
