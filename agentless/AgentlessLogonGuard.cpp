/*
 * Turns counts of failed logons into start times for password checks. BeginAttempt registers a
 * check and returns when it may run, without sleeping itself; EndAttempt takes the registration
 * back and books the outcome. Both need the same address, since the entry is looked up again by
 * its key. One mutex covers the map and the total, and the private helpers rely on the caller
 * holding it.
 */
#include "agentless/AgentlessLogonGuard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

// Counts up to 2 give 0; 3 gives 1000 ms, 7 gives 5000, and so does any higher count.
unsigned CAgentlessLogonGuard::GetDelay(int failures) {
  if (failures < 3) return 0;
  int seconds = failures - 2;
  return static_cast<unsigned>(seconds > 5 ? 5 : seconds) * 1000u;
}

std::string CAgentlessLogonGuard::AddressKey(const std::string& address) {
  unsigned char bytes[16];
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[40];
  if (std::equal(mapped, mapped + 12, bytes)) {
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
  } else {
    snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2], bytes[3],
             bytes[4], bytes[5], bytes[6], bytes[7]);
  }
  return text;
}

void CAgentlessLogonGuard::Forget(Clock::time_point now) {
  // The total does not fade step by step: it drops to 0 once FORGET_AFTER has passed without a
  // failure from any address.
  if (m_nTotalFailures && now - m_lastFailure >= FORGET_AFTER) m_nTotalFailures = 0;
}

CAgentlessLogonGuard::CAddress& CAgentlessLogonGuard::Find(const std::string& key, Clock::time_point now) {
  Forget(now);
  auto found = m_addresses.find(key);
  if (found == m_addresses.end()) {
    // Room is made before the insert: a new entry has no pending check and the earliest
    // lastFailure, so DropOldest would pick it at once.
    if (m_addresses.size() >= MAX_ADDRESSES) DropOldest();
    found = m_addresses.emplace(key, CAddress()).first;
  }
  CAddress& entry = found->second;
  if (entry.pending == 0 && entry.failures && now - entry.lastFailure >= FORGET_AFTER) entry.failures = 0;
  return entry;
}

// Makes room by the entry whose last failure lies furthest back; one with a
// check under way stays.
void CAgentlessLogonGuard::DropOldest() {
  auto oldest = m_addresses.end();
  for (auto at = m_addresses.begin(); at != m_addresses.end(); ++at)
    if (at->second.pending == 0 && (oldest == m_addresses.end() || at->second.lastFailure < oldest->second.lastFailure))
      oldest = at;
  if (oldest != m_addresses.end()) m_addresses.erase(oldest);
}

CAgentlessLogonGuard::Clock::time_point CAgentlessLogonGuard::BeginAttempt(const std::string& address,
                                                                           Clock::time_point now) {
  std::lock_guard lock(m_lock);
  CAddress& entry = Find(AddressKey(address), now);
  auto perAddress = std::chrono::milliseconds(GetDelay(entry.failures));
  auto inTotal = std::chrono::milliseconds(GetDelay(m_nTotalFailures / TOTAL_STEP));
  Clock::time_point start = now;
  if (perAddress.count()) {
    // After the first failures, checks from one address run one after the
    // other, each a delay after the one before: connecting many times at
    // once gains nothing. Until then they run at once, as the engine's
    // sessions log on side by side.
    start = std::max(now, entry.lastStart) + perAddress;
    // Stored before the delay for the total is applied, so that delay does not add up from check
    // to check. With 3 failures, two checks begun together at 0 s get 1 s and 2 s.
    entry.lastStart = start;
  }
  start = std::max(start, now + inTotal);
  ++entry.pending;
  return start;
}

void CAgentlessLogonGuard::EndAttempt(const std::string& address, Outcome outcome, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  auto found = m_addresses.find(AddressKey(address));
  if (found == m_addresses.end()) return;
  CAddress& entry = found->second;
  if (entry.pending > 0) --entry.pending;
  if (outcome == Outcome::Failed) {
    ++entry.failures;
    entry.lastFailure = now;
    // A stale total is cleared before m_lastFailure moves on; afterwards the old count would look
    // recent.
    Forget(now);
    ++m_nTotalFailures;
    m_lastFailure = now;
  } else if (outcome == Outcome::Succeeded) {
    entry.failures = 0;
  }
  // After a success, an entry with other checks pending stays, so that their EndAttempt still
  // finds it.
  if (entry.failures == 0 && entry.pending == 0) m_addresses.erase(found);
}

int CAgentlessLogonGuard::GetFailures(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  auto found = m_addresses.find(AddressKey(address));
  if (found == m_addresses.end()) return 0;
  const CAddress& entry = found->second;
  // An expired count reads as 0 here, but the entry itself is left unchanged.
  return entry.pending == 0 && now - entry.lastFailure >= FORGET_AFTER ? 0 : entry.failures;
}

int CAgentlessLogonGuard::GetTotalFailures(Clock::time_point now) {
  std::lock_guard lock(m_lock);
  Forget(now);
  return m_nTotalFailures;
}

size_t CAgentlessLogonGuard::GetAddressCount() {
  std::lock_guard lock(m_lock);
  return m_addresses.size();
}
