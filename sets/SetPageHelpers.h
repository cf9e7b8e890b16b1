#pragma once
// Small pieces that the set wizard's pages and the Advanced sheet share: the
// encryption-key and file-type choice lists, the hour spin, and the fields
// common to several set pages.

#include <functional>

#include "engine/FTPclient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "util/KString.h"

class CReserveSet;

// Clears the combo box; with `addNone` adds language text 935 first; then
// every stored key name. Selects the entry equal (case-sensitive) to `name`,
// else the first entry. The number of entries.
int FillEncryptionKeysCombo(CComboBox* combo, const TCHAR* name, BOOL addNone);
// Clears the combo box and adds the title of every file type of the
// file-types database, in database order.
void FillFileTypesCombo(CComboBox* combo);
// The edit's number minus the spin's delta, clamped to 0..23, written as
// two digits.
void AdjustHourSpin(CWnd* edit, int delta);
// Shows the named icon resource, 32 pixels square, in the picture control
// `id` of `page`; the icon (or null) is the caller's to destroy.
HICON ShowPagePicture(CWnd* page, int id, const TCHAR* icon);
// Exchanges, for each of the controls the page has, the set's patch mode
// (1551), two option flags (14107, 1087) and its description (1024).
void ExchangeCommonSetFields(CDataExchange* dx, CReserveSet* set);
// Asks for a network folder (language text 3110) and hands it to `add`;
// a folder added is remembered among the user's network folders, one that
// could not be added is reported. Nonzero when one was added.
BOOL AskNetworkFolder(CWnd* owner, const std::function<BOOL(const KString&)>& add);
// Throws the language number of what keeps the set's storage from being
// used: 11010 for a folder kind without a folder, 3092 for an FTP kind
// without a complete logon.
void CheckStoragePropertiesAndThrow(const CReserveSet* set);
