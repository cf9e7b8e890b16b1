#pragma once
// CLogSizeLimit: the bound the settings put on each set's log ("MaxLogSize",
// in KB; 0 or missing for none). A log past it loses its oldest sections,
// whole, until it fits; the section a process still writes is never cut, so
// one long run's account stays readable even where it alone is larger.
// The status page names the last backup that ended well and saved files,
// from the log: when that backup's section goes and no later one is such a
// backup, its summary (its BEGIN, SESSION and RESULT lines) stays at the
// front of the log, as a section of its own.
#include <cstdint>

#include "util/KString.h"

class CLogSizeLimit {
 public:
  // The bound in bytes the settings give; 0 when there is none.
  static uint64_t GetConfiguredBytes();
  // Drops the oldest sections of the log `path` until it holds at most
  // `limit` bytes (the kept summary counted), keeping the bytes from
  // `keepFrom` on whatever their size. The new log replaces the file at once
  // (a reader sees the old log or the new one). By how many bytes what was
  // kept moved to the front (0 when the log fits), -1 when the log could
  // not be rewritten and stays as it was.
  static int64_t Trim(const KString& path, uint64_t limit, int64_t keepFrom);
};
