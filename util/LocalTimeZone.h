#pragma once
// CLocalTimeZone: the process reads the system's time zone once.
//
// Without TZ in the environment the C runtime looks at the system's zone
// file again at every local-time conversion (mktime, localtime): a file
// status call made under the runtime's one zone lock. The zip library
// converts every entry's time that way when it reads a directory or a
// local header, so threads reading an archive queued on that lock: a
// third of a restore's time went there. A program that links this file
// sets TZ to the system's zone file before main (when TZ is not set
// already), and conversions then use the zone read at the first one. A
// change of the system's zone is seen at the program's next start.

class CLocalTimeZone {
 public:
  CLocalTimeZone() = delete;

  // True when the zone is read once (TZ is set). Callers that convert many
  // times call it, which also keeps this file in their program.
  static bool IsReadOnce();
};
