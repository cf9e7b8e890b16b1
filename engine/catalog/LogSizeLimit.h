#pragma once
// CLogSizeLimit: the bound the settings put on each set's log ("MaxLogSize",
// in KB; 0 or missing for none). A log past it loses its oldest sections,
// whole, until it fits; the section a process still writes is never cut, so
// one long run's account stays readable even where it alone is larger.
#include <cstdint>

#include "util/KString.h"

class CLogSizeLimit {
 public:
  // The bound in bytes the settings give; 0 when there is none.
  static uint64_t GetConfiguredBytes();
  // Drops the oldest sections of the log `path` until it holds at most
  // `limit` bytes, keeping the bytes from `keepFrom` on whatever their size.
  // The rest of the file replaces it at once (a reader sees the old log or
  // the new one). The number of bytes taken from the front (0 when the log
  // fits), -1 when the log could not be rewritten and stays as it was.
  static int64_t Trim(const KString& path, uint64_t limit, int64_t keepFrom);
};
