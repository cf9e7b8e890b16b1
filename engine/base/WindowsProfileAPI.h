#pragma once
// CWindowsProfileAPI: where the mail programs of this computer keep the
// user's mail: the profile folders of Thunderbird and the mail folder of
// Evolution, in the user's home.
#include "util/KStringArray.h"

class CWindowsProfileAPI {
 public:
  // The mail store folders that exist, each ending with '/', in the order
  // Thunderbird, older Thunderbird builds, Evolution.
  static void GetMailStorePaths(KStringArray& paths);
};
