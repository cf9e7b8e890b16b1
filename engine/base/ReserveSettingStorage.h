#pragma once
// CReserveSettingStorage: the hook through which the engine asks the program
// for settings. Negative ids are branding settings (-29 the local catalog
// folder, -16 "yes" when the archive attribute must be left alone, ...), any
// other id a language text.
#include "util/KString.h"

class CReserveSettingStorage {
 public:
  typedef KString (*GetByIdFunc)(int id);
  // Set once by the program at start-up; null until then.
  static GetByIdFunc lpGetByID;

  // The setting, or empty while no hook is installed.
  static KString Get(int id) { return lpGetByID ? lpGetByID(id) : KString(); }
  // A number that is not negative, or the fallback while the setting is
  // empty or negative (the retry settings of the network storages).
  static int GetCount(int id, int fallback);
};
