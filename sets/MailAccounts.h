#pragma once
// The accounts of the user's mail programs offered on the mail settings
// page: their sender addresses in a combo box and, in a parallel array at
// the same indexes, the path each account is read from again.
#include "engine/base/SMTPMailInfo.h"
#include "platform/ui/ComboBox.h"
#include "util/KStringArray.h"

// The accounts of Thunderbird, then of Evolution; returns 1.
int ImportMailAccountSettings(CComboBox& combo, KStringArray& paths);
// The accounts of one mail program (CMailProgramAccounts' roots): an address
// not yet offered (in any case) is added with its path; for one offered
// already, an account that names its SMTP port takes its place. Returns 1.
int ListMailAccounts(const TCHAR* root, CComboBox& combo, KStringArray& paths);
// Reads the account of a path the lists hold: its address, SMTP and POP3
// servers and ports (25 and 110 when the account names none) and POP3 user.
void ReadMailAccount(const TCHAR* path, CSMTPMailInfo& info);
