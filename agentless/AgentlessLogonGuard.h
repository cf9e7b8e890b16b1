#pragma once
// CAgentlessLogonGuard: slows down password guessing against the agent.
//
// Failed logons are counted per peer address, so that a client cannot
// start afresh by connecting again, and in total, so that many addresses
// together gain little. Before each check of a password the session waits:
//   - per address, GetDelay(failures from there); once that is not 0, the
//     checks from there also run one after the other, each that delay after
//     the one before, so that parallel connections take as long as one
//     connection after the other;
//   - in total, GetDelay(recent failures of all addresses / TOTAL_STEP).
// A success clears its address. An address is forgotten FORGET_AFTER after
// its last failure; IPv6 addresses count per /64 network (one computer
// usually owns a whole one). At most MAX_ADDRESSES are kept.

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

class CAgentlessLogonGuard {
 public:
  typedef std::chrono::steady_clock Clock;

  static constexpr std::chrono::minutes FORGET_AFTER{15};
  static constexpr size_t MAX_ADDRESSES = 4096;
  static constexpr int TOTAL_STEP = 10;

  enum class Outcome { Succeeded, Failed, Abandoned };

  // Milliseconds to wait after `failures` failures: two quick retries for a
  // mistyped password, then one more second per failure, up to five.
  static unsigned GetDelay(int failures);
  // The key an address is counted under: IPv4 as it is (also when mapped
  // into IPv6), IPv6 as its /64 network.
  static std::string AddressKey(const std::string& address);

  // Registers a check of a password from `address`; the time it may run at.
  Clock::time_point BeginAttempt(const std::string& address, Clock::time_point now);
  // Ends what BeginAttempt registered. Abandoned (the session closed while
  // waiting) counts as nothing.
  void EndAttempt(const std::string& address, Outcome outcome, Clock::time_point now);

  int GetFailures(const std::string& address, Clock::time_point now);
  int GetTotalFailures(Clock::time_point now);
  size_t GetAddressCount();

 private:
  struct CAddress {
    int failures = 0;
    int pending = 0;  // checks registered and not ended
    Clock::time_point lastFailure{};
    Clock::time_point lastStart{};
  };

  // Caller holds the lock.
  CAddress& Find(const std::string& key, Clock::time_point now);
  void Forget(Clock::time_point now);
  void DropOldest();

  std::mutex m_lock;
  std::map<std::string, CAddress> m_addresses;
  int m_nTotalFailures = 0;
  Clock::time_point m_lastFailure{};
};
