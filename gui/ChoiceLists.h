#pragma once
// Choice lists and questions that the set pages and the file trees share:
// the encryption keys, the file types, and the network folders the user
// added (remembered as the subkey "UNC" of the program key, one value per
// folder named by its path, with empty data).
#include <functional>

#include "gui/RegistryKey.h"
#include "platform/ui/Controls.h"
#include "util/KString.h"

// Clears the combo box; with `addNone` adds language text 935 first; then
// every stored key name. Selects the entry equal (case-sensitive) to `name`,
// else the first entry. The number of entries.
int FillEncryptionKeysCombo(CComboBox* combo, const TCHAR* name, BOOL addNone);
// Clears the combo box and adds the title of every file type of the
// file-types database, in database order.
void FillFileTypesCombo(CComboBox* combo);
// Asks for a network folder (language text 3110) and hands it to `add`;
// a folder added is remembered among the user's network folders, one that
// could not be added is reported. Nonzero when one was added.
BOOL AskNetworkFolder(CWnd* owner, const std::function<BOOL(const KString&)>& add);
// The key of the user's network folders, opened (made when missing).
CRegistryKey& OpenUncRegistryKey(CRegistryKey& key);
// Closes the key again (the wrapper's own close).
void CloseUncRegistryKey(CRegistryKey& key);
