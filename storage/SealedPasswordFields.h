#pragma once
// The password fields of the computer lists (the console's computers, the
// agentless computers) while a password stays sealed, its key out of reach:
// the field shows it as locked and takes no text, and no new password is
// taken where none can be kept.
#include <initializer_list>

#include "platform/ui/Wnd.h"
#include "util/KString.h"

// A password field whose password stayed sealed (`sealed` not empty):
// empty, greyed, its cue saying it is locked.
void ShowSealedPasswordField(CWnd* page, int editId, const KString& sealed);
// Refuses, with its message, a password given while none can be kept; TRUE
// when every password given can be kept.
BOOL CheckPasswordsCanBeKept(BOOL canKeep, std::initializer_list<const KString*> passwords);
