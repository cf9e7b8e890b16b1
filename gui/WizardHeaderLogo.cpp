#include "gui/WizardHeaderLogo.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "resources/gui.h"
#include "util/PathUtil.h"

namespace {
// The one bitmap every page shows; it lives as long as the program.
HBITMAP& HeaderLogo() {
  static HBITMAP logo = nullptr;
  return logo;
}
}  // namespace

void SetWizardHeaderLogo(CWnd* page) {
  CWnd* control = page ? page->GetDlgItem(IDC_WIZARD_HEADER_LOGO) : nullptr;
  if (!control) return;
  HBITMAP& logo = HeaderLogo();
  if (!logo) {
    const KString path = GetProgramFolderFileName(_T("setup_logo.bmp"));
    logo = static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  }
  if (logo) control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
}
