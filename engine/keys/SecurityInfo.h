#pragma once
// CSecurityInfo: the key that opens enciphered archives, and its password,
// as the restore wizard and the engine's key question pass them.
#include "util/KString.h"

class CSecurityInfo {
 public:
  KString KeyName;
  KString Password;
};
