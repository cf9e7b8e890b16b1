#pragma once
// Mails a message to one recipient through the mail account of the
// program's configuration (its SMTP settings), as a temporary mail storage
// of kind 6 addressed to the recipient. Used by the windows that mail a log
// or a support package to support.
#include "util/KStringArray.h"

// `attachment` null or empty sends a plain message. `flag` is handed to the
// storage's text send (1 at every call site). Nonzero when the server took
// the message; 0 when the storage cannot be opened (an incomplete account,
// no valid recipient) or the send failed. The reasons are added to `errors`
// when it is given.
int SendMailMessage(const TCHAR* recipient, const TCHAR* subject, const TCHAR* body, const TCHAR* attachment,
                    int flag, KStringArray* errors = nullptr);
