#pragma once
// CUpgradeStarter: the programs ask it at start whether an upgrade takes
// over. The system is upgraded by the package manager, never by itself, so
// nothing ever takes over.
#include "util/KString.h"

class CUpgradeStarter {
 public:
  // 0: the program goes on with its start.
  static int Start(const TCHAR* commandLine) {
    (void)commandLine;
    return 0;
  }
};
