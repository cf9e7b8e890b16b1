/*
 * Adds up held time under one lock: the first of nested holds sets the start, and the last release
 * adds the span.
 */
#include "util/HeldClock.h"

void CHeldClock::Restart(int64_t now) {
  // m_nHolds stays as it is, so holds still open can be released later.
  std::lock_guard<std::mutex> lock(m_Lock);
  m_nHeldSeconds = 0;
  m_nHoldStart = now;
}

void CHeldClock::Hold(int64_t now) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_nHolds++ == 0) m_nHoldStart = now;
}

bool CHeldClock::Release(int64_t now) {
  std::lock_guard<std::mutex> lock(m_Lock);
  if (m_nHolds == 0 || --m_nHolds > 0) return false;
  // A clock set back adds nothing: held at 100 and released at 90 counts as 0.
  if (now > m_nHoldStart) m_nHeldSeconds += now - m_nHoldStart;
  return true;
}

int64_t CHeldClock::GetHeldSeconds(int64_t now) const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_nHeldSeconds + (m_nHolds && now > m_nHoldStart ? now - m_nHoldStart : 0);
}
