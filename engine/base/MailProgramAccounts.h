#pragma once
// CMailProgramAccounts: the sending accounts of the mail programs of this
// user, for quick filling of the program's mail account: Thunderbird's
// identities (prefs.js of each profile) and Evolution's mail identities (its
// account sources). Each account is named by a path that ReadAccount takes
// again: "<prefs.js>#<identity key>" for Thunderbird, the identity's source
// file for Evolution. Nothing here writes any file.
#include <vector>

#include "engine/base/SMTPMailInfo.h"
#include "util/KString.h"

class CMailProgramAccounts {
 public:
  // The roots the accounts are listed from, in this order.
  static constexpr const TCHAR* THUNDERBIRD = _T("thunderbird");
  static constexpr const TCHAR* EVOLUTION = _T("evolution");

  struct CAccount {
    KString Address;  // the sender's address
    KString Path;     // what ReadAccount reads it from
    BOOL HasPort = FALSE;  // the account names its SMTP port
  };
  // The accounts of one root (THUNDERBIRD or EVOLUTION) of this user.
  static std::vector<CAccount> List(const TCHAR* root);
  // One account as the program's mail account: address, SMTP server and
  // port, POP3 server, port and user. A port that is not named is -1 as
  // read, and is given as 25 (SMTP) or 110 (POP3). FALSE when the path
  // names no account.
  static BOOL ReadAccount(const TCHAR* path, CSMTPMailInfo& info);
};
