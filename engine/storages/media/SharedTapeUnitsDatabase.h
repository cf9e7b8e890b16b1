#pragma once
// The shared-units database: the tape units this computer shares with
// others through the tape-sharing server (CTapeSharingServer), each with
// the password a client must give, and the port the server listens on.
//
// File "tapeshare.dat" in the per-user data folder, private (0600) as it
// holds the passwords; UTF-8 lines:
//   # Ovindo shared tape units
//   Format=1
//   Port=<port, -1 when none is set>
//   Unit<TAB><unit name><TAB><password>
// fields escaped as the engine's tab-separated files are (TabFieldText.h).
#include "util/KStringArray.h"

class CSharedTapeUnitsDatabase {
 public:
  static KString GetFileName();
  // Missing file: no unit and port -1, TRUE. FALSE when it cannot be read.
  static BOOL Read(KStringArray& names, KStringArray& passwords, int& port);
  static BOOL Write(const KStringArray& names, const KStringArray& passwords, int port);
  // The password of a shared unit; FALSE when the unit is not shared.
  static BOOL FindUnit(const KString& name, KString& password);
};

// Mode 1 reads the database into the three values, mode 0 writes them;
// nonzero on success.
BOOL OpenSharedTapeUnitsDatabase(KStringArray& names, KStringArray& passwords, int& port, int mode);
