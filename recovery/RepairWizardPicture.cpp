#include "recovery/RepairWizardPicture.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "resources/recovery.h"

void ShowRepairWizardPicture(CWnd* page) {
  CWnd* control = page ? page->GetDlgItem(IDC_REPAIR_PICTURE) : nullptr;
  if (!control) return;
  static HBITMAP picture = nullptr;
  if (!picture) picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_REPAIR_WIZARD));
  if (picture && !control->SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0))
    control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}
