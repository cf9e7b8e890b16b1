#pragma once
// The user's command keys: the hot-key database (CBackupFileNames::
// GetHotKeyDB), one line "command&packed key" per key, in decimal. The
// packed key is a hot-key control's value: the virtual-key code in the low
// byte, the modifiers above it (0x100 Shift, 0x200 Ctrl, 0x400 Alt). No part
// of the program writes the file; it is read as supplied.
#include "gui/LangManager.h"
#include "util/ClassLinkList2.h"

// Appends a key record for each line of exactly two fields; other lines are
// skipped. 1 when the file was read, else 0 and the list as it was.
int LoadHotKeyList(ClassLinkList2<CLangManager::CKeyInfo>& keys);
