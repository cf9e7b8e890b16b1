/*
 * Cuts the account at its last backslash: "a\b\anna" leaves "anna"; null leaves an empty name.
 */
#include "engine/schedule/WindowsScheduleAuth.h"

void CWindowsScheduleAuth::SetAuthInfo(const TCHAR* account, const TCHAR* /*password*/) {
  m_strAccount = account ? account : _T("");
  const int slash = m_strAccount.ReverseFind('\\');
  if (slash >= 0) m_strAccount = m_strAccount.Mid(slash + 1);
}
