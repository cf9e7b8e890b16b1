// Counting failed logons per address and in total, on a clock the test
// moves by hand.

#include "agentless/AgentlessLogonGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = CAgentlessLogonGuard::Clock;
using Outcome = CAgentlessLogonGuard::Outcome;
using std::chrono::milliseconds;

const Clock::time_point T0 = Clock::time_point() + std::chrono::hours(1);

long long MillisecondsAfter(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<milliseconds>(to - from).count();
}

TEST(CAgentlessLogonGuard, TheDelayGrowsAfterRepeatedFailuresAndStaysBounded) {
  const unsigned expected[] = {0, 0, 0, 1000, 2000, 3000, 4000, 5000, 5000, 5000};
  for (int failures = 0; failures < 10; ++failures) {
    SCOPED_TRACE(failures);
    EXPECT_EQ(CAgentlessLogonGuard::GetDelay(failures), expected[failures]);
  }
}

// One wrong password after the other, each on a new connection from the same
// address: the waits add up as on one connection (0+0+0+1+2+3+4+5 s), while
// another address waits for nothing.
TEST(CAgentlessLogonGuard, FailuresCountPerAddressWhateverTheConnection) {
  CAgentlessLogonGuard guard;
  Clock::time_point now = T0;
  long long waited = 0;
  for (int i = 0; i < 8; ++i) {
    Clock::time_point start = guard.BeginAttempt("192.0.2.7", now);
    waited += MillisecondsAfter(now, start);
    now = start + milliseconds(10);  // the check itself, and the next connection
    guard.EndAttempt("192.0.2.7", Outcome::Failed, now);
  }
  EXPECT_EQ(waited, 15000);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", now), 8);
  EXPECT_EQ(guard.BeginAttempt("198.51.100.1", now), now);
  guard.EndAttempt("198.51.100.1", Outcome::Succeeded, now);

  // The right password clears the address; the total stays.
  Clock::time_point start = guard.BeginAttempt("192.0.2.7", now);
  guard.EndAttempt("192.0.2.7", Outcome::Succeeded, start);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", start), 0);
  EXPECT_EQ(guard.BeginAttempt("192.0.2.7", start), start);
  EXPECT_EQ(guard.GetTotalFailures(start), 8);
}

// Sessions of one address log on side by side until failures come; from
// then on connections that all try at once queue behind each other.
TEST(CAgentlessLogonGuard, ParallelAttemptsFromOneAddressAreChainedAfterFailures) {
  CAgentlessLogonGuard guard;
  std::vector<long long> starts;
  for (int i = 0; i < 4; ++i) starts.push_back(MillisecondsAfter(T0, guard.BeginAttempt("192.0.2.7", T0)));
  EXPECT_EQ(starts, (std::vector<long long>{0, 0, 0, 0}));
  for (int i = 0; i < 4; ++i) guard.EndAttempt("192.0.2.7", Outcome::Failed, T0);

  starts.clear();
  for (int i = 0; i < 4; ++i) starts.push_back(MillisecondsAfter(T0, guard.BeginAttempt("192.0.2.7", T0)));
  EXPECT_EQ(starts, (std::vector<long long>{2000, 4000, 6000, 8000}));
  // A session closed while it waits counts as no failure.
  for (int i = 0; i < 4; ++i) guard.EndAttempt("192.0.2.7", Outcome::Abandoned, T0);
  EXPECT_EQ(guard.GetFailures("192.0.2.7", T0), 4);
}

// Failures spread over many addresses slow every check down, by one step
// per TOTAL_STEP of them; all is forgotten after FORGET_AFTER.
TEST(CAgentlessLogonGuard, FailuresInTotalSlowDownEveryAddressUntilForgotten) {
  CAgentlessLogonGuard guard;
  const struct {
    int failures;
    long long delay;
  } rows[] = {{29, 0}, {30, 1000}, {50, 3000}, {200, 5000}};
  int done = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failures);
    for (; done < row.failures; ++done) {
      std::string address = "10.0." + std::to_string(done / 256) + "." + std::to_string(done % 256);
      guard.BeginAttempt(address, T0);
      guard.EndAttempt(address, Outcome::Failed, T0);
    }
    EXPECT_EQ(MillisecondsAfter(T0, guard.BeginAttempt("203.0.113.9", T0)), row.delay);
    guard.EndAttempt("203.0.113.9", Outcome::Abandoned, T0);
  }
  Clock::time_point later = T0 + CAgentlessLogonGuard::FORGET_AFTER;
  EXPECT_EQ(guard.BeginAttempt("203.0.113.9", later), later);
  EXPECT_EQ(guard.BeginAttempt("10.0.0.1", later), later) << "its one failure forgotten too";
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
