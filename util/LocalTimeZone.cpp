#include "util/LocalTimeZone.h"

#include <stdlib.h>

namespace {

// Before main, while the process has one thread: setenv is not safe beside
// another thread's getenv. A zone the user chose is kept.
const bool g_bZoneSet = [] {
  if (!getenv("TZ")) setenv("TZ", ":/etc/localtime", 0);
  return true;
}();

}  // namespace

bool CLocalTimeZone::IsReadOnce() { return g_bZoneSet && getenv("TZ") != nullptr; }
