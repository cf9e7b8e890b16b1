#pragma once
// CWindowsAccountUtil: the accounts a scheduled task can run as. Tasks are
// entries of an account's cron table, so the account must exist on this
// computer, and only root may edit the table of an account other than its
// own. Cron asks no password, so none is ever checked here.
#include "util/KString.h"

class CWindowsAccountUtil {
 public:
  // The account of the running process.
  static KString GetAccountName();
  // Why a task cannot run as this account, or empty when it can. A
  // "domain\user" name counts by its user part. `password` is not used.
  static KString CheckAccountInfo(const TCHAR* account, const TCHAR* password);
};
