#pragma once
// CHeldClock: how long a process was held (it waited for the user), in the
// seconds of the caller's clock, counted from its last restart. Holds and
// releases pair up, from any thread, and may nest: time held by two holds
// at once counts once. A hold open across a restart counts from the
// restart; what was held before it does not count.

#include <cstdint>
#include <mutex>

class CHeldClock {
 public:
  void Restart(int64_t now);
  void Hold(int64_t now);
  // True when this was the last hold: the process runs again.
  bool Release(int64_t now);
  // The seconds held since the restart, a hold still open counted to `now`.
  int64_t GetHeldSeconds(int64_t now) const;

 private:
  mutable std::mutex m_Lock;
  int m_nHolds = 0;
  int64_t m_nHoldStart = 0;    // when the open holds began (or the restart during them)
  int64_t m_nHeldSeconds = 0;  // of the holds released since the restart
};
