#pragma once
// CWindowsScheduleAuth: the account whose tasks the scheduler edits.
//
// Tasks are entries of a user's cron table, and cron runs them as the
// table's owner without any password. So only the account is kept: the
// current user's own table when it is empty or names the current user; root
// may name another account and edits that account's table. A password given
// here is never stored, passed on or written anywhere.
#include "util/KString.h"

class CWindowsScheduleAuth {
 public:
  virtual ~CWindowsScheduleAuth() = default;

  // `password` is accepted for the callers' sake and dropped.
  void SetAuthInfo(const TCHAR* account, const TCHAR* password);
  // The account named by SetAuthInfo; empty = the current user. A
  // "domain\user" name counts by its user part.
  const KString& GetAuthAccount() const { return m_strAccount; }

 protected:
  KString m_strAccount;
};
