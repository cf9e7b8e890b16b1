/*
 * Looks the key name up in the key store and, if a needed key is absent, runs the repair wizard
 * and turns its end code into go or stop.
 */
#include "recovery/ProviderKeyWizard.h"

#include "engine/keys/ReserveCrypt.h"
#include "gui/OEMInfo.h"
#include "platform/ui/CommCtrl.h"
#include "platform/ui/WinUser.h"
#include "recovery/RepairWizardSheet.h"

BOOL MakeProviderKeyIfMissing(BOOL needsEncryption, const KString& keyName) {
  if (!needsEncryption) return TRUE;
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  for (int i = 0; i < keys.GetSize(); ++i)
    if (keys[i] == keyName) return TRUE;
  // Without branding data (a null g_pOEMInfo) the mode with the printout is taken.
  const int mode = g_pOEMInfo && g_pOEMInfo->DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP
                       ? CRepairWizardSheet::MODE_KEY_NO_PRINT
                       : CRepairWizardSheet::MODE_KEY;
  const int result = RunRepairWizard(mode, keyName);
  return result == IDOK || result == ID_WIZFINISH;
}
