/*
 * Fills two combo boxes from the program's own stores and remembers network folders in the
 * registry. Both fill functions empty the box first, so they can be run again on the same one.
 * AskNetworkFolder writes its value through OpenUncRegistryKey only after the caller's callback
 * has accepted the path, so a refused path leaves nothing behind.
 */
#include "gui/ChoiceLists.h"

#include "engine/core/FileTypesDatabase.h"
#include "engine/keys/ReserveCrypt.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "resources/gui.h"
#include "util/SystemUtil.h"

namespace {
constexpr const TCHAR* kMakerPath = _T("Vorlish\\OVShell");
}  // namespace

int FillEncryptionKeysCombo(CComboBox* combo, const TCHAR* name, BOOL addNone) {
  if (!combo) return 0;
  combo->ResetContent();
  if (addNone) combo->AddString(g_pLangManager ? CString(g_pLangManager->GetMessage(IDS_NO_ENCRYPTION)) : CString(_T("none")));
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  const KString wanted(name ? name : _T(""));
  int selected = -1;
  for (int i = 0; i < keys.GetSize(); ++i) {
    // The index comes from AddString rather than from i, because the line added for addNone shifts
    // the keys: in an unsorted box key 0 then sits at 1.
    const int index = combo->AddString(CString(keys[i]));
    if (selected < 0 && !wanted.IsEmpty() && keys[i] == wanted) selected = index;
  }
  if (combo->GetCount() > 0) combo->SetCurSel(selected >= 0 ? selected : 0);
  return combo->GetCount();
}

void FillFileTypesCombo(CComboBox* combo) {
  if (!combo) return;
  combo->ResetContent();
  CFileTypesDatabase database;
  for (int i = 0; i < database.GetSize(); ++i) combo->AddString(CString(database.GetType(i)->GetTitle()));
}

BOOL AskNetworkFolder(CWnd* owner, const std::function<BOOL(const KString&)>& add) {
  KString path;
  if (!ShowInputDialog(IDS_NETWORK_FOLDER_PROMPT, path, _T(""), FALSE)) return FALSE;
  // Trimmed before the callback sees it, so the path tried and the value name stored are the same
  // text.
  path.TrimLeft();
  path.TrimRight();
  if (!add(path)) {
    if (owner) owner->MessageBox(CString(GetSystemErrorText(ERROR_PATH_NOT_FOUND)), nullptr, MB_ICONINFORMATION);
    return FALSE;
  }
  CRegistryKey key;
  OpenUncRegistryKey(key);
  key.SetStringValue(path, _T(""));
  return TRUE;
}

CRegistryKey& OpenUncRegistryKey(CRegistryKey& key) {
  key.SetRoot(HKEY_CURRENT_USER);
  key.Open(kMakerPath, _T("UNC"), TRUE, CRegistryKey::kDefaultAccess);
  return key;
}

void CloseUncRegistryKey(CRegistryKey& key) { key.Close(); }
