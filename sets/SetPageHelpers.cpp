/*
 * Moves values between dialog controls and a backup set, and checks the set's storage settings,
 * for several pages. Nothing is kept between calls: each function works on the window or set it is
 * given. Unusable storage settings leave as thrown language numbers.
 */
#include "sets/SetPageHelpers.h"

#include "engine/core/FileTypesDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/core/ReserveSet.h"
#include "engine/storages/StorageKind.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Gdi.h"
#include "resources/sets.h"
#include "sets/ExternalProgramPropDlg.h"
#include "util/SystemUtil.h"

void AdjustHourSpin(CWnd* edit, int delta) {
  if (!edit) return;
  CString text;
  edit->GetWindowText(text);
  int hour = 0;
  // Only leading digits count, so an empty edit reads as 0, and the bound keeps the number below
  // 1000 however long the text is. "07" with a delta of 1 becomes "06"; "23" with a delta of -1
  // gives 24 and is clamped back to 23.
  for (int i = 0; i < text.GetLength() && text[i] >= '0' && text[i] <= '9' && hour < 100; ++i)
    hour = hour * 10 + (text[i] - '0');
  hour -= delta;
  if (hour < 0) hour = 0;
  if (hour > 23) hour = 23;
  KString two;
  two.Format(_T("%02d"), hour);
  edit->SetWindowText(CString(two));
}

bool IsPatchModeOffered(const CReserveSet& set) {
  if (g_pOEMInfo && g_pOEMInfo->IS_HIDE_PATCH_MODE) return false;
  return set.m_nStorageType == CReserveSet::STORAGE_ZIP_COPY_FOLDER || !set.IsZipCopyStorage();
}

void ExchangeCommonSetFields(CDataExchange* dx, CReserveSet* set) {
  CWnd* page = dx->m_pDlgWnd;
  if (page->GetDlgItem(IDC_BSW_PATCH_MODE)) DDX_Check(dx, IDC_BSW_PATCH_MODE, set->m_nPatchMode);
  if (page->GetDlgItem(IDC_BSW_OPTION_14107)) DDX_Check(dx, IDC_BSW_OPTION_14107, set->m_nMiscOptionA);
  if (page->GetDlgItem(IDC_BSW_COMMANDS_FLAG)) DDX_Check(dx, IDC_BSW_COMMANDS_FLAG, set->m_bExternalCommands);
  if (page->GetDlgItem(IDC_BSW_DESCRIPTION)) {
    // The text passes through a local CString and is written back after the exchange, whichever
    // direction it ran in.
    CString description(set->m_strDescription);
    DDX_Text(dx, IDC_BSW_DESCRIPTION, description);
    set->m_strDescription = KString(description);
  }
}

void CheckStoragePropertiesAndThrow(const CReserveSet* set) {
  const CStorageKind& kind = CStorageKind::Of(*set);
  // Either a folder or an archive file is enough. When both checks would fail, this one is
  // reported.
  if (kind.LocalFiles && set->m_strStoragePath.IsEmpty() && set->m_strArchiveFile.IsEmpty()) throw 11010;
  if (kind.NeedsLogon && !set->m_FTPLogon.IsHasAllFields()) throw 3092;
}

HICON ShowPagePicture(CWnd* page, int id, const TCHAR* icon) {
  CWnd* picture = page ? page->GetDlgItem(id) : nullptr;
  if (!picture) return nullptr;
  HICON handle = static_cast<HICON>(LoadImageW(nullptr, icon, IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  if (handle) picture->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(handle));
  return handle;
}
