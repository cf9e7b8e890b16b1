#include "engine/schedule/WindowsAccountUtil.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "testing/TestText.h"

namespace {

using ov::test::FromUtf8;
using ov::test::ToUtf8;

std::string OwnAccount() {
  const passwd* user = getpwuid(geteuid());
  return user ? user->pw_name : std::string();
}

// An account of the system that is not the running one: root for an
// ordinary user, the first other entry of the user database for root.
std::string OtherAccount() {
  if (geteuid() != 0) return "root";
  setpwent();
  std::string name;
  while (const passwd* entry = getpwent()) {
    if (entry->pw_uid != 0) {
      name = entry->pw_name;
      break;
    }
  }
  endpwent();
  return name;
}

TEST(WindowsAccountUtilTest, AccountNameIsTheRunningUser) {
  EXPECT_EQ(ToUtf8(CWindowsAccountUtil::GetAccountName()), OwnAccount());
}

TEST(WindowsAccountUtilTest, CheckAccountInfoTellsWhyATaskCannotRunAsTheAccount) {
  const std::string own = OwnAccount();
  ASSERT_FALSE(own.empty());
  const std::string other = OtherAccount();
  const bool root = geteuid() == 0;
  struct Row {
    std::string account;
    bool accepted;
    const char* reason;  // a word the refusal must hold
  } rows[] = {
      {own, true, ""},
      {"  " + own + " ", true, ""},
      {"WORKGROUP\\" + own, true, ""},
      {"", false, "No account"},
      {"   ", false, "No account"},
      {"DOMAIN\\", false, "No account"},
      {"no-such-account-ov", false, "no account"},
      {"no-such-account-ov\\", false, "No account"},
      // Cron tables of other accounts are root's alone.
      {other, root, root ? "" : "administrator"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("account \"" + row.account + "\"");
    const std::string error = ToUtf8(CWindowsAccountUtil::CheckAccountInfo(FromUtf8(row.account), _T("any password")));
    if (row.accepted) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    }
  }
  EXPECT_NE(ToUtf8(CWindowsAccountUtil::CheckAccountInfo(nullptr, nullptr)), "");
}

}  // namespace
