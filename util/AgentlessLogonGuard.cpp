/*
 * Decides at once whether a password check may run, from a map of failure counts and running
 * checks per address key. Each BeginAttempt that returns true must be paired with one EndAttempt
 * for the same address, which gives back the slot and records the outcome. One lock covers the map
 * and the shared count of suspect checks.
 */
#include "util/AgentlessLogonGuard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

unsigned CAgentlessLogonGuard::GetDelay(int failures) {
  // Two failures cost nothing, the third gives 3 - 2 = 1 second, and from the seventh on the delay
  // stays at 5000 ms.
  if (failures < 3) return 0;
  int seconds = failures - 2;
  return static_cast<unsigned>(seconds > 5 ? 5 : seconds) * 1000u;
}

std::string CAgentlessLogonGuard::AddressKey(const std::string& address) {
  unsigned char bytes[16];
  // Text without a colon, or that does not parse as IPv6, is its own key.
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  char text[40];
  if (std::equal(mapped, mapped + 12, bytes)) {
    snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[12], bytes[13], bytes[14], bytes[15]);
  } else {
    // Only the first 8 bytes enter the key, so hosts of one /64 share a count. The longest result
    // is 24 characters.
    snprintf(text, sizeof text, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2], bytes[3],
             bytes[4], bytes[5], bytes[6], bytes[7]);
  }
  return text;
}

CAgentlessLogonGuard::CAddress& CAgentlessLogonGuard::Find(const std::string& key, Clock::time_point now) {
  auto found = m_addresses.find(key);
  if (found == m_addresses.end()) {
    if (m_addresses.size() >= MAX_ADDRESSES) DropOldest();
    found = m_addresses.emplace(key, CAddress()).first;
  }
  CAddress& entry = found->second;
  // Failures do not expire during a check: at zero, further attempts would be let through beside
  // the suspect one.
  if (entry.pending == 0 && entry.failures && now - entry.lastFailure >= FORGET_AFTER) entry.failures = 0;
  return entry;
}

// Makes room by the entry whose last failure lies furthest back; one with a
// check under way stays.
void CAgentlessLogonGuard::DropOldest() {
  // Erasing an entry with a check under way would make EndAttempt return early and never give back
  // its suspect slot.
  auto oldest = m_addresses.end();
  for (auto at = m_addresses.begin(); at != m_addresses.end(); ++at)
    if (at->second.pending == 0 && (oldest == m_addresses.end() || at->second.lastFailure < oldest->second.lastFailure))
      oldest = at;
  if (oldest != m_addresses.end()) m_addresses.erase(oldest);
}

bool CAgentlessLogonGuard::BeginAttempt(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  const std::string key = AddressKey(address);
  CAddress& entry = Find(key, now);
  if (entry.failures == 0) {
    ++entry.pending;
    return true;
  }
  // After one or two failures the delay is 0, yet the one-check limit and the shared cap still
  // apply.
  const bool due = now >= entry.lastFailure + std::chrono::milliseconds(GetDelay(entry.failures));
  // Refused, not queued: a guesser waits for nothing and holds nothing.
  if (entry.pending > 0 || !due || m_nSuspectChecks >= MAX_SUSPECT_CHECKS) return false;
  ++entry.pending;
  entry.suspect = true;
  ++m_nSuspectChecks;
  return true;
}

void CAgentlessLogonGuard::EndAttempt(const std::string& address, Outcome outcome, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  auto found = m_addresses.find(AddressKey(address));
  if (found == m_addresses.end()) return;
  CAddress& entry = found->second;
  if (entry.pending > 0) --entry.pending;
  if (entry.suspect) {
    entry.suspect = false;
    if (m_nSuspectChecks > 0) --m_nSuspectChecks;
  }
  if (outcome == Outcome::Failed) {
    ++entry.failures;
    entry.lastFailure = now;
  } else if (outcome == Outcome::Succeeded) {
    entry.failures = 0;
  }
  // An address without failures leaves the map when its last check ends, so ordinary logons take
  // no lasting room.
  if (entry.failures == 0 && entry.pending == 0) m_addresses.erase(found);
}

int CAgentlessLogonGuard::GetFailures(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(m_lock);
  auto found = m_addresses.find(AddressKey(address));
  if (found == m_addresses.end()) return 0;
  const CAddress& entry = found->second;
  return entry.pending == 0 && now - entry.lastFailure >= FORGET_AFTER ? 0 : entry.failures;
}

size_t CAgentlessLogonGuard::GetAddressCount() {
  std::lock_guard lock(m_lock);
  return m_addresses.size();
}
