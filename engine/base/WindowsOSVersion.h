#pragma once
// CWindowsOSVersion: the operating system the program runs on, as one line
// for a person (support requests name it): the distribution's pretty name
// from os-release and the kernel release, for example
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64".
#include "util/KString.h"

class CWindowsOSVersion {
 public:
  static KString GetString();
  // The line for the text of an os-release file (its PRETTY_NAME, else
  // NAME and VERSION; "Linux" when it names neither) and a kernel release
  // (left out when empty).
  static KString FormatString(const char* osRelease, const char* kernelRelease);
};
