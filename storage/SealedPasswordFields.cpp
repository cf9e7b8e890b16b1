/*
 * Backs the password fields of pages: one function locks a field, the other vets passwords before
 * they are taken.
 */
#include "storage/SealedPasswordFields.h"

#include "gui/InputHelpers.h"
#include "gui/MessageBoxes.h"
#include "resources/storage.h"

void ShowSealedPasswordField(CWnd* page, int editId, const KString& sealed) {
  CWnd* edit = page ? page->GetDlgItem(editId) : nullptr;
  if (!edit || sealed.IsEmpty()) return;
  edit->SetWindowText(_T(""));
  edit->EnableWindow(FALSE);
  SetFieldCue(page, editId, IDS_PASSWORD_LOCKED_CUE);
}

BOOL CheckPasswordsCanBeKept(BOOL canKeep, std::initializer_list<const KString*> passwords) {
  if (canKeep) return TRUE;
  // Empty passwords pass, as there is nothing to keep; the first filled one ends the check, so the
  // message shows once.
  for (const KString* password : passwords)
    if (!password->IsEmpty()) {
      ShowInfoMessage(IDS_PASSWORD_CANNOT_BE_KEPT, 0);
      return FALSE;
    }
  return TRUE;
}
