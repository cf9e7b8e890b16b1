#pragma once
// Small pieces that the set wizard's pages and the Advanced sheet share: the
// hour spin, the page pictures and the fields common to several set pages
// (the choice lists are gui/ChoiceLists's).

#include <functional>

#include "engine/storages/FTPclient.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "util/KString.h"

class CReserveSet;

// The edit's number minus the spin's delta, clamped to 0..23, written as
// two digits.
void AdjustHourSpin(CWnd* edit, int delta);
// Shows the named icon resource, 32 pixels square, in the picture control
// `id` of `page`; the icon (or null) is the caller's to destroy.
HICON ShowPagePicture(CWnd* page, int id, const TCHAR* icon);
// Exchanges, for each of the controls the page has, the set's patch mode
// (1551), two option flags (14107, 1087) and its description (1024).
void ExchangeCommonSetFields(CDataExchange* dx, CReserveSet* set);
// Whether the schedule page shows its patch-mode check: not where the
// branding hides patch mode (the run lock clears it then), nor for a zip
// copy other than one in a folder.
bool IsPatchModeOffered(const CReserveSet& set);
// Throws the language number of what keeps the set's storage from being
// used: 11010 for a folder kind without a folder, 3092 for an FTP kind
// without a complete logon.
void CheckStoragePropertiesAndThrow(const CReserveSet* set);
