#pragma once
// CAgentlessLogonGuard: slows down password guessing against the agent and
// the other servers of ours that check passwords (tape sharing, the network
// administration command server)
// without making anyone else wait.
//
// Failed logons are counted per peer address, so that a client cannot
// start afresh by connecting again; IPv6 addresses count per /64 network
// (one computer usually owns a whole one). Nothing ever waits in the
// guard: an attempt is let through at once or refused at once.
//   - An address without recent failures is always let through: the
//     engine's sessions log on side by side, and guessing elsewhere never
//     holds a user up.
//   - An address with failures gets one check at a time, the next no sooner
//     than GetDelay(failures) after its last failure; an attempt that comes
//     earlier is refused (it checks no password and counts as nothing), so
//     connecting many times at once gains nothing and nothing piles up.
//   - Checks from addresses with failures, all of them together, run at
//     most MAX_SUSPECT_CHECKS at once, so that guessers from many addresses
//     never take the room that addresses without failures need.
// A success clears its address. An address is forgotten FORGET_AFTER after
// its last failure. At most MAX_ADDRESSES are kept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class CAgentlessLogonGuard {
 public:
  typedef std::chrono::steady_clock Clock;

  static constexpr std::chrono::minutes FORGET_AFTER{15};
  static constexpr size_t MAX_ADDRESSES = 4096;
  static constexpr int MAX_SUSPECT_CHECKS = 4;
  // The session limits the servers that use the guard start with: sessions
  // served at once, and the seconds a session has to log on.
  static constexpr unsigned DEFAULT_MAX_SESSIONS = 64;
  static constexpr int64_t DEFAULT_LOGON_DEADLINE = 30;

  enum class Outcome { Succeeded, Failed, Abandoned };

  // Milliseconds an address waits after `failures` failures before its next
  // check: two quick retries for a mistyped password, then one more second
  // per failure, up to five.
  static unsigned GetDelay(int failures);
  // The key an address is counted under: IPv4 as it is (also when mapped
  // into IPv6), IPv6 as its /64 network.
  static std::string AddressKey(const std::string& address);

  // True when a check of a password from `address` may run now; end it with
  // EndAttempt. False when it is refused (nothing to end).
  bool BeginAttempt(const std::string& address, Clock::time_point now);
  // Ends what BeginAttempt let through. Abandoned (the session closed during
  // the check) counts as nothing.
  void EndAttempt(const std::string& address, Outcome outcome, Clock::time_point now);

  int GetFailures(const std::string& address, Clock::time_point now);
  size_t GetAddressCount();

 private:
  struct CAddress {
    int failures = 0;
    int pending = 0;  // checks let through and not ended
    bool suspect = false;  // the check under way came after failures
    Clock::time_point lastFailure{};
  };

  // Caller holds the lock.
  CAddress& Find(const std::string& key, Clock::time_point now);
  void DropOldest();

  std::mutex m_lock;
  std::map<std::string, CAddress> m_addresses;
  int m_nSuspectChecks = 0;  // checks under way from addresses with failures
};
