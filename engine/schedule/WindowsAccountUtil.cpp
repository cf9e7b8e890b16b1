/*
 * Names the account of this process and checks whether tasks can be scheduled for a given one. The
 * answers come from the system's user database, and the effective user decides whether another
 * account may be chosen.
 */
#include "engine/schedule/WindowsAccountUtil.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "util/CharSet.h"

KString CWindowsAccountUtil::GetAccountName() {
  const passwd* user = getpwuid(geteuid());
  return user ? KString::GetStringFromANSI(user->pw_name, CP_UTF8) : KString();
}

KString CWindowsAccountUtil::CheckAccountInfo(const TCHAR* account, const TCHAR* /*password*/) {
  KString name = account ? account : _T("");
  // "OFFICE\anna" is looked up as "anna".
  const int slash = name.ReverseFind('\\');
  if (slash >= 0) name = name.Mid(slash + 1);
  name.TrimLeft();
  name.TrimRight();
  if (name.IsEmpty()) return _T("No account was given.");
  const std::string utf8 = reinterpret_cast<const char*>(CImmutableANSIString(name, CP_UTF8).GetData());
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  // An unknown name is no error to getpwnam_r: it returns 0 and leaves `found` null, so both are
  // tested.
  if (getpwnam_r(utf8.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return KString(_T("There is no account \"")) + name + _T("\" on this computer.");
  if (geteuid() != 0 && found->pw_uid != geteuid())
    return KString(_T("Only the administrator can schedule tasks for the account \"")) + name + _T("\".");
  return KString();
}
