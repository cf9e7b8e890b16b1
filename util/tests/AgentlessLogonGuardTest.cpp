// Counting failed logons per address and in total, on a clock the test
// moves by hand.

#include "util/AgentlessLogonGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = CAgentlessLogonGuard::Clock;
using Outcome = CAgentlessLogonGuard::Outcome;
using std::chrono::milliseconds;

const Clock::time_point T0 = Clock::time_point() + std::chrono::hours(1);

TEST(CAgentlessLogonGuard, TheDelayGrowsAfterRepeatedFailuresAndStaysBounded) {
  const unsigned expected[] = {0, 0, 0, 1000, 2000, 3000, 4000, 5000, 5000, 5000};
  for (int failures = 0; failures < 10; ++failures) {
    SCOPED_TRACE(failures);
    EXPECT_EQ(CAgentlessLogonGuard::GetDelay(failures), expected[failures]);
  }
}

// One wrong password after the other from one address: the first three are
// checked at once, then each only once its delay after the last failure
// passed; an attempt that comes earlier is refused at once (it waits for
// nothing and counts as nothing). Another address is let through meanwhile.
TEST(CAgentlessLogonGuard, AnAddressWithFailuresIsRefusedUntilItsDelayPassed) {
  CAgentlessLogonGuard guard;
  Clock::time_point now = T0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(guard.BeginAttempt("192.0.2.7", now)) << i;
    guard.EndAttempt("192.0.2.7", Outcome::Failed, now);
  }
  const struct {
    long long after;  // milliseconds after the last failure
    bool admitted;
  } rows[] = {{0, false}, {999, false}, {1000, true}, {1000 + 1999, false}, {1000 + 2000, true}};
  Clock::time_point lastFailure = now;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.after);
    now = T0 + milliseconds(row.after);
    EXPECT_TRUE(guard.BeginAttempt("198.51.100.1", now));
    guard.EndAttempt("198.51.100.1", Outcome::Succeeded, now);
    const bool admitted = guard.BeginAttempt("192.0.2.7", now);
    EXPECT_EQ(row.admitted, admitted);
    if (admitted) {
      guard.EndAttempt("192.0.2.7", Outcome::Failed, now);
      lastFailure = now;
    }
  }
  EXPECT_EQ(guard.GetFailures("192.0.2.7", now), 5);

  // The right password, once due, clears the address.
  now = lastFailure + milliseconds(CAgentlessLogonGuard::GetDelay(5));
  ASSERT_TRUE(guard.BeginAttempt("192.0.2.7", now));
  guard.EndAttempt("192.0.2.7", Outcome::Succeeded, now);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", now), 0);
  EXPECT_EQ(guard.GetAddressCount(), 0u);
}

// Sessions of one address log on side by side until failures come; from
// then on the address gets one check at a time, and no more.
TEST(CAgentlessLogonGuard, AfterFailuresAnAddressGetsOneCheckAtATime) {
  CAgentlessLogonGuard guard;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(guard.BeginAttempt("192.0.2.7", T0)) << i;
  for (int i = 0; i < 4; ++i) guard.EndAttempt("192.0.2.7", Outcome::Failed, T0);
  const Clock::time_point due = T0 + milliseconds(CAgentlessLogonGuard::GetDelay(4));
  EXPECT_TRUE(guard.BeginAttempt("192.0.2.7", due));
  EXPECT_FALSE(guard.BeginAttempt("192.0.2.7", due));
  // A session closed during its check counts as no failure.
  guard.EndAttempt("192.0.2.7", Outcome::Abandoned, due);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", due), 4);
  EXPECT_TRUE(guard.BeginAttempt("192.0.2.7", due));
  guard.EndAttempt("192.0.2.7", Outcome::Abandoned, due);
}

// Guessers from many addresses together run at most MAX_SUSPECT_CHECKS
// checks at once; an address without failures always gets through.
TEST(CAgentlessLogonGuard, GuessersFromManyAddressesLeaveRoomForOthers) {
  CAgentlessLogonGuard guard;
  std::vector<std::string> guessers;
  for (int i = 0; i < 10; ++i) {
    guessers.push_back("10.0.0." + std::to_string(i));
    ASSERT_TRUE(guard.BeginAttempt(guessers.back(), T0));
    guard.EndAttempt(guessers.back(), Outcome::Failed, T0);
  }
  std::vector<std::string> running;
  for (const std::string& guesser : guessers)
    if (guard.BeginAttempt(guesser, T0)) running.push_back(guesser);
  EXPECT_EQ(running.size(), static_cast<size_t>(CAgentlessLogonGuard::MAX_SUSPECT_CHECKS));
  for (int i = 0; i < 3; ++i) {
    const std::string user = "203.0.113." + std::to_string(i);
    EXPECT_TRUE(guard.BeginAttempt(user, T0)) << user;
    guard.EndAttempt(user, Outcome::Succeeded, T0);
  }
  // One check ends: one more guesser may start.
  guard.EndAttempt(running.front(), Outcome::Failed, T0);
  EXPECT_TRUE(guard.BeginAttempt(guessers.back(), T0));
  EXPECT_FALSE(guard.BeginAttempt(guessers[guessers.size() - 2], T0));
}

// Failures are forgotten FORGET_AFTER after the last one: the address is as
// new, its sessions log on side by side again.
TEST(CAgentlessLogonGuard, FailuresAreForgottenAfterAWhile) {
  CAgentlessLogonGuard guard;
  for (int i = 0; i < 8; ++i) {
    const Clock::time_point at = T0 + std::chrono::seconds(10 * i);
    ASSERT_TRUE(guard.BeginAttempt("192.0.2.7", at)) << i;
    guard.EndAttempt("192.0.2.7", Outcome::Failed, at);
  }
  const Clock::time_point last = T0 + std::chrono::seconds(70);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", last), 8);
  const Clock::time_point later = last + CAgentlessLogonGuard::FORGET_AFTER;
  EXPECT_EQ(guard.GetFailures("192.0.2.7", later), 0);
  EXPECT_TRUE(guard.BeginAttempt("192.0.2.7", later));
  EXPECT_TRUE(guard.BeginAttempt("192.0.2.7", later));
}

TEST(CAgentlessLogonGuard, AddressesOfOneComputerCountTogether) {
  const struct {
    const char* address;
    const char* key;
  } rows[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"2001:db8::1", "2001:0db8:0000:0000::/64"},
      {"2001:db8::ffff:1", "2001:0db8:0000:0000::/64"},
      {"2001:db8:0:1::1", "2001:0db8:0000:0001::/64"},
      {"not an address", "not an address"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(CAgentlessLogonGuard::AddressKey(row.address), row.key);
  }
}

// Addresses that fail once each cannot make the table grow without end.
TEST(CAgentlessLogonGuard, TheTableOfAddressesIsBounded) {
  CAgentlessLogonGuard guard;
  const int count = static_cast<int>(CAgentlessLogonGuard::MAX_ADDRESSES) + 100;
  for (int i = 0; i < count; ++i) {
    std::string address = "2001:db8:" + std::to_string(i) + "::1";
    Clock::time_point now = T0 + milliseconds(i);
    guard.BeginAttempt(address, now);
    guard.EndAttempt(address, Outcome::Failed, now);
  }
  EXPECT_LE(guard.GetAddressCount(), CAgentlessLogonGuard::MAX_ADDRESSES);
  EXPECT_EQ(guard.GetFailures("2001:db8:" + std::to_string(count - 1) + "::1", T0), 1) << "the newest stays";
}

}  // namespace
